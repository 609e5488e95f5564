// Routines: work that waits and goes on, on the frame thread, driven by a clock the caller
// advances. A routine is a C++20 coroutine returning `Routine`; inside it,
//   co_await truco::WaitSeconds{3.5};   // game seconds
//   co_await truco::NextFrame{};        // the rest of this frame, then go on next frame
//   co_await truco::WaitUntil{[&] { return done; }};  // checked once per frame
// (g++ 12 miscompiles a WaitUntil built in the co_await expression from a lambda that captures
// by value; name it first: `truco::WaitUntil ready{[x] {...}}; co_await ready;`.)
// A RoutineRunner owns the routines started on it and the delayed calls made through it; when
// the runner goes away, everything it owns ends with it.
//
// Ordering contract: work that falls due at the same game time runs in the order it was
// scheduled (a routine's wait and a delayed call made after it, both due at 3.5 s, run in that
// order). A wait of 0 never resumes within the frame that started it.
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace truco {

class RoutineRunner;

class [[nodiscard]] Routine {
 public:
  struct promise_type {
    RoutineRunner* runner = nullptr;
    uint64_t id = 0;
    std::exception_ptr error;

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    // Frames come from a per-thread pool: a table starts a few short routines per action.
    static void* operator new(std::size_t size);
    static void operator delete(void* frame, std::size_t size) noexcept;
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Routine& operator=(Routine&& other) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  bool Valid() const { return static_cast<bool>(handle_); }

 private:
  friend class RoutineRunner;
  explicit Routine(Handle handle) : handle_(handle) {}
  Handle Release() { return std::exchange(handle_, nullptr); }
  Handle handle_{};
};

// Awaitables. They may only be awaited inside a routine started on a RoutineRunner.
struct WaitSeconds {
  double seconds = 0;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle handle) const;
  void await_resume() const noexcept {}
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle handle) const;
  void await_resume() const noexcept {}
};

struct WaitUntil {
  std::function<bool()> condition;
  bool await_ready() const { return condition == nullptr || condition(); }
  void await_suspend(Routine::Handle handle);
  void await_resume() const noexcept {}
};

class RoutineRunner {
 public:
  using Id = uint64_t;  // 0 is never a valid id

  RoutineRunner() = default;
  ~RoutineRunner();
  RoutineRunner(const RoutineRunner&) = delete;
  RoutineRunner& operator=(const RoutineRunner&) = delete;

  // Starts a routine: it runs at once up to its first wait. Returns 0 if the routine is empty
  // or already finished by then.
  Id Start(Routine routine);

  // Calls `call` once, `seconds` of game time from now (0: at the end of this frame).
  Id Invoke(std::function<void()> call, double seconds);

  // Ends a routine or cancels a delayed call; false when the id is not pending.
  bool Stop(Id id);
  void StopAll();
  bool IsPending(Id id) const;
  size_t PendingCount() const { return queue_.size(); }

  // One frame: the clock moves on by `deltaSeconds`, then every wait and delayed call that was
  // scheduled before this frame and is now due resumes, in due-time order, ties in scheduling
  // order. Conditions of WaitUntil are checked once.
  void Tick(double deltaSeconds);

  // Moves the clock on by `seconds`, resuming each piece of work exactly at its due time (as a
  // frame of its own at that time), then the zero-length frames that work asks for. For tools
  // and tests that want the timeline without a frame rate.
  void AdvanceBy(double seconds);

  // Runs zero-length frames until nothing is due now (waits of 0 and NextFrame chains finish).
  void Settle();

  double Now() const { return now_; }

  // Where a routine's escaped exception is reported; the runner goes on serving the others.
  void SetErrorHandler(std::function<void(const std::string& message)> handler) {
    errorHandler_ = std::move(handler);
  }

  // The runner whose work is running on this thread right now, if any.
  static RoutineRunner* Current();

 private:
  friend struct WaitSeconds;
  friend struct NextFrame;
  friend struct WaitUntil;

  struct Entry {
    double due;
    uint64_t sequence;
    Id id;
    Routine::Handle handle;       // a routine to resume, or
    std::function<void()> call;   // a delayed call
    std::function<bool()> until;  // for WaitUntil: resume when true, checked per frame
  };

  void Schedule(Routine::Handle handle, double delay, std::function<bool()> until = nullptr);
  void Resume(Routine::Handle handle);
  void RunEntry(Entry& entry);
  bool HasDueNow() const;  // any non-condition work due at the current time

  double now_ = 0;
  uint64_t nextSequence_ = 1;
  Id nextId_ = 1;
  // Kept sorted by (due, sequence). A suspended routine is owned by its one entry here; the
  // running one by the resume in progress.
  std::vector<Entry> queue_;
  Id running_ = 0;
  bool stopRunning_ = false;
  std::function<void(const std::string&)> errorHandler_;
};

}  // namespace truco
