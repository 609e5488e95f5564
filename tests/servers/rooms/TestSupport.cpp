/*
 * Runs a rooms server and a Redis server as child processes and speaks HTTP and WebSocket to a
 * port on loopback. ServerProcess::Start lets the kernel choose the port and learns it from the
 * server's output. WsClient needs Open before any traffic; from then on bytes collect in
 * readBuffer_, ReadExact cuts them to length, ReadFrame turns them into messages, and messages a
 * caller was not waiting for are kept in pending_ for later calls. Socket reads work against one
 * fixed deadline per call, so a trickle of small reads cannot stretch the timeout.
 */
#include "tests/servers/rooms/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace truco::rooms::testing {

namespace {
using SteadyClock = std::chrono::steady_clock;

int MillisecondsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  // Clamped to zero because poll treats a negative timeout as "wait forever"; zero makes it check
  // once and return.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

int ConnectTcp(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  // The caller owns the descriptor. Nagle's algorithm is off, so small frames leave at once
  // instead of waiting for earlier data to be acknowledged.
  return fd;
}

// In a child before exec: io_uring_setup fails with EPERM from now on, as under a container's
// seccomp profile.
void DenyIoUringSetup() {
  // The program loads the system call number and compares it. On a match it falls through to the
  // errno return; otherwise it skips one instruction and reaches the allow return. The jump
  // offsets depend on this order, so inserting an instruction means recounting them.
  sock_filter filter[] = {
      {static_cast<uint16_t>(BPF_LD | BPF_W | BPF_ABS), 0, 0,
       static_cast<uint32_t>(offsetof(seccomp_data, nr))},
      {static_cast<uint16_t>(BPF_JMP | BPF_JEQ | BPF_K), 0, 1,
       static_cast<uint32_t>(__NR_io_uring_setup)},
      {static_cast<uint16_t>(BPF_RET | BPF_K), 0, 0,
       static_cast<uint32_t>(SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA))},
      {static_cast<uint16_t>(BPF_RET | BPF_K), 0, 0, static_cast<uint32_t>(SECCOMP_RET_ALLOW)},
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // An unprivileged process may install a filter only after setting no_new_privs, so the order
  // matters. If either call fails the child exits before exec, and the parent's Start sees end of
  // file and returns false.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    ::_exit(126);
  }
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error return instead of a SIGPIPE that would kill the test process.
    auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop();
}

