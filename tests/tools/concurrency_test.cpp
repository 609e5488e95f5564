// The scheduler: units of work and their states, the worker pool's round robin and stopping,
// the main-thread drain, and the routine runner's strict rotation.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "tools/concurrency/EngineThreading.h"

namespace {

using Tools::Concurrency::AsyncOperation;
using Tools::Concurrency::EngineThreading;
using Tools::Concurrency::ResumableRoutine;
using Tools::Concurrency::Task;
using Tools::Concurrency::Work;
using Tools::Concurrency::WorkerThread;
using Tools::Concurrency::WorkState;

// Waits (bounded) until `count` arrivals were signalled from other threads.
class Arrivals {
 public:
  // Counts under the lock and notifies after releasing it, so a woken waiter need not block on a
  // mutex still held here.
  void Arrive() {
    {
      std::lock_guard lock(lock_);
      ++count_;
    }
    changed_.notify_all();
  }
  // The count is cumulative and not reset, so arrivals made before the call count too. Returns
  // false if ten seconds pass first, which lets a stuck thread fail the test instead of hanging
  // it.
  bool WaitFor(int count) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Throws from the work itself, to show what a direct call, a worker and the main-thread drain each
// do with a failing unit.
class FailingWork : public Work {
 protected:
  void DoInternalWork() override { throw std::runtime_error("falla"); }
};

TEST(WorkTest, RunsHooksAroundTheWorkAndEndsStopped) {
  std::vector<std::string> calls;
  auto task = std::make_shared<Task>([&] { calls.push_back("work"); });
  task->OnTaskWillRun = [&] {
    calls.push_back("will run");
    // Running can only be checked from inside a hook, because the state is already Stopped once
    // DoWork returns.
    EXPECT_EQ(task->State(), WorkState::Running);
  };
  task->OnTaskCompleted = [&] { calls.push_back("completed"); };
  EXPECT_EQ(task->State(), WorkState::Ready);
  task->DoWork();
  EXPECT_EQ(calls, (std::vector<std::string>{"will run", "work", "completed"}));
  EXPECT_EQ(task->State(), WorkState::Stopped);
}

// The exception leaves DoWork before the steps that follow the work, so Stopped is not reached and
// a caller cannot take the state alone as a sign that the unit is still executing.
TEST(WorkTest, AFailingUnitStaysRunningWithoutItsCompletionHook) {
  FailingWork work;
  bool completed = false;
  work.OnTaskCompleted = [&] { completed = true; };
  EXPECT_THROW(work.DoWork(), std::runtime_error);
  EXPECT_FALSE(completed);
  EXPECT_EQ(work.State(), WorkState::Running);
}

TEST(EngineThreadingTest, WaitTruncatesToWholeMilliseconds) {
  struct Case {
    float seconds;
    int milliseconds;
  };
  // Fractions are cut, not rounded: 0.0015 s is 1.5 ms and gives 1, 0.0009 s gives 0. The 0.009f
  // case guards the precision of the product: that float lies just below 0.009, so multiplying by
  // 1000 in double would truncate to 8, not 9. Negative waits become 0.
  for (const Case& c : {Case{0.0015f, 1}, Case{0.009f, 9}, Case{0.001f, 1}, Case{2.5f, 2500},
                        Case{0.0009f, 0}, Case{0.0f, 0}, Case{-1.0f, 0}}) {
    EXPECT_EQ(EngineThreading::WaitMilliseconds(c.seconds), c.milliseconds) << c.seconds;
  }
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast.
  EXPECT_EQ(EngineThreading::WaitMilliseconds(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(EngineThreadingTest, RoundRobinOverFourWorkersInOrder) {
  // The source must be set before the pool is built, since EnsureCreated leaves a running pool as
  // it is.
  EngineThreading::SetProcessorCountSource([] { return 4; });
  EngineThreading::EnsureCreated();
  ASSERT_EQ(EngineThreading::processorCount(), 4);
  const auto workers = EngineThreading::workers();
  ASSERT_EQ(workers.size(), 4u);
  std::map<std::thread::id, int> workerOf;
  // Maps each thread id back to its worker's index, so a unit can later be traced to the worker
  // that ran it.
  for (int i = 0; i < 4; ++i) workerOf[workers[static_cast<size_t>(i)]->ThreadId()] = i;
  EXPECT_EQ(workers[0]->priority(), Tools::Concurrency::ThreadPriority::BelowNormal);

  std::mutex lock;
  std::vector<std::pair<int, std::thread::id>> ran;  // unit index, thread
  std::vector<int> niceValues;
  Arrivals arrivals;
  for (int unit = 0; unit < 8; ++unit) {
    EngineThreading::Schedule([&, unit] {
      // On Linux the nice value belongs to the thread, so the unit reads it on its own thread, by
      // thread id.
      const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
      {
        std::lock_guard guard(lock);
        ran.emplace_back(unit, std::this_thread::get_id());
        niceValues.push_back(nice);
      }
      // Signalled last, after the results are stored: the test reads both vectors without the lock
      // once all eight arrivals are in.
      arrivals.Arrive();
    });
  }
  ASSERT_TRUE(arrivals.WaitFor(8));
  // Eight units over four workers bring the turn back to the start: 8 mod 4 is 0.
  EXPECT_EQ(EngineThreading::currentWorker(), 0);
  std::map<int, std::vector<int>> unitsByWorker;
  // Units of different workers may interleave in the record, but one worker's units keep their
  // queue order, so unit 5 must come second for worker 1.
  for (const auto& [unit, thread] : ran) unitsByWorker[workerOf.at(thread)].push_back(unit);
  EXPECT_EQ(unitsByWorker[0], (std::vector<int>{0, 4}));
  EXPECT_EQ(unitsByWorker[1], (std::vector<int>{1, 5}));
  EXPECT_EQ(unitsByWorker[2], (std::vector<int>{2, 6}));
  EXPECT_EQ(unitsByWorker[3], (std::vector<int>{3, 7}));
  // Below normal: less favoured than the thread that built the pool.
  const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  // Five steps nicer than the building thread, capped at 19, the largest nice value: 0 gives 5, 16
  // gives 19.
  for (int nice : niceValues) EXPECT_EQ(nice, std::min(mainNice + 5, 19));

  // A second EnsureCreated keeps the running pool.
  EngineThreading::EnsureCreated();
  EXPECT_EQ(EngineThreading::workers()[0], workers[0]);
  EngineThreading::OnApplicationQuit();
  for (const auto& worker : workers) EXPECT_TRUE(worker->shouldStop());
  // After a stop the next EnsureCreated builds a fresh pool.
  EngineThreading::EnsureCreated();
  EXPECT_NE(EngineThreading::workers()[0], workers[0]);
  EngineThreading::OnApplicationQuit();
  // The source is static state, so the fixed count of four would otherwise carry over into later
  // tests.
  EngineThreading::SetProcessorCountSource(nullptr);
}

class CountingWorker : public WorkerThread {
 public:
  // The thread calls the overrides below and touches the counters, so it must end here, before the
  // derived part is destroyed; a join in the base destructor would be too late. The tests have
  // already stopped and joined by then, so both calls must bear repeating.
  ~CountingWorker() override {
    Stop();
    Join();
  }
  std::atomic<int> willStopCalls{0};
  std::atomic<int> executed{0};

 protected:
  // Counts before running the unit, so one that throws is counted as well.
  void ExecuteWork(Work& work) override {
    ++executed;
    WorkerThread::ExecuteWork(work);
  }
  void OnWorkerWillStop() override { ++willStopCalls; }
};

TEST(WorkerThreadTest, StoppingAWaitingWorkerRunsTheWakeUpTaskAndEndsOnce) {
  CountingWorker worker;
  worker.Start();
  Arrivals arrivals;
  worker.Enqueue(std::make_shared<Task>([&] { arrivals.Arrive(); }));
  ASSERT_TRUE(arrivals.WaitFor(1));
  // Bounded wait until the loop is back on the empty queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The arrival is signalled from inside the unit, so the worker may still be finishing it.
  // Stopping then would miss the case under test, a worker blocked on an empty queue.
  while (!worker.IsWaitingForWork() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(worker.IsWaitingForWork());
  worker.Stop();
  worker.Join();
  EXPECT_EQ(worker.executed.load(), 2);  // the unit and the empty wake-up task
  EXPECT_EQ(worker.willStopCalls.load(), 1);
  EXPECT_EQ(worker.Workload(), 0u);
  // The replacement thread is unstarted; started, it ends at once.
  worker.Start();
  worker.Stop();
  worker.Join();
  // The hook runs once for each started thread, here 1 + 1.
  EXPECT_EQ(worker.willStopCalls.load(), 2);
}

TEST(WorkerThreadTest, DropsAFailingUnitAndUnitsQueuedAtStopAreNotRun) {
  CountingWorker worker;
  Arrivals arrivals;
  std::mutex gateLock;
  std::condition_variable gateChanged;
  bool gateOpen = false;
  // Keeps the worker inside a unit until the gate opens, so that a unit queued meanwhile is
  // certain to be still waiting when Stop is called.
  auto blocker = std::make_shared<Task>([&] {
    arrivals.Arrive();
    std::unique_lock lock(gateLock);
    gateChanged.wait(lock, [&] { return gateOpen; });
  });
  auto after = std::make_shared<Task>([&] { arrivals.Arrive(); });
  worker.Enqueue(std::make_shared<FailingWork>());
  worker.Enqueue(blocker);
  auto neverRun = std::make_shared<Task>([] { ADD_FAILURE() << "queued unit ran after Stop"; });
  worker.Start();
  ASSERT_TRUE(arrivals.WaitFor(1));  // the failing unit was dropped, the blocker runs
  worker.Enqueue(neverRun);
  EXPECT_EQ(neverRun->State(), WorkState::Scheduled);
  EXPECT_FALSE(neverRun->StackTrace().empty());
  // Stop must come before the gate opens, or the worker could take the queued unit first. It must
  // also return without waiting for the current unit, which only ends once this thread opens the
  // gate.
  worker.Stop();
  {
    // Changed under the lock so the blocker cannot miss the notification between testing the flag
    // and going to sleep.
    std::lock_guard lock(gateLock);
    gateOpen = true;
  }
  gateChanged.notify_all();
  worker.Join();
  EXPECT_EQ(worker.willStopCalls.load(), 1);
  // A unit left behind by a stop keeps its Scheduled state; only Dequeue puts it back to Ready.
  EXPECT_EQ(neverRun->State(), WorkState::Scheduled);
  (void)after;
}

TEST(WorkerThreadTest, DequeueReturnsAQueuedUnitToReady) {
  WorkerThread worker;  // never started: units stay queued
  auto unit = std::make_shared<Task>();
  worker.Enqueue(unit);
  EXPECT_EQ(unit->State(), WorkState::Scheduled);
  EXPECT_EQ(worker.Workload(), 1u);
  EXPECT_TRUE(worker.Dequeue(unit));
  EXPECT_EQ(unit->State(), WorkState::Ready);
  // Removing a unit that is no longer queued is reported as false and changes nothing.
  EXPECT_FALSE(worker.Dequeue(unit));
  EXPECT_EQ(worker.Workload(), 0u);
}

TEST(EngineThreadingTest, MainThreadDrainRunsAddedUnitsAndStopsAtAFailure) {
  std::vector<std::string> ran;
  EngineThreading::RunInMainThread([&] {
    ran.push_back("a");
    // Goes to the back of the queue, behind the three units added below, which is why it runs
    // last.
    EngineThreading::RunInMainThread([&] { ran.push_back("added"); });
  });
  EngineThreading::RunInMainThread(std::make_shared<FailingWork>());
  EngineThreading::RunInMainThread([&] { ran.push_back("after failure"); });
  // Joined before the first Update, so this unit's place in the queue is fixed and the vector is
  // touched by one thread at a time.
  std::thread other([&] { EngineThreading::RunInMainThread([&] { ran.push_back("other"); }); });
  other.join();

  truco::log::Capture log;
  EngineThreading::Update(0.016);
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));  // the failure ended this frame's drain
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("EngineThreading: "), std::string::npos);
  EngineThreading::Update(0.016);
  // The failing unit is gone and is not retried, while the units behind it kept their order for
  // this frame.
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "after failure", "other", "added"}));
  EXPECT_EQ(EngineThreading::MainThreadQueueLength(), 0u);
}

