// Test support for truco-rooms: the server as a child process on a free loopback port, and a
// small raw WebSocket client (POSIX sockets) that can also send what a well-behaved client never
// would: oversized, binary and malformed frames, floods, silence.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace truco::rooms::testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// A truco-rooms child process. Start() passes `arguments` plus --listen 127.0.0.1:0 and reads
// the chosen port from its first line. With TRUCO_ROOMS_TEST_IO set (epoll, io_uring), servers
// started without an --io of their own get `--io` that value: the suite runs on each path.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> arguments = {});
  ~ServerProcess();
  bool Start();
  uint16_t Port() const { return port_; }
  // SIGTERM, then the exit status (or -1 when it had to be killed).
  int Stop(std::chrono::milliseconds deadline = 5s);
  pid_t Pid() const { return pid_; }
  // The server runs where the kernel refuses io_uring (a seccomp filter, as in containers).
  void DenyIoUring() { denyIoUring_ = true; }

 private:
  std::vector<std::string> arguments_;
  bool denyIoUring_ = false;
  pid_t pid_ = -1;
  int output_ = -1;
  uint16_t port_ = 0;
};

// redis-server from the system on a Unix socket in a fresh temporary folder, without
// persistence unless asked (then every write goes to its append-only file, so a Stop and a new
// Start keep the data); stopped and removed with the object.
class RedisProcess {
 public:
  explicit RedisProcess(bool persistent = false);
  ~RedisProcess();
  bool Start();
  void Stop();
  // unix:///.../redis.sock
  std::string Url() const { return "unix://" + socket_; }

 private:
  std::string folder_;
  std::string socket_;
  bool persistent_ = false;
  pid_t pid_ = -1;
};

// One HTTP GET on a fresh connection, with `headers` (lines ending in CRLF) added (and
// "Connection: close" unless they name a Connection of their own): the status code and the body
// ("" and 0 on failure).
std::pair<int, std::string> HttpGet(uint16_t port, const std::string& path,
                                    const std::string& headers = "");

class WsClient {
 public:
  WsClient() = default;
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Opens the WebSocket; returns the HTTP status of the handshake (101 when upgraded), 0 when
  // the connection failed.
  int Open(uint16_t port, const std::string& path = "/v1");

  void SendText(const std::string& text);
  void Send(const Json& json) { SendText(json.dump()); }
  void SendBinary(const std::string& bytes);
  void SendPing();
  // A masked client frame whose first byte (FIN, opcode) is `firstByte`, and raw bytes sent as
  // they are: for frames that share one write, are cut across writes or come in fragments.
  static std::string EncodeFrame(int firstByte, const std::string& payload);
  void SendBytes(const std::string& bytes);
  // Sends a request with the next rid and returns that rid.
  int64_t Request(Json json);

  // The next text frame as JSON (raw text in `RawText` mode), or nullopt on close or time-out.
  std::optional<Json> Next(std::chrono::milliseconds timeout = 3s);
  std::optional<std::string> NextText(std::chrono::milliseconds timeout = 3s);
  // The first frame whose "op" is `op` (and whose rid is `rid` when given); frames skipped on
  // the way are kept for Next. Null JSON on time-out or close.
  Json WaitFor(const std::string& op, std::chrono::milliseconds timeout = 3s,
               std::optional<int64_t> rid = std::nullopt);
  // Waits until the server closes the connection; returns the close code (1006 when the
  // connection ended without a close frame, 0 on time-out).
  int WaitClosed(std::chrono::milliseconds timeout = 3s);

  bool Closed() const { return closed_; }
  int CloseCode() const { return closeCode_; }
  int PongsSeen() const { return pongs_; }
  void Shutdown();

  // connect + wait for `connected`; returns the connected frame.
  Json Connect(const std::string& nickname, const std::string& userKey,
               const std::string& gameVersion = "1");

 private:
  bool ReadFrame(std::chrono::steady_clock::time_point deadline, std::string& text);
  bool ReadExact(char* data, size_t size, std::chrono::steady_clock::time_point deadline);
  void SendFrame(int opcode, const std::string& payload);

  int fd_ = -1;
  bool closed_ = false;
  int closeCode_ = 0;
  int pongs_ = 0;
  int64_t nextRid_ = 1;
  std::deque<std::string> pending_;
  std::string readBuffer_;
};

// Whether this kernel gives this process an io_uring ring of the kind truco-rooms asks for.
bool KernelAllowsIoUring();

// Polls `condition` until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3s);

}  // namespace truco::rooms::testing
