// Units of work for the scheduler: a unit knows its state, the hooks around its run and where it
// was queued from.
//
// State machine: Ready -> Scheduled (put in a worker's queue) -> Running -> Stopped. A unit taken
// back out of a worker's queue returns to Ready; units run on the main thread or on a thread of
// their own skip Scheduled. A unit whose work fails stays Running and its completion hook is not
// called.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

namespace Tools::Concurrency {

enum class WorkState : int32_t { Ready = 0, Scheduled = 1, Running = 2, Stopped = 3 };

// The call stack at the moment a unit was put into a worker's queue; for diagnostics only.
class CallStack {
 public:
  CallStack() = default;
  static CallStack Capture(std::source_location caller);
  bool Empty() const { return frames_.empty() && file_.empty(); }
  // "file:line function" of the caller, then one symbolised frame a line (where available).
  std::string ToString() const;

 private:
  std::string file_;
  uint32_t line_ = 0;
  std::string function_;
  std::vector<void*> frames_;
};

class Work {
 public:
  Work() = default;
  virtual ~Work() = default;
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  // Called just before the work runs, and just after it ran without failing.
  std::function<void()> OnTaskWillRun;
  std::function<void()> OnTaskCompleted;

  WorkState State() const { return state_.load(); }
  std::string StackTrace() const;

  // Runs the unit: Running, the will-run hook, the work, the completion hook, Stopped. A failure
  // of the work leaves at once (it propagates to the caller).
  void DoWork();

  // Suspends the calling thread.
  static void Sleep(int milliseconds);

 protected:
  virtual void DoInternalWork() = 0;

 private:
  friend class WorkerThread;
  void SetState(WorkState state) { state_.store(state); }
  void SetStackTrace(CallStack stack);

  std::atomic<WorkState> state_{WorkState::Ready};
  mutable std::mutex stackLock_;
  CallStack stackTrace_;
};

// A unit whose work is a callable; an empty callable does nothing.
class Task : public Work {
 public:
  Task() = default;
  explicit Task(std::function<void()> action) : action_(std::move(action)) {}

 protected:
  void DoInternalWork() override;

 private:
  std::function<void()> action_;
};

}  // namespace Tools::Concurrency