TEST(EngineThreadingTest, CreateThreadRunsTheUnitWithoutScheduling) {
  Arrivals arrivals;
  auto unit = std::make_shared<Task>([&] { arrivals.Arrive(); });
  auto thread = EngineThreading::CreateThread(unit, false);
  EXPECT_FALSE(thread->IsStarted());
  thread->Start();
  ASSERT_TRUE(arrivals.WaitFor(1));
  // The arrival comes from within the unit, before its state becomes Stopped, so the thread must
  // end before the state is read.
  thread->Join();
  EXPECT_EQ(unit->State(), WorkState::Stopped);
}

// An operation the test completes by hand.
struct ManualOperation : AsyncOperation {
  bool done = false;
  bool IsDone() override { return done; }
};

// The name and the operation are taken by value, so the coroutine keeps its own copies across
// suspensions. The log is a reference and must outlive the routine.
ResumableRoutine TwoSteps(std::string name, std::shared_ptr<ManualOperation> operation,
                          std::vector<std::string>& log) {
  log.push_back(name + " step 1");
  co_yield operation;
  log.push_back(name + " step 2");
}

TEST(RoutineRunnerTest, StrictRotationWithOneWaitPending) {
  std::vector<std::string> log;
  auto a = std::make_shared<ManualOperation>();
  auto b = std::make_shared<ManualOperation>();
  EngineThreading::Schedule(TwoSteps("A", a, log));
  EngineThreading::Schedule(TwoSteps("B", b, log));

  for (int frame = 0; frame < 5; ++frame) EngineThreading::Update(0.016);
  EXPECT_EQ(log, (std::vector<std::string>{"A step 1"}));  // B waits for A's operation

  a->done = true;
  EngineThreading::Update(0.016);
  EXPECT_EQ(log, (std::vector<std::string>{"A step 1", "B step 1"}));  // A's turn comes after B
  // A's operation is already done, yet A stays suspended while B's is pending: the runner waits on
  // the latest yielded operation, not on whichever routine could go on.
  for (int frame = 0; frame < 3; ++frame) EngineThreading::Update(0.016);
  EXPECT_EQ(log.size(), 2u);

  b->done = true;
  EngineThreading::Update(0.016);
  // Both finish in the same resumption, in rotation order.
  EXPECT_EQ(log, (std::vector<std::string>{"A step 1", "B step 1", "A step 2", "B step 2"}));
  EXPECT_EQ(EngineThreading::PendingRoutines(), 0u);
}

