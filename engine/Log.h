// The diagnostic log: one sink for every Spanish diagnostic line of the game, with an on/off
// switch. The table screens switch it off while they run; tools capture it per call.
#pragma once

#include <atomic>
#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace truco::log {

using Sink = std::function<void(std::string_view line)>;

namespace detail {
// Nonzero while the global switch is on or some Capture is alive on any thread: with logging
// off and nothing captured, a line costs one relaxed load (self-play writes millions a second).
extern std::atomic<int> gate;
bool EnabledOnThisThread();
}  // namespace detail

// The global switch (on by default). Lines written while it is off are dropped unless a
// Capture is active on the writing thread.
inline bool Enabled() {
  return detail::gate.load(std::memory_order_relaxed) != 0 && detail::EnabledOnThisThread();
}
void SetEnabled(bool enabled);

// Replaces where lines go (standard error by default). Not thread-safe against Write.
void SetSink(Sink sink);

void Write(std::string_view line);

namespace detail {
inline void Append(std::string& out, std::string_view text) {
  out.append(text);
}
inline void Append(std::string& out, const char* text) {
  out.append(text);
}
inline void Append(std::string& out, const std::string& text) {
  out.append(text);
}
template <std::integral Number>
void Append(std::string& out, Number value) {
  out.append(std::to_string(value));
}
void Append(std::string& out, double value);
}  // namespace detail

namespace detail {
// The text of a line, built only when some line may be written: out of the callers' way.
template <class... Parts>
[[gnu::noinline, gnu::cold]] void WriteParts(const Parts&... parts) {
  if (!EnabledOnThisThread()) return;
  std::string text;
  (Append(text, parts), ...);
  Write(text);
}
}  // namespace detail

// Writes the concatenation of the parts; builds nothing when logging is off. The check is made
// in place: with logging off a line costs one load and a branch that is never taken.
template <class... Parts>
[[gnu::always_inline]] inline void Line(const Parts&... parts) {
  if (detail::gate.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    detail::WriteParts(parts...);
  }
}

// While alive, the lines written on this thread go into `lines` (and not to the sink), whatever
// the global switch says. Captures nest; the innermost one receives the lines.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  std::vector<std::string> Take() { return std::exchange(lines_, {}); }

 private:
  friend void Write(std::string_view line);
  std::vector<std::string> lines_;
  Capture* outer_;
};

}  // namespace truco::log
