/*
 * Hands each line to the innermost capture on the writing thread, else to the shared sink while
 * the switch is on. The gate counts the switch as one plus one per live capture on any thread, so
 * nonzero is only a hint and the thread's own state decides.
 */
#include "engine/Log.h"

#include <cstdio>
#include <utility>

namespace truco::log {

namespace {
std::atomic<bool> globalEnabled{true};
Sink& GlobalSink() {
  static Sink sink = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  };
  return sink;
}
thread_local Capture* currentCapture = nullptr;
}  // namespace

namespace detail {
std::atomic<int> gate{1};  // the switch starts on

bool EnabledOnThisThread() {
  return currentCapture != nullptr || globalEnabled.load(std::memory_order_relaxed);
}
}  // namespace detail

void SetEnabled(bool enabled) {
  // Only a real change moves the gate; a repeated call with the same value would otherwise
  // unbalance the count.
  if (globalEnabled.exchange(enabled, std::memory_order_relaxed) != enabled) {
    detail::gate.fetch_add(enabled ? 1 : -1, std::memory_order_relaxed);
  }
}

void SetSink(Sink sink) {
  GlobalSink() = std::move(sink);
}

void Write(std::string_view line) {
  if (currentCapture != nullptr) {
    currentCapture->lines_.emplace_back(line);
    return;
  }
  if (!globalEnabled.load(std::memory_order_relaxed)) return;
  if (GlobalSink()) GlobalSink()(line);
}

// Captures on a thread must end in reverse order, since each restores the one it replaced.
Capture::Capture() : outer_(currentCapture) {
  currentCapture = this;
  detail::gate.fetch_add(1, std::memory_order_relaxed);
}
Capture::~Capture() {
  currentCapture = outer_;
  detail::gate.fetch_sub(1, std::memory_order_relaxed);
}

namespace detail {
void Append(std::string& out, double value) {
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%g", value);
  out.append(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}
}  // namespace detail

}  // namespace truco::log