ResumableRoutine FailsInStepTwo(std::vector<std::string>& log) {
  log.push_back("failing step 1");
  // Yielding null gives the runner nothing to wait for, so the routine just gives up its turn.
  co_yield nullptr;
  throw std::runtime_error("callback roto");
}

ResumableRoutine Frames(std::vector<std::string>& log) {
  log.push_back("frames step 1");
  co_yield nullptr;
  log.push_back("frames step 2");
}

TEST(RoutineRunnerTest, AFailingRoutineIsReportedAndTheOthersGoOn) {
  std::vector<std::string> log;
  EngineThreading::Schedule(FailsInStepTwo(log));
  EngineThreading::Schedule(Frames(log));
  truco::log::Capture captured;
  for (int frame = 0; frame < 4; ++frame) EngineThreading::Update(0.016);
  EXPECT_EQ(log, (std::vector<std::string>{"failing step 1", "frames step 1", "frames step 2"}));
  ASSERT_EQ(captured.lines().size(), 1u);
  // The line ends with the exception's own message and is compared whole, so rewording the log
  // text breaks this test.
  EXPECT_EQ(captured.lines()[0], "EngineThreading: una rutina falló y se descartó: callback roto");
  EXPECT_EQ(EngineThreading::PendingRoutines(), 0u);
}

}  // namespace
