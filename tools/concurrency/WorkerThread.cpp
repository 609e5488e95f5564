#include "tools/concurrency/WorkerThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Tools::Concurrency {

namespace {
// Nice offsets from the thread that starts the new one (whose value the new thread inherits).
int NiceOffset(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Lowest:
      return 10;
    case ThreadPriority::BelowNormal:
      return 5;
    case ThreadPriority::Normal:
      return 0;
    case ThreadPriority::AboveNormal:
      return -5;
    case ThreadPriority::Highest:
      return -10;
  }
  return 0;
}

// On Linux a thread's nice value is its own: setpriority on the thread id changes only it. A
// raise the process is not allowed leaves the inherited value.
void ApplyPriority(ThreadPriority priority) {
  const int offset = NiceOffset(priority);
  if (offset == 0) return;
  const auto thread = static_cast<id_t>(gettid());
  errno = 0;
  const int inherited = getpriority(PRIO_PROCESS, thread);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, thread, std::clamp(inherited + offset, -20, 19));
}
}  // namespace

Thread::Thread(std::function<void()> body, ThreadPriority priority)
    : body_(std::move(body)), priority_(priority) {}

Thread::~Thread() {
  Join();
  // A thread that destroys its own Thread object cannot wait for itself.
  if (thread_.joinable()) thread_.detach();
}

bool Thread::Start() {
  if (started_) return false;
  started_ = true;
  thread_ = std::thread([this] {
    ApplyPriority(priority_);
    if (body_) body_();
  });
  return true;
}

void Thread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

WorkerThread::WorkerThread(ThreadPriority priority) : priority_(priority) {
  thread_ = MakeThread();
}

WorkerThread::~WorkerThread() {
  Stop();
  Join();
}

std::unique_ptr<Thread> WorkerThread::MakeThread() {
  return std::make_unique<Thread>([this] { Loop(); }, priority_);
}

void WorkerThread::Enqueue(std::shared_ptr<Work> work, std::source_location caller) {
  if (!work) return;
  {
    std::lock_guard lock(lock_);
    work->SetStackTrace(CallStack::Capture(caller));
    work->SetState(WorkState::Scheduled);
    workQueue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

bool WorkerThread::Dequeue(const std::shared_ptr<Work>& work) {
  std::lock_guard lock(lock_);
  auto it = std::find(workQueue_.begin(), workQueue_.end(), work);
  if (it == workQueue_.end()) return false;
  workQueue_.erase(it);
  work->SetState(WorkState::Ready);
  return true;
}

void WorkerThread::Start() {
  std::lock_guard lock(lock_);
  thread_->Start();
}

void WorkerThread::Stop() {
  shouldStop_.store(true);
  // Wakes a worker that waits on an empty queue.
  Enqueue(std::make_shared<Task>());
  std::lock_guard lock(lock_);
  if (thread_->IsStarted()) {
    stoppedThreads_.push_back(std::move(thread_));
    thread_ = MakeThread();
  }
}

void WorkerThread::Join() {
  std::vector<std::unique_ptr<Thread>> threads;
  {
    std::lock_guard lock(lock_);
    threads.swap(stoppedThreads_);
  }
  for (auto& thread : threads) thread->Join();
}

size_t WorkerThread::Workload() const {
  std::lock_guard lock(lock_);
  return workQueue_.size();
}

bool WorkerThread::IsWaitingForWork() const {
  std::lock_guard lock(lock_);
  return waitingForWork_;
}

std::thread::id WorkerThread::ThreadId() const {
  std::lock_guard lock(lock_);
  return thread_->Id();
}

void WorkerThread::ExecuteWork(Work& work) {
  work.DoWork();
}

std::shared_ptr<Work> WorkerThread::NextUnit() {
  std::unique_lock lock(lock_);
  waitingForWork_ = true;
  wake_.wait(lock, [this] { return !workQueue_.empty(); });
  waitingForWork_ = false;
  std::shared_ptr<Work> work = std::move(workQueue_.front());
  workQueue_.pop_front();
  return work;
}

void WorkerThread::Loop() {
  while (!shouldStop_.load()) {
    std::shared_ptr<Work> work = NextUnit();
    try {
      ExecuteWork(*work);
    } catch (...) {
      // A failing unit is dropped; the worker goes on with the next one.
    }
  }
  OnWorkerWillStop();
}

}  // namespace Tools::Concurrency
