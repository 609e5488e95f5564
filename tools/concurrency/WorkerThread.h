// Operating-system threads for the scheduler, and the worker that serves one queue of units.
//
// A Thread is made unstarted and runs its body once Start() is called; it is joined when it goes
// away, so no thread outlives the object that owns it. Priorities are nice values relative to
// the thread that starts it (below normal: 5 higher, that is, less CPU when it is contended); a
// raise the process may not make is left out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <thread>
#include <vector>

#include "tools/concurrency/Work.h"

namespace Tools::Concurrency {

enum class ThreadPriority { Lowest, BelowNormal, Normal, AboveNormal, Highest };

class Thread {
 public:
  Thread(std::function<void()> body, ThreadPriority priority);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when the thread was already started.
  bool Start();
  // Waits for the body to end; nothing when the thread never started or was joined.
  void Join();
  bool IsStarted() const { return started_; }
  std::thread::id Id() const { return thread_.get_id(); }
  ThreadPriority priority() const { return priority_; }

 private:
  std::function<void()> body_;
  ThreadPriority priority_;
  std::thread thread_;
  bool started_ = false;
};

// One worker: a first-in-first-out queue of units served by its own thread. The queue's lock is
// also what an idle worker waits on; Enqueue wakes it.
//
// Subclasses may replace ExecuteWork and OnWorkerWillStop; one that does must Stop() and Join()
// in its own destructor, since the worker's thread calls them until its loop ends.
class WorkerThread {
 public:
  explicit WorkerThread(ThreadPriority priority = ThreadPriority::BelowNormal);
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Queues a unit (state Scheduled, caller's stack recorded) and wakes the worker.
  void Enqueue(std::shared_ptr<Work> work,
               std::source_location caller = std::source_location::current());
  // Takes a unit back out of the queue if it is still there (state Ready); false otherwise.
  bool Dequeue(const std::shared_ptr<Work>& work);

  void Start();
  // Ends the loop: the unit being run finishes, the queued ones are not run. The worker's
  // thread is replaced by a new, unstarted one on the same loop; since the stop flag is never
  // cleared, that thread ends at once if it is ever started.
  void Stop();
  // Waits until every loop this worker started has ended.
  void Join();

  size_t Workload() const;
  // True while the loop waits on an empty queue (diagnostics and tests).
  bool IsWaitingForWork() const;
  ThreadPriority priority() const { return priority_; }
  bool shouldStop() const { return shouldStop_.load(); }
  // The identifier of the running thread (empty before Start and after Stop).
  std::thread::id ThreadId() const;

 protected:
  virtual void ExecuteWork(Work& work);
  // Called once each time the loop ends, on the worker's thread.
  virtual void OnWorkerWillStop() {}

 private:
  void Loop();
  std::shared_ptr<Work> NextUnit();
  std::unique_ptr<Thread> MakeThread();

  ThreadPriority priority_;
  mutable std::mutex lock_;  // guards workQueue_ and the threads
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Work>> workQueue_;
  std::atomic<bool> shouldStop_{false};
  bool waitingForWork_ = false;
  std::unique_ptr<Thread> thread_;
  std::vector<std::unique_ptr<Thread>> stoppedThreads_;  // joined by Join()
};

}  // namespace Tools::Concurrency
