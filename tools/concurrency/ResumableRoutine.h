// Resumable routines for the scheduler's routine runner.
//
// A ResumableRoutine is a coroutine that the runner advances one step at a time: each step runs
// up to the next `co_yield`, and what it yields is what the runner waits on before the routine's
// turn comes round again: an AsyncOperation (resumed once it is done) or nullptr (the next
// frame). A routine's first step runs only when the runner first advances it.
//
//   Tools::Concurrency::ResumableRoutine Request(...) {
//     auto operation = client.Send(request);   // step 1
//     co_yield operation;
//     deliver(operation->Response());           // step 2
//   }
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace Tools::Concurrency {

// Something a routine can wait for, polled on the main thread once per frame.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool IsDone() = 0;
};

class [[nodiscard]] ResumableRoutine {
 public:
  struct promise_type {
    std::shared_ptr<AsyncOperation> waitingOn;
    std::exception_ptr error;

    ResumableRoutine get_return_object() {
      return ResumableRoutine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    std::suspend_always yield_value(std::shared_ptr<AsyncOperation> operation) noexcept {
      waitingOn = std::move(operation);
      return {};
    }
    void return_void() noexcept { waitingOn.reset(); }
    void unhandled_exception() noexcept { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  ResumableRoutine() = default;
  ResumableRoutine(ResumableRoutine&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)) {}
  ResumableRoutine& operator=(ResumableRoutine&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ResumableRoutine(const ResumableRoutine&) = delete;
  ResumableRoutine& operator=(const ResumableRoutine&) = delete;
  ~ResumableRoutine() {
    if (handle_) handle_.destroy();
  }

  bool Valid() const { return static_cast<bool>(handle_); }
  bool Done() const { return !handle_ || handle_.done(); }

  // Runs one step. True when the routine has more steps; a failure inside the step is rethrown
  // here (the routine is finished then).
  bool Advance() {
    if (Done()) return false;
    handle_.resume();
    if (handle_.promise().error) {
      std::exception_ptr error = std::exchange(handle_.promise().error, nullptr);
      std::rethrow_exception(error);
    }
    return !handle_.done();
  }

  // What the last step waits on; nullptr means the next frame.
  std::shared_ptr<AsyncOperation> WaitingOn() const {
    return handle_ ? handle_.promise().waitingOn : nullptr;
  }

 private:
  explicit ResumableRoutine(Handle handle) : handle_(handle) {}
  Handle handle_{};
};

}  // namespace Tools::Concurrency
