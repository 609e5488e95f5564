/*
 * Turns the server's command-line words into a ServerConfig and holds the help text shown for
 * them. ParseArguments walks the words once, left to right, over the defaults from the header, and
 * stops at the first problem, so its caller gets either a config or nullopt with a message.
 * Numeric values go through ReadNumber, which checks form and range together; the others are
 * checked in place by prefix, length or a fixed set of words. No state outlives a call.
 */
#include "servers/rooms/Config.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace truco::rooms {

std::string HelpText() {
  return R"(truco-rooms: the realtime room server of the game (WebSocket, protocol in docs/rooms-protocol.md).

Usage: truco-rooms [flags]

  --listen HOST:PORT     address to listen on (loopback only; default 127.0.0.1:7350; port 0
                         picks a free one, printed on start)
  --threads N            I/O threads (default 1); rooms are spread over them
  --max-frame BYTES      largest frame a client may send (default 65536)
  --rate N               frames per second a session may send (default 60)
  --burst N              frames a session may send at once above the rate (default 120)
  --silence-ms MS        a session silent this long is dropped (default 10000)
  --send-queue N         frames queued for a client before it is dropped as too slow (default 256)
  --max-sessions N       connected sessions at most (default 20000)
  --max-rooms N          rooms at most on this node (default 50000)
  --redis URL            share the room directory with other nodes through Redis
                         (redis://[:password@]HOST:PORT or unix:///path/to/socket);
                         default: everything in memory
  --advertise URL        this node's address for clients sent here by another node
                         (default ws://HOST:PORT/v1 of --listen)
  --node-id ID           this node's name in the directory (default: from the address)
  --io auto|epoll|io_uring
                         how sessions wait for their sockets (default auto: io_uring when the
                         kernel allows it, else epoll; io_uring fails to start without it)
  --io-batch-us US       io_uring: after a busy turn, gather frames this long before the next
                         (default 0; fewer wakeups for at most that much more latency)
  --relay-bench          relay bench mode: /r/ROOM pairs two seats that relay frames unchanged
  --help                 this text

Also served on the same port: GET /healthz and GET /metrics (Prometheus text).
SIGTERM or SIGINT: clients get {"op":"disconnected","cause":"ServerShutdown"} and the server ends.
)";
}

namespace {
// from_chars stops at the first character it cannot use, so `end` must reach the end of the text:
// "12x" reads as 12 but is refused. Empty text, a leading space or "+", and numbers too big for
// the type fail as well. `out` is written only on success.
template <typename Number>
bool ReadNumber(const std::string& text, Number min, Number max, Number& out) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return false;
  }
  out = value;
  return true;
}

// Compares text and looks no name up. An IPv6 host must come without brackets: "::1" matches,
// "[::1]" does not.
bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}
}  // namespace