bool ServerProcess::Start() {
  int pipeFds[2];
  // Close-on-exec drops both pipe ends in the server, while the copy that dup2 places on stdout
  // lacks the flag and survives.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  std::vector<std::string> argv = {TRUCO_ROOMS_BINARY, "--listen", "127.0.0.1:0"};
  argv.insert(argv.end(), arguments_.begin(), arguments_.end());
  const char* io = std::getenv("TRUCO_ROOMS_TEST_IO");
  // The environment can pick the I/O mode for a whole test run, but a test that passes its own
  // --io keeps its choice.
  if (io && *io && std::find(argv.begin(), argv.end(), "--io") == argv.end()) {
    argv.insert(argv.end(), {"--io", io});
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    if (denyIoUring_) DenyIoUringSetup();
    std::vector<char*> raw;
    // The raw pointers refer to the strings inside argv, so argv must not change between here and
    // execv.
    for (auto& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // With the parent's write end closed, the server holds the last one, so its death shows up as
  // end of file rather than a ten-second wait.
  output_ = pipeFds[0];
  // The first line names the port: "truco-rooms listening on 127.0.0.1:PORT".
  std::string line;
  auto deadline = SteadyClock::now() + 10s;
  while (line.find('\n') == std::string::npos) {
    pollfd p{output_, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
    char buffer[256];
    auto n = ::read(output_, buffer, sizeof(buffer));
    if (n <= 0) return false;
    line.append(buffer, static_cast<size_t>(n));
  }
  auto colon = line.rfind(':', line.find('\n'));
  if (colon == std::string::npos) return false;
  port_ = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
  return port_ != 0;
}

// Returns the exit code, or 128 plus the signal number if a signal ended the server, for example
// 143 for SIGTERM (15). The result is -1 when nothing was running or when the deadline passed and
// SIGKILL was needed.
int ServerProcess::Stop(std::chrono::milliseconds deadline) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  auto until = SteadyClock::now() + deadline;
  int status = 0;
  int result = -1;
  while (true) {
    auto done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (SteadyClock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Marks the process as reaped, so the destructor or a second Stop does not signal a pid the
  // system may have reused.
  pid_ = -1;
  if (output_ >= 0) ::close(output_);
  output_ = -1;
  return result;
}

RedisProcess::RedisProcess(bool persistent) : persistent_(persistent) {
  char folder[] = "/tmp/truco-redis-XXXXXX";
  // mkdtemp fills in the XXXXXX in place. On failure folder_ stays empty, which makes Start refuse
  // and keeps the destructor from removing anything.
  if (::mkdtemp(folder) != nullptr) folder_ = folder;
  socket_ = folder_ + "/redis.sock";
}

// Waits without a deadline until Redis has exited. The folder stays, so a persistent instance can
// be started again on the same object and reload its append-only file.
void RedisProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

RedisProcess::~RedisProcess() {
  // Redis must be gone before its folder is deleted, as it could still be writing there.
  Stop();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool RedisProcess::Start() {
  if (folder_.empty()) return false;
  pid_ = ::fork();
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    std::vector<std::string> argv = {"redis-server",
                                     "--port",
                                     "0",
                                     "--unixsocket",
                                     socket_,
                                     "--unixsocketperm",
                                     "700",
                                     "--dir",
                                     folder_,
                                     "--save",
                                     "",
                                     "--appendonly",
                                     persistent_ ? "yes" : "no"};
    // Syncs the append-only file on each write, so that acknowledged data is there after a
    // restart.
    if (persistent_) argv.insert(argv.end(), {"--appendfsync", "always"});
    std::vector<char*> raw;
    for (auto& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    ::execvp(raw[0], raw.data());
    ::_exit(127);
  }
  // Ready once the socket accepts a connection.
  return WaitUntil(
      [&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and the last byte is never copied over, so the path is always
        // terminated.
        std::strncpy(address.sun_path, socket_.c_str(), sizeof(address.sun_path) - 1);
        bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return up;
      },
      10s);
}

// Returns the status and the raw body, or status 0 if no usable response arrived. Each line in
// headers must end with \r\n, because only the closing blank line is added here.
std::pair<int, std::string> HttpGet(uint16_t port, const std::string& path,
                                    const std::string& headers) {
  int fd = ConnectTcp(port);
  if (fd < 0) return {0, ""};
  // Connection: close makes the server end the response by closing, which ends the read loop. A
  // caller who sends a Connection header replaces it; if the server then keeps the connection
  // open, the loop runs to the three-second deadline and returns what has arrived.
  const bool ownConnection = headers.find("Connection:") != std::string::npos;
  SendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                  (ownConnection ? "" : "Connection: close\r\n") + headers + "\r\n");
  std::string response;
  auto deadline = SteadyClock::now() + 3s;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
    char buffer[4096];
    auto n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    response.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (response.size() < 12) return {0, ""};
  // In "HTTP/1.1 200 OK" the status code takes up offsets 9 to 11, hence the minimum of 12 bytes
  // above.
  int status = std::stoi(response.substr(9, 3));
  auto bodyAt = response.find("\r\n\r\n");
  return {status, bodyAt == std::string::npos ? "" : response.substr(bodyAt + 4)};
}

WsClient::~WsClient() {
  Shutdown();
}

void WsClient::Shutdown() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Returns the HTTP status of the upgrade reply, or 0 if connecting fails or the reply does not
// arrive in time.
int WsClient::Open(uint16_t port, const std::string& path) {
  fd_ = ConnectTcp(port);
  if (fd_ < 0) return 0;
  SendAll(fd_,
          "GET " + path +
              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  auto deadline = SteadyClock::now() + 3s;
  while (readBuffer_.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return 0;
    char buffer[4096];
    auto n = ::read(fd_, buffer, sizeof(buffer));
    // A server that closes before finishing its headers still yields its status if the status line
    // got through.
    if (n <= 0) return readBuffer_.size() >= 12 ? std::stoi(readBuffer_.substr(9, 3)) : 0;
    readBuffer_.append(buffer, static_cast<size_t>(n));
  }
  int status = std::stoi(readBuffer_.substr(9, 3));
  // Removes only the headers; frames that came in the same read stay buffered for ReadFrame.
  readBuffer_.erase(0, readBuffer_.find("\r\n\r\n") + 4);
  return status;
}

// Takes the whole first byte, so the caller controls the flag bits as well as the opcode. Client
// frames must be masked; the fixed mask makes the output repeatable. For first byte 0x89 and
// payload "p" the result is 89 81 37 fa 21 3d 47, since 0x70 ^ 0x37 is 0x47.
std::string WsClient::EncodeFrame(int firstByte, const std::string& payload) {
  std::string frame;
  frame.push_back(static_cast<char>(firstByte));
  const uint64_t size = payload.size();
  if (size < 126) {
    frame.push_back(static_cast<char>(0x80 | size));
  } else if (size <= 0xFFFF) {
    // Sizes from 126 to 65535 follow as two bytes, high byte first: 300 gives FE 01 2C.
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>((size >> 8) & 0xFF));
    frame.push_back(static_cast<char>(size & 0xFF));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    }
  }
  const unsigned char mask[4] = {0x37, 0xfa, 0x21, 0x3d};
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(static_cast<char>(payload[i] ^ static_cast<char>(mask[i % 4])));
  }
  return frame;
}

void WsClient::SendBytes(const std::string& bytes) {
  if (fd_ >= 0) SendAll(fd_, bytes);
}

void WsClient::SendFrame(int opcode, const std::string& payload) {
  // 0x80 marks the frame as final, so each call sends one complete message.
  SendBytes(EncodeFrame(0x80 | opcode, payload));
}

void WsClient::SendText(const std::string& text) {
  SendFrame(0x1, text);
}
void WsClient::SendBinary(const std::string& bytes) {
  SendFrame(0x2, bytes);
}
void WsClient::SendPing() {
  SendFrame(0x9, "p");
}

// Numbers the request, replacing any rid already in the copy it was passed, and returns the number
// so that WaitFor can pick out the matching reply.
int64_t WsClient::Request(Json json) {
  int64_t rid = nextRid_++;
  json["rid"] = rid;
  Send(json);
  return rid;
}

bool WsClient::ReadExact(char* data, size_t size, SteadyClock::time_point deadline) {
  // Buffered bytes are used first, and the socket is read only when they fall short. A read may
  // bring in more than was asked for; the rest stays for the next call.
  while (readBuffer_.size() < size) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
    char buffer[65536];
    auto n = ::read(fd_, buffer, sizeof(buffer));
    if (n <= 0) {
      closed_ = true;
      // The connection ended without a close frame, which WebSocket reports as 1006. A code
      // already recorded is kept.
      if (closeCode_ == 0) closeCode_ = 1006;
      return false;
    }
    readBuffer_.append(buffer, static_cast<size_t>(n));
  }
  std::memcpy(data, readBuffer_.data(), size);
  readBuffer_.erase(0, size);
  return true;
}

// Returns true only with a data frame. Pings are answered and pongs counted on the way, all within
// the same deadline; false means a timeout or a closed connection, and closed_ tells which.
bool WsClient::ReadFrame(SteadyClock::time_point deadline, std::string& text) {
  while (!closed_) {
    unsigned char header[2];
    if (!ReadExact(reinterpret_cast<char*>(header), 2, deadline)) return false;
    int opcode = header[0] & 0x0F;
    uint64_t size = header[1] & 0x7F;
    if (size == 126) {
      unsigned char extended[2];
      if (!ReadExact(reinterpret_cast<char*>(extended), 2, deadline)) return false;
      // Length bytes arrive high byte first: 01 2C gives 300.
      size = (uint64_t{extended[0]} << 8) | extended[1];
    } else if (size == 127) {
      unsigned char extended[8];
      if (!ReadExact(reinterpret_cast<char*>(extended), 8, deadline)) return false;
      size = 0;
      for (unsigned char byte : extended) size = (size << 8) | byte;
    }
    std::string payload(size, '\0');
    if (size > 0 && !ReadExact(payload.data(), size, deadline)) return false;
    if (opcode == 0x8) {
      closed_ = true;
      // The code is the first two payload bytes, high byte first: 03 E8 gives 1000. A close frame
      // without a code is recorded as 1005.
      closeCode_ = payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) |
                                             static_cast<unsigned char>(payload[1])
                                       : 1005;
      // Answer the close, then end the TCP connection as a client does.
      SendFrame(0x8, payload.substr(0, 2));
      // Has to come after the reply, because SendBytes drops everything once fd_ is -1.
      Shutdown();
      return false;
    }
    if (opcode == 0x9) {
      SendFrame(0xA, payload);
      continue;
    }
    if (opcode == 0xA) {
      ++pongs_;
      continue;
    }
    text = std::move(payload);
    return true;
  }
  return false;
}

