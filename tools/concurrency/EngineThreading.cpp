/*
 * Moves work through one process-wide state along three paths: units dealt out to a pool of worker
 * threads, units queued for the main thread, and coroutine routines advanced step by step. Update
 * serves the last two, emptying the main-thread queue before it starts or ticks the runner that
 * hosts RunRoutines. The pool is built on first need, and again after a Stop. Main-thread units
 * and routine steps run with no scheduler mutex held, so they may schedule more work.
 */
#include "tools/concurrency/EngineThreading.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "engine/Log.h"
#include "engine/Routine.h"

namespace Tools::Concurrency {

namespace {

// No function here holds two of these three mutexes at once. runner and runnerStarted have none,
// so Update must stay on one thread.
struct SchedulerState {
  // Worker pool.
  std::mutex workersLock;
  std::vector<std::shared_ptr<WorkerThread>> workers;
  bool poolRunning = false;
  int currentWorker = 0;
  int processorCount = 1;
  std::function<int()> processorCountSource;

  std::mutex mainThreadLock;
  std::deque<std::shared_ptr<Work>> mainThreadQueue;

  std::mutex routineLock;
  std::deque<ResumableRoutine> routines;

  // Hosts the runner loop; only the main thread touches it.
  truco::RoutineRunner runner;
  bool runnerStarted = false;
};

SchedulerState& State() {
  static SchedulerState state;
  return state;
}

// Rethrows to recover the exception's type. error must not be null; callers pass
// current_exception() from inside a catch block.
std::string Describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "error desconocido";
  }
}

// Caller holds workersLock.
void BuildPool(SchedulerState& state) {
  // The source runs under workersLock, which isn't recursive, so it must not call functions that
  // take it, such as processorCount().
  int count = state.processorCountSource ? state.processorCountSource()
                                         : static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0; at least one worker keeps Schedule's index valid and its
  // modulo away from zero.
  if (count < 1) count = 1;
  state.processorCount = count;
  state.currentWorker = 0;
  state.workers.clear();
  state.workers.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto worker = std::make_shared<WorkerThread>(ThreadPriority::BelowNormal);
    worker->Start();
    state.workers.push_back(std::move(worker));
  }
  state.poolRunning = true;
}

// The routine runner: one resumption per frame at most, strict rotation, one wait at a time.
truco::Routine RunRoutines() {
  SchedulerState& state = State();
  for (;;) {
    for (;;) {
      ResumableRoutine routine;
      {
        std::lock_guard lock(state.routineLock);
        if (state.routines.empty()) break;
        routine = std::move(state.routines.front());
        state.routines.pop_front();
      }
      bool hasMoreSteps = false;
      try {
        // Runs without routineLock, so the step may schedule routines itself; those land ahead of
        // this one, which is queued again only afterwards.
        hasMoreSteps = routine.Advance();
      } catch (...) {
        truco::log::Line("EngineThreading: una rutina falló y se descartó: ",
                         Describe(std::current_exception()));
        // The failed routine was not put back, so it is destroyed as this pass ends.
        continue;
      }
      if (!hasMoreSteps) continue;
      std::shared_ptr<AsyncOperation> waitingOn = routine.WaitingOn();
      {
        std::lock_guard lock(state.routineLock);
        state.routines.push_back(std::move(routine));
      }
      // An operation that is already done still costs a frame. If A and B both yield nullptr, A
      // steps in frame 1, B in frame 2 and A again in frame 3.
      if (waitingOn && !waitingOn->IsDone()) {
        // A named awaitable: g++ 12 mishandles a capturing lambda inside a co_await temporary.
        truco::WaitUntil untilDone{[waitingOn] { return waitingOn->IsDone(); }};
        co_await untilDone;
      } else {
        co_await truco::NextFrame{};
      }
    }
    co_await truco::NextFrame{};
  }
}

}  // namespace

void EngineThreading::EnsureCreated() {
  SchedulerState& state = State();
  std::lock_guard lock(state.workersLock);
  if (!state.poolRunning) BuildPool(state);
}

void EngineThreading::Schedule(std::function<void()> action) {
  Schedule(std::make_shared<Task>(std::move(action)));
}

void EngineThreading::Schedule(std::shared_ptr<Work> work) {
  if (!work) return;
  SchedulerState& state = State();
  std::lock_guard lock(state.workersLock);
  if (!state.poolRunning) BuildPool(state);
  // Choice and enqueue share one hold of the lock, so Stop can't copy the pool between them. With
  // three processors the index runs 0, 1, 2, 0.
  state.workers[static_cast<size_t>(state.currentWorker)]->Enqueue(std::move(work));
  state.currentWorker = (state.currentWorker + 1) % state.processorCount;
}

void EngineThreading::Schedule(ResumableRoutine routine) {
  if (!routine.Valid()) return;
  SchedulerState& state = State();
  std::lock_guard lock(state.routineLock);
  state.routines.push_back(std::move(routine));
}

