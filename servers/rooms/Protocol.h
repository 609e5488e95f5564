// The rooms protocol's frames: reading a client's request, checking its fields, and writing the
// server's replies and events. No networking here; docs/rooms-protocol.md is the contract.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace truco::rooms {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
// One encoded text frame, shared by every recipient of a broadcast.
using Frame = std::shared_ptr<const std::string>;

inline constexpr int kProtocolVersion = 1;

Frame MakeFrame(std::string text);
inline Frame MakeFrame(const Json& json) {
  return MakeFrame(json.dump());
}

// A request as read from one text frame: its op, its request id (null when absent) and the whole
// object. `code` is empty when the frame could be read; otherwise the frame is refused with it.
// The members named "args" at the top level are checked but left out of `body` (they can be
// large); RawMember finds their text in `raw`, the frame itself.
struct Request {
  std::string op;
  Json rid;
  Json body;
  std::string_view raw;
  std::string_view args;  // the text of the top-level "args", empty when absent
  std::string code;
  std::string detail;
};
Request ReadRequest(std::string_view text);

// The text of the value of top-level member `key` in a valid JSON object, or an empty view when
// the object has no such member.
std::string_view RawMember(std::string_view object, std::string_view key);

// Field readers for a request's object: each returns the value, or nullopt and fills `problem`
// (an English detail) when the field is present but wrong. Absent fields give the fallback.
struct FieldProblem {
  std::string code;  // BadRequest or TooLarge
  std::string detail;
  explicit operator bool() const { return !code.empty(); }
};
std::optional<std::string> StringField(const Json& body, const char* key, size_t minBytes,
                                       size_t maxBytes, std::optional<std::string> fallback,
                                       FieldProblem& problem);
std::optional<int64_t> IntField(const Json& body, const char* key, int64_t min, int64_t max,
                                std::optional<int64_t> fallback, FieldProblem& problem);
std::optional<bool> BoolField(const Json& body, const char* key, std::optional<bool> fallback,
                              FieldProblem& problem);

// Room names and call names: [A-Za-z0-9_-]{1,64}; call names also allow '.' and ':'.
bool IsRoomName(std::string_view name);
bool IsCallName(std::string_view name);

// Custom properties: an object of at most 16 keys (1..64 bytes) whose values are strings of at
// most 256 bytes, numbers, booleans or null.
bool CheckProperties(const Json& props, FieldProblem& problem);

// 22 base64url characters from 128 bits of the operating system's randomness: room names,
// session ids, reconnect tokens and claims.
std::string RandomId();

// Replies and events that do not belong to a room.
Json ErrorJson(const Json& rid, std::string_view re, std::string_view code,
               std::string_view detail);
Json OkJson(const Json& rid, std::string_view re);
Json DisconnectedJson(std::string_view cause, std::string_view detail);

// Per-session rate: a token bucket of `burst` frames refilled at `perSecond`.
class RateLimiter {
 public:
  RateLimiter(double perSecond, double burst)
      : perSecond_(perSecond), burst_(burst), tokens_(burst) {}
  // True when one more frame is allowed at `now`.
  bool Allow(Clock::time_point now);

 private:
  double perSecond_;
  double burst_;
  double tokens_;
  Clock::time_point last_{};
  bool started_ = false;
};

// Counts events within a sliding window of fixed buckets; used for the dropped and the bad frames
// that end a session once they pass a limit.
class WindowCounter {
 public:
  explicit WindowCounter(std::chrono::milliseconds window) : window_(window) {}
  // Adds one event at `now` and returns the number within the window.
  int Add(Clock::time_point now);

 private:
  std::chrono::milliseconds window_;
  std::vector<Clock::time_point> events_;
};

}  // namespace truco::rooms