std::optional<std::string> WsClient::NextText(std::chrono::milliseconds timeout) {
  // Messages set aside by WaitFor or WaitClosed come first, which preserves arrival order.
  if (!pending_.empty()) {
    auto text = std::move(pending_.front());
    pending_.pop_front();
    return text;
  }
  std::string text;
  if (!ReadFrame(SteadyClock::now() + timeout, text)) return std::nullopt;
  return text;
}

std::optional<Json> WsClient::Next(std::chrono::milliseconds timeout) {
  auto text = NextText(timeout);
  if (!text) return std::nullopt;
  // Parsing does not throw. Malformed text yields a discarded Json value, so an empty optional
  // still means that no message came.
  return Json::parse(*text, nullptr, false);
}

// Searches the messages already set aside, then reads new ones until op, and rid if given, match.
// Returns a null Json on timeout or close.
Json WsClient::WaitFor(const std::string& op, std::chrono::milliseconds timeout,
                       std::optional<int64_t> rid) {
  auto matches = [&](const Json& frame) {
    // The object check comes first because value() throws on other types, including the discarded
    // result of a failed parse.
    return frame.is_object() && frame.value("op", "") == op &&
           (!rid || (frame.contains("rid") && frame["rid"] == *rid));
  };
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    auto frame = Json::parse(*it, nullptr, false);
    if (matches(frame)) {
      pending_.erase(it);
      return frame;
    }
  }
  auto deadline = SteadyClock::now() + timeout;
  std::string text;
  while (ReadFrame(deadline, text)) {
    auto frame = Json::parse(text, nullptr, false);
    if (matches(frame)) return frame;
    // Kept rather than dropped, so tests may wait for messages in a different order from their
    // arrival.
    pending_.push_back(std::move(text));
  }
  return nullptr;
}

