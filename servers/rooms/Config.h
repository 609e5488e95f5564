// truco-rooms' settings: the command-line flags, their defaults and limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace truco::rooms {

struct Limits {
  size_t maxFrameBytes = 64 * 1024;
  double ratePerSecond = 60;
  double rateBurst = 120;
  int droppedFramesLimit = 200;  // dropped for rate within 10 s, then the session ends
  int badFramesLimit = 10;       // BadFrame/UnknownOp within 10 s, then the session ends
  size_t sendQueueFrames = 256;
  size_t sendQueueBytes = 4 * 1024 * 1024;
  std::chrono::milliseconds silence{10000};
  size_t maxSessions = 20000;
  size_t maxRooms = 50000;
};

// How sessions wait for their sockets: io_uring when the kernel allows it (auto), else epoll.
enum class IoBackend { Auto, Epoll, IoUring };

struct ServerConfig {
  std::string host = "127.0.0.1";
  uint16_t port = 7350;
  int threads = 1;
  Limits limits;
  std::string redisUrl;      // empty: the directory stays in memory
  std::string advertiseUrl;  // this node's address in `moved`; ws://HOST:PORT/v1 by default
  std::string nodeId;        // empty: made from the address
  bool relayBench = false;
  IoBackend io = IoBackend::Auto;
  // io_uring: after a busy turn, frames are gathered this long before the next one (0: never).
  std::chrono::microseconds ioBatch{0};
};

// Reads the flags (without the program name). Returns the config, or nullopt with `message` set:
// the help text when --help was asked (`helpAsked`), else an English error.
std::optional<ServerConfig> ParseArguments(const std::vector<std::string>& arguments,
                                           std::string& message, bool& helpAsked);
std::string HelpText();

}  // namespace truco::rooms
