/*
 * Runs one unit through its states and hooks, and keeps the call stack it was queued from. DoWork
 * drives the sequence on the calling thread and leaves the job itself to DoInternalWork, which
 * Task fills with a callable. Capturing a stack stores raw frame addresses; they become text when
 * ToString is called.
 */
#include "tools/concurrency/Work.h"

#include <execinfo.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace Tools::Concurrency {

namespace {
constexpr int kMaxFrames = 32;
}

CallStack CallStack::Capture(std::source_location caller) {
  CallStack stack;
  stack.file_ = caller.file_name();
  stack.line_ = caller.line();
  stack.function_ = caller.function_name();
  void* frames[kMaxFrames];
  // A stack deeper than kMaxFrames loses its outermost frames, not the ones nearest the caller.
  const int count = backtrace(frames, kMaxFrames);
  // The first frame is this function.
  if (count > 1) stack.frames_.assign(frames + 1, frames + count);
  return stack;
}

std::string CallStack::ToString() const {
  std::string text;
  if (!file_.empty()) {
    text += file_ + ":" + std::to_string(line_) + " " + function_ + "\n";
  }
  if (frames_.empty()) return text;
  // backtrace_symbols hands back one malloc'd block for all the strings.
  std::unique_ptr<char*, decltype(&std::free)> symbols(
      backtrace_symbols(frames_.data(), static_cast<int>(frames_.size())), &std::free);
  // Null when the block could not be allocated; the caller's line is still returned.
  if (!symbols) return text;
  for (size_t i = 0; i < frames_.size(); ++i) {
    text += "  ";
    text += symbols.get()[i];
    text += "\n";
  }
  return text;
}

std::string Work::StackTrace() const {
  // Reading the trace may overlap a queueing thread that replaces it.
  std::lock_guard lock(stackLock_);
  return stackTrace_.ToString();
}

void Work::SetStackTrace(CallStack stack) {
  std::lock_guard lock(stackLock_);
  stackTrace_ = std::move(stack);
}

void Work::DoWork() {
  SetState(WorkState::Running);
  // An exception from a hook, like one from the work, leaves the unit Running.
  if (OnTaskWillRun) OnTaskWillRun();
  DoInternalWork();
  if (OnTaskCompleted) OnTaskCompleted();
  SetState(WorkState::Stopped);
}

void Work::Sleep(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Task::DoInternalWork() {
  if (action_) action_();
}

}  // namespace Tools::Concurrency