// Returns the close code, or 0 if the connection is still open at the deadline. Messages that
// arrive meanwhile remain available to NextText and WaitFor.
int WsClient::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = SteadyClock::now() + timeout;
  std::string text;
  while (!closed_) {
    if (!ReadFrame(deadline, text)) {
      if (!closed_) return 0;
      break;
    }
    pending_.push_back(std::move(text));
  }
  return closeCode_;
}

Json WsClient::Connect(const std::string& nickname, const std::string& userKey,
                       const std::string& gameVersion) {
  auto rid = Request({{"op", "connect"},
                      {"protocol", 1},
                      {"appId", "truco"},
                      {"gameVersion", gameVersion},
                      {"nickname", nickname},
                      {"userKey", userKey}});
  // Needs an opened client. Any other answer, such as a refusal, stays in pending_ and the result
  // is a null Json.
  return WaitFor("connected", 3s, rid);
}

bool KernelAllowsIoUring() {
  io_uring_params params{};
  params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  // Creates a small ring to find out, since a kernel may lack io_uring or these flags, or a
  // seccomp profile may block the call.
  long fd = ::syscall(__NR_io_uring_setup, 4, &params);
  if (fd < 0) return false;
  ::close(static_cast<int>(fd));
  return true;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = SteadyClock::now() + timeout;
  // The condition is tested before the clock, so it runs at least once even with a zero timeout,
  // and once more after the last sleep.
  while (!condition()) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace truco::rooms::testing
