// Work that finishes later (a web request, a load on another thread finishing on the frame
// thread), as something a routine can wait for:
//   AsyncOperation operation;
//   StartRequest(..., [operation]() mutable { operation.Complete(); });
//   co_await operation;  // resumes in the first frame that sees it complete
// Copies share one state. Completing is meant for the frame thread, like everything else the
// runtime touches.
#pragma once

#include <memory>

#include "engine/Routine.h"

namespace truco::runtime {

class AsyncOperation {
 public:
  AsyncOperation() : state_(std::make_shared<State>()) {}
  bool isDone() const { return state_->done; }
  float progress() const { return state_->done ? 1.0f : state_->progress; }
  void SetProgress(float progress) { state_->progress = progress; }
  void Complete() { state_->done = true; }

  // What `co_await operation` waits on: checked once per frame.
  WaitUntil Wait() const {
    return WaitUntil{[state = state_] { return state->done; }};
  }

 private:
  struct State {
    bool done = false;
    float progress = 0;
  };
  std::shared_ptr<State> state_;
};

inline WaitUntil operator co_await(const AsyncOperation& operation) {
  return operation.Wait();
}

}  // namespace truco::runtime
