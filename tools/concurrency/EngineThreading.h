// The main-thread scheduler: a queue of units the main thread drains every frame, a pool of
// worker threads (one per processor, one queue each, filled round robin), and a runner of
// resumable routines on the main thread. All of it is class-wide state.
//
// The frame loop drives it: the object that hosts the scheduler calls Update once a frame (the
// drain, then the routine runner) and OnApplicationQuit when the program ends. Tests call both
// directly with their own clock.
//
// Routine runner: routines advance in strict rotation, one step each, and at most one wait is
// pending at a time. The runner takes the front routine and advances it by one step; if it has
// more, it goes to the back and the runner waits on what that step yielded (an operation being
// done, or the next frame) before taking the next routine. A routine that finished is dropped
// and the next one advances in the same frame. A routine that fails is dropped with a
// diagnostic line; the runner goes on serving the others.
//
// Locks: each worker's queue; the worker array (round-robin choice; taken before a worker's
// queue lock, never after); the main-thread queue; the routine queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "tools/concurrency/ResumableRoutine.h"
#include "tools/concurrency/Work.h"
#include "tools/concurrency/WorkerThread.h"

namespace Tools::Concurrency {

class EngineThreading {
 public:
  EngineThreading() = delete;

  // Builds the worker pool (one started worker per processor, below normal priority) unless a
  // running pool is already there. The scene object that hosts the scheduler is made by the
  // runtime's adapter (EngineThreadingObject), which calls this.
  static void EnsureCreated();

  // Hands a unit to the worker pool, round robin (builds the pool first if there is none).
  static void Schedule(std::function<void()> action);
  static void Schedule(std::shared_ptr<Work> work);
  // Puts a routine at the back of the routine queue; the runner advances it on the main thread.
  static void Schedule(ResumableRoutine routine);

  // Queues a unit for the main thread's next drain. Safe from any thread.
  static void RunInMainThread(std::function<void()> action);
  static void RunInMainThread(std::shared_ptr<Work> work);

  // A new thread whose body is the unit's DoWork (a failure inside it is dropped).
  static std::unique_ptr<Thread> CreateThread(std::function<void()> action, bool autoStart);
  static std::unique_ptr<Thread> CreateThread(std::shared_ptr<Work> work, bool autoStart);

  // Suspends the calling thread for `seconds`, truncated to whole milliseconds.
  static void Wait(float seconds);
  static int WaitMilliseconds(float seconds);

  // The per-frame hook: the main-thread drain, then one resumption of the routine runner.
  static void Update(double deltaSeconds);
  // The quit hook: stops every worker and waits for their loops to end.
  static void OnApplicationQuit();

  // Inspection.
  static std::vector<std::shared_ptr<WorkerThread>> workers();
  static int processorCount();
  static int currentWorker();
  static size_t PendingRoutines();
  static size_t MainThreadQueueLength();

  // Where the device's processor count comes from (default: the hardware's thread count). The
  // runtime adapter plugs in the runtime's count; tests choose one.
  static void SetProcessorCountSource(std::function<int()> source);

 private:
  static void Stop();
};

}  // namespace Tools::Concurrency
