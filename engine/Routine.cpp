/*
 * Runs coroutines and delayed calls on a simulated clock that moves only when Tick is called.
 * Start runs a routine up to its first wait; each wait puts its handle in a queue sorted by due
 * time, and Tick takes due entries out and resumes them. A suspended routine's frame is owned by
 * its queue entry, so whoever drops the entry must destroy the handle. Resume destroys frames that
 * finish or were stopped while running. Small frames are recycled through a per-thread pool.
 */
#include "engine/Routine.h"

#include <algorithm>
#include <array>
#include <utility>

namespace truco {

namespace {
// Due times closer than this count as the same moment, so that 175 steps of 0.02 s reach 3.5 s.
constexpr double kTimeEpsilon = 1e-9;
// A chain of zero-length frames longer than this is a routine that never lets time pass.
constexpr int kMaxSettleFrames = 100000;
// Set while a routine or call runs, then put back to the outer value, so nested runs each see
// their own runner.
thread_local RoutineRunner* currentRunner = nullptr;

// Recycled coroutine frames, by size class. Not used under AddressSanitizer, so that it still
// sees every use of a finished routine's frame.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolFrames = false;
#else
constexpr bool kPoolFrames = true;
#endif
constexpr size_t kFrameClassBytes = 64;
constexpr size_t kFrameClasses = 8;
constexpr size_t kMaxPooledPerClass = 64;

struct FramePool {
  std::array<std::vector<void*>, kFrameClasses> free;
  bool alive = true;
  ~FramePool() {
    alive = false;
    for (auto& frames : free) {
      for (void* frame : frames) ::operator delete(frame);
    }
  }
};
thread_local FramePool framePool;

// Sizes 1 to 64 give class 0, 65 to 128 class 1; 512 is the last pooled size (class 7), and 513
// gives class 8, which goes to the global heap.
size_t FrameClass(size_t size) {
  return size == 0 ? 0 : (size - 1) / kFrameClassBytes;
}
}  // namespace

void* Routine::promise_type::operator new(std::size_t size) {
  const size_t frameClass = FrameClass(size);
  if (!kPoolFrames || frameClass >= kFrameClasses) return ::operator new(size);
  auto& frames = framePool.free[frameClass];
  // Space for the free list is reserved here because operator delete is noexcept and only pushes
  // within existing capacity.
  if (frames.capacity() == 0 && framePool.alive) frames.reserve(kMaxPooledPerClass);
  if (!frames.empty() && framePool.alive) {
    void* frame = frames.back();
    frames.pop_back();
    return frame;
  }
  // Allocates the whole class size, not `size`, so that the block can later serve any frame of its
  // class: a 70-byte frame gets 128 bytes.
  return ::operator new((frameClass + 1) * kFrameClassBytes);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
  const size_t frameClass = FrameClass(size);
  if (kPoolFrames && frameClass < kFrameClasses && framePool.alive) {
    auto& frames = framePool.free[frameClass];
    if (frames.size() < frames.capacity()) {  // never allocates here
      frames.push_back(frame);
      return;
    }
  }
  ::operator delete(frame);
}

Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    if (handle_) handle_.destroy();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

// Waiting only queues the handle; a later Tick resumes it. The runner pointer read here is set by
// Start, so a routine must be started before it can wait.
void WaitSeconds::await_suspend(Routine::Handle handle) const {
  handle.promise().runner->Schedule(handle, seconds);
}

void NextFrame::await_suspend(Routine::Handle handle) const {
  handle.promise().runner->Schedule(handle, 0);
}

void WaitUntil::await_suspend(Routine::Handle handle) {
  handle.promise().runner->Schedule(handle, 0, std::move(condition));
}

RoutineRunner::~RoutineRunner() {
  StopAll();
}

RoutineRunner* RoutineRunner::Current() {
  return currentRunner;
}

RoutineRunner::Id RoutineRunner::Start(Routine routine) {
  Routine::Handle handle = routine.Release();
  if (!handle) return 0;
  const Id id = nextId_++;
  // Both fields must be set before the first resume, because the routine's waits read them.
  handle.promise().runner = this;
  handle.promise().id = id;
  Resume(handle);
  // A routine that finished before its first wait has nothing left to stop or wait for.
  return IsPending(id) ? id : 0;
}

RoutineRunner::Id RoutineRunner::Invoke(std::function<void()> call, double seconds) {
  const Id id = nextId_++;
  Entry entry{
      now_ + std::max(0.0, seconds), nextSequence_++, id, nullptr, std::move(call), nullptr};
  // upper_bound places the entry after those with the same due time, so equal times run in the
  // order they were queued.
  auto position = std::upper_bound(queue_.begin(), queue_.end(), entry.due,
                                   [](double due, const Entry& e) { return due < e.due; });
  queue_.insert(position, std::move(entry));
  return id;
}

void RoutineRunner::Schedule(Routine::Handle handle, double delay, std::function<bool()> until) {
  Entry entry{now_ + std::max(0.0, delay),
              nextSequence_++,
              handle.promise().id,
              handle,
              nullptr,
              std::move(until)};
  auto position = std::upper_bound(queue_.begin(), queue_.end(), entry.due,
                                   [](double due, const Entry& e) { return due < e.due; });
  queue_.insert(position, std::move(entry));
}

bool RoutineRunner::Stop(Id id) {
  if (id == 0) return false;
  std::vector<Routine::Handle> ended;
  bool found = false;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->id == id) {
      if (it->handle) ended.push_back(it->handle);
      it = queue_.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  if (id == running_) {
    stopRunning_ = true;  // it ends when it next suspends
    found = true;
  }
  // Destroyed last: a routine's locals may call back into this runner as they go.
  for (Routine::Handle handle : ended) handle.destroy();
  return found;
}

void RoutineRunner::StopAll() {
  // The queue is emptied before any frame is destroyed, so locals that call back into the runner
  // don't disturb this loop.
  std::vector<Entry> queue = std::move(queue_);
  queue_.clear();
  if (running_ != 0) stopRunning_ = true;
  for (Entry& entry : queue) {
    if (entry.handle) entry.handle.destroy();
  }
}

bool RoutineRunner::IsPending(Id id) const {
  // A running routine has no queue entry, so it is recognized by its id.
  if (id != 0 && id == running_) return true;
  return std::any_of(queue_.begin(), queue_.end(), [id](const Entry& e) { return e.id == id; });
}

void RoutineRunner::Resume(Routine::Handle handle) {
  const Id id = handle.promise().id;
  // A routine may start another from inside, which re-enters Resume. The running id, the stop flag
  // and the current runner are therefore saved and restored around the resume, and a stop meant
  // for the inner routine doesn't reach the outer one.
  const Id outerRunning = std::exchange(running_, id);
  const bool outerStop = std::exchange(stopRunning_, false);
  RoutineRunner* outerRunner = std::exchange(currentRunner, this);
  handle.resume();
  currentRunner = outerRunner;
  const bool stopped = std::exchange(stopRunning_, outerStop);
  running_ = outerRunning;

  if (handle.done() || stopped) {
    if (handle.promise().error && errorHandler_) {
      try {
        std::rethrow_exception(handle.promise().error);
      } catch (const std::exception& error) {
        errorHandler_(error.what());
      } catch (...) {
        errorHandler_("rutina terminada por una excepción desconocida");
      }
    }
    if (stopped) {
      // A stopped routine has just queued its next wait; that entry must go before the frame is
      // destroyed, or a later Tick would resume a dead handle.
      for (auto it = queue_.begin(); it != queue_.end();) {
        it = it->id == id ? queue_.erase(it) : it + 1;
      }
    }
    handle.destroy();
  }
}

void RoutineRunner::RunEntry(Entry& entry) {
  if (entry.handle) {
    Resume(entry.handle);
    return;
  }
  const Id outerRunning = std::exchange(running_, entry.id);
  const bool outerStop = std::exchange(stopRunning_, false);
  RoutineRunner* outerRunner = std::exchange(currentRunner, this);
  try {
    if (entry.call) entry.call();
  } catch (const std::exception& error) {
    if (errorHandler_) errorHandler_(error.what());
  } catch (...) {
    if (errorHandler_) errorHandler_("llamada terminada por una excepción desconocida");
  }
  currentRunner = outerRunner;
  // A stop requested during a plain call is discarded here: its entry has already left the queue,
  // so it won't run again.
  stopRunning_ = outerStop;
  running_ = outerRunning;
}

void RoutineRunner::Tick(double deltaSeconds) {
  now_ += std::max(0.0, deltaSeconds);
  const uint64_t cutoff = nextSequence_;  // work scheduled during this frame waits for the next
  for (;;) {
    // The queue is sorted by due time: the first entry that is either not yet due or old
    // enough to run this frame decides.
    auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) {
      return e.due > now_ + kTimeEpsilon || e.sequence < cutoff;
    });
    if (it == queue_.end() || it->due > now_ + kTimeEpsilon) break;
    // The entry leaves the queue before it runs, because running it may insert or erase entries
    // and invalidate the iterator.
    Entry entry = std::move(*it);
    queue_.erase(it);
    if (entry.until && !entry.until()) {
      // A condition that is still false is queued again with a new sequence number at or above the
      // cutoff, so it is tested once per frame.
      Schedule(entry.handle, 0, std::move(entry.until));
      continue;
    }
    RunEntry(entry);
  }
}

bool RoutineRunner::HasDueNow() const {
  // Conditional waits don't count, since one that stays false would keep Settle ticking up to its
  // frame limit.
  return std::any_of(queue_.begin(), queue_.end(),
                     [this](const Entry& e) { return !e.until && e.due <= now_ + kTimeEpsilon; });
}

void RoutineRunner::Settle() {
  for (int frame = 0; frame < kMaxSettleFrames && HasDueNow(); ++frame) Tick(0);
}

// Steps from one due time to the next, so that each wait is measured from the moment the previous
// one ended. With two waits of 1 s in a row, AdvanceBy(3) ticks to 1, 2 and 3 and both finish; a
// single Tick(3) would end the first at 3 and leave the second due at 4.
void RoutineRunner::AdvanceBy(double seconds) {
  const double target = now_ + std::max(0.0, seconds);
  Settle();
  for (;;) {
    auto next = std::find_if(queue_.begin(), queue_.end(), [](const Entry& e) { return !e.until; });
    if (next == queue_.end() || next->due > target + kTimeEpsilon) break;
    Tick(std::max(0.0, next->due - now_));
    Settle();
  }
  if (now_ < target) Tick(target - now_);
  Settle();
}

}  // namespace truco