void EngineThreading::RunInMainThread(std::function<void()> action) {
  RunInMainThread(std::make_shared<Task>(std::move(action)));
}

void EngineThreading::RunInMainThread(std::shared_ptr<Work> work) {
  if (!work) return;
  SchedulerState& state = State();
  std::lock_guard lock(state.mainThreadLock);
  state.mainThreadQueue.push_back(std::move(work));
}

std::unique_ptr<Thread> EngineThreading::CreateThread(std::function<void()> action,
                                                      bool autoStart) {
  return CreateThread(std::make_shared<Task>(std::move(action)), autoStart);
}

// The body shares ownership of work, keeping the unit alive as long as the body exists. A null
// unit still yields a thread, whose body returns at once.
std::unique_ptr<Thread> EngineThreading::CreateThread(std::shared_ptr<Work> work, bool autoStart) {
  auto thread = std::make_unique<Thread>(
      [work] {
        if (!work) return;
        try {
          work->DoWork();
        } catch (...) {
          truco::log::Line("EngineThreading: un hilo terminó con un error: ",
                           Describe(std::current_exception()));
        }
      },
      ThreadPriority::Normal);
  if (autoStart) thread->Start();
  return thread;
}

int EngineThreading::WaitMilliseconds(float seconds) {
  // Float arithmetic, as the unit is given: 0.009f * 1000 rounds to 9, not 8.99...
  const float milliseconds = seconds * 1000.0f;
  if (!(milliseconds > 0.0f)) return 0;  // also NaN
  // As a float this limit rounds to 2147483648, so every value too large for the cast stops here.
  // 0.0025 s gives 2.5 and returns 2; 3000000 s is capped.
  if (milliseconds >= 2147483647.0f) return 2147483647;
  return static_cast<int>(milliseconds);
}

void EngineThreading::Wait(float seconds) {
  Work::Sleep(WaitMilliseconds(seconds));
}

void EngineThreading::Update(double deltaSeconds) {
  SchedulerState& state = State();
  // The drain: units added while it runs are run in this frame too. A failing unit ends this
  // frame's drain; the rest wait for the next frame.
  for (;;) {
    std::shared_ptr<Work> work;
    {
      std::lock_guard lock(state.mainThreadLock);
      if (state.mainThreadQueue.empty()) break;
      work = std::move(state.mainThreadQueue.front());
      state.mainThreadQueue.pop_front();
    }
    // The unit has already left the queue, so a failing one isn't retried.
    try {
      work->DoWork();
    } catch (...) {
      truco::log::Line("EngineThreading: una tarea del hilo principal falló: ",
                       Describe(std::current_exception()));
      break;
    }
  }
  if (!state.runnerStarted) {
    state.runnerStarted = true;
    state.runner.Start(RunRoutines());
  } else {
    state.runner.Tick(deltaSeconds);
  }
}

void EngineThreading::OnApplicationQuit() {
  Stop();
}

void EngineThreading::Stop() {
  SchedulerState& state = State();
  std::vector<std::shared_ptr<WorkerThread>> workers;
  {
    std::lock_guard lock(state.workersLock);
    // Copied so that the joins run without workersLock: a unit still running on a worker may call
    // Schedule, which needs that lock, and the join would never return.
    workers = state.workers;
    state.poolRunning = false;
  }
  // Every worker is told to stop before the first join, so they wind down side by side.
  for (auto& worker : workers) worker->Stop();
  for (auto& worker : workers) worker->Join();
}

std::vector<std::shared_ptr<WorkerThread>> EngineThreading::workers() {
  SchedulerState& state = State();
  std::lock_guard lock(state.workersLock);
  return state.workers;
}

int EngineThreading::processorCount() {
  SchedulerState& state = State();
  std::lock_guard lock(state.workersLock);
  return state.processorCount;
}

int EngineThreading::currentWorker() {
  SchedulerState& state = State();
  std::lock_guard lock(state.workersLock);
  return state.currentWorker;
}

// Leaves out a routine whose step is running, but counts the one the runner is waiting on.
size_t EngineThreading::PendingRoutines() {
  SchedulerState& state = State();
  std::lock_guard lock(state.routineLock);
  return state.routines.size();
}

size_t EngineThreading::MainThreadQueueLength() {
  SchedulerState& state = State();
  std::lock_guard lock(state.mainThreadLock);
  return state.mainThreadQueue.size();
}

// Takes effect at the next pool build; a running pool keeps its size. An empty function brings
// back the hardware count.
void EngineThreading::SetProcessorCountSource(std::function<int()> source) {
  SchedulerState& state = State();
  std::lock_guard lock(state.workersLock);
  state.processorCountSource = std::move(source);
}

}  // namespace Tools::Concurrency