// A flag given twice keeps its last value, since each branch overwrites the field.
std::optional<ServerConfig> ParseArguments(const std::vector<std::string>& arguments,
                                           std::string& message, bool& helpAsked) {
  ServerConfig config;
  helpAsked = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    // Help ends the parse at once, but words before it are already checked: "--threads 0 --help"
    // reports the bad thread count.
    if (flag == "--help" || flag == "-h") {
      helpAsked = true;
      message = HelpText();
      return std::nullopt;
    }
    // Handled before the value lookup because it takes no value; further down it would swallow the
    // next word.
    if (flag == "--relay-bench") {
      config.relayBench = true;
      continue;
    }
    // Checked before a value is looked for, so an unknown last word is reported as unknown, not as
    // lacking a value. A new flag with a value needs an entry here and a branch below.
    static const char* const kValueFlags[] = {
        "--listen",     "--threads",    "--max-frame",    "--rate",       "--burst",
        "--silence-ms", "--send-queue", "--max-sessions", "--max-rooms",  "--redis",
        "--advertise",  "--node-id",    "--io",           "--io-batch-us"};
    if (std::find(std::begin(kValueFlags), std::end(kValueFlags), flag) == std::end(kValueFlags)) {
      message = "unknown flag " + flag + " (see --help)";
      return std::nullopt;
    }
    if (i + 1 >= arguments.size()) {
      message = flag + " needs a value";
      return std::nullopt;
    }
    // The next word is taken as the value even when it looks like a flag, and the index moves past
    // it.
    const std::string& value = arguments[++i];
    bool ok = true;
    if (flag == "--listen") {
      // Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:7350" gives
      // host "[::1]" and port "7350".
      auto colon = value.rfind(':');
      if (colon == std::string::npos) {
        ok = false;
      } else {
        config.host = value.substr(0, colon);
        if (config.host.size() > 2 && config.host.front() == '[' && config.host.back() == ']') {
          config.host = config.host.substr(1, config.host.size() - 2);
        }
        ok = ReadNumber<uint16_t>(value.substr(colon + 1), 0, 65535, config.port);
        // Only tested once the port has been read, so a malformed port is reported as a bad value.
        if (ok && !IsLoopback(config.host)) {
          message = "--listen: only loopback addresses are served (127.0.0.1, ::1)";
          return std::nullopt;
        }
      }
    } else if (flag == "--threads") {
      ok = ReadNumber(value, 1, 256, config.threads);
    } else if (flag == "--max-frame") {
      // The type is spelled out because the int bounds and the size_t target would otherwise
      // deduce two different types for Number.
      ok = ReadNumber<size_t>(value, 256, 16 * 1024 * 1024, config.limits.maxFrameBytes);
    } else if (flag == "--rate") {
      // Read as a whole number, then stored in a double field. After a failure the 0 is stored
      // too, but the `ok` check below discards the config.
      int rate = 0;
      ok = ReadNumber(value, 1, 1000000, rate);
      config.limits.ratePerSecond = rate;
    } else if (flag == "--burst") {
      int burst = 0;
      ok = ReadNumber(value, 1, 1000000, burst);
      config.limits.rateBurst = burst;
    } else if (flag == "--silence-ms") {
      int64_t ms = 0;
      ok = ReadNumber<int64_t>(value, 100, 3600000, ms);
      config.limits.silence = std::chrono::milliseconds(ms);
    } else if (flag == "--send-queue") {
      ok = ReadNumber<size_t>(value, 4, 1000000, config.limits.sendQueueFrames);
    } else if (flag == "--max-sessions") {
      ok = ReadNumber<size_t>(value, 1, 10000000, config.limits.maxSessions);
    } else if (flag == "--max-rooms") {
      ok = ReadNumber<size_t>(value, 1, 10000000, config.limits.maxRooms);
    } else if (flag == "--redis") {
      ok = value.rfind("redis://", 0) == 0 || value.rfind("unix://", 0) == 0;
      config.redisUrl = value;
    } else if (flag == "--advertise") {
      ok = value.rfind("ws://", 0) == 0 || value.rfind("wss://", 0) == 0;
      config.advertiseUrl = value;
    } else if (flag == "--io") {
      ok = value == "auto" || value == "epoll" || value == "io_uring";
      // An unknown word also maps to Auto here; `ok` is already false then, so that config is not
      // returned.
      config.io = value == "epoll"      ? IoBackend::Epoll
                  : value == "io_uring" ? IoBackend::IoUring
                                        : IoBackend::Auto;
    } else if (flag == "--io-batch-us") {
      int64_t us = 0;
      ok = ReadNumber<int64_t>(value, 0, 10000, us);
      config.ioBatch = std::chrono::microseconds(us);
    } else if (flag == "--node-id") {
      ok = !value.empty() && value.size() <= 64;
      config.nodeId = value;
    } else {
      // Reached only by a flag that is in kValueFlags but has no branch above.
      message = "unknown flag " + flag + " (see --help)";
      return std::nullopt;
    }
    if (!ok) {
      message = "bad value for " + flag + ": " + value;
      return std::nullopt;
    }
  }
  return config;
}

}  // namespace truco::rooms
