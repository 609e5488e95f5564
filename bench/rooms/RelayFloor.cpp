// truco-relay-floor: the least a relay bench server can do per frame, to show what the kernel
// costs on its own. One thread, no framework: it answers the upgrade of /r/ROOM, seats two
// clients per room and passes every text frame from one seat to the other.
//
//   --uring   io_uring: one multishot receive per socket into a ring of provided buffers, sends
//             submitted together once per loop turn (one system call for the whole turn);
//   default   epoll: one receive per readable socket and one send per frame.
//
//   --direct-sends          io_uring receives, but sends with send(2) at the turn's end;
//   --batch N --wait-us T   io_uring: wake for N completions or after T us (default 1, 1 s);
//   --pace-us T             epoll: sleep T us before each non-blocking wait (default 0: block).
//
// It speaks just enough WebSocket for truco-rooms-bench (masked client frames, text, ping,
// close) and takes the same command line as truco-rooms, so `truco-rooms-bench --server
// truco-relay-floor` measures it exactly like the real server. Not a server to deploy: it does
// not bound its send queues or check UTF-8.
#include <arpa/inet.h>
#include <liburing.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

struct Conn {
  int fd = -1;
  bool upgraded = false;
  std::string room;
  int partner = -1;     // the other seat's fd
  std::string input;    // bytes not yet read as a request or a whole frame
  std::string output;   // bytes waiting for the socket (epoll) or for the send in flight (uring)
  std::string sending;  // io_uring: the bytes of the send in flight
  bool sendInFlight = false;
  bool closed = false;
};

std::vector<std::unique_ptr<Conn>> conns;                    // by fd
std::unordered_map<std::string, std::pair<int, int>> rooms;  // name -> seats' fds (-1: free)

Conn* At(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= conns.size()) return nullptr;
  return conns[static_cast<size_t>(fd)].get();
}

std::string AcceptKey(std::string_view key) {
  std::string text(key);
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

void AppendFrame(std::string& out, uint8_t opcode, std::string_view payload) {
  out.push_back(static_cast<char>(0x80 | opcode));
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() < 65536) {
    out.push_back(126);
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xff));
  } else {
    out.push_back(127);
    for (int i = 7; i >= 0; --i)
      out.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xff));
  }
  out.append(payload);
}

// What the loop does with bytes for a socket: epoll sends at once, io_uring at the turn's end.
void (*queueSend)(Conn&, std::string_view) = nullptr;
void (*closeConn)(Conn&) = nullptr;

void Leave(Conn& c) {
  if (!c.upgraded) return;
  auto it = rooms.find(c.room);
  if (it == rooms.end()) return;
  if (it->second.first == c.fd) it->second.first = -1;
  if (it->second.second == c.fd) it->second.second = -1;
  if (Conn* p = At(c.partner)) p->partner = -1;
  if (it->second.first < 0 && it->second.second < 0) rooms.erase(it);
}

// Reads the upgrade request or whole frames from c.input; false when the connection must end.
bool Consume(Conn& c) {
  if (!c.upgraded) {
    auto end = c.input.find("\r\n\r\n");
    if (end == std::string::npos) return c.input.size() < 8192;
    std::string_view request(c.input.data(), end);
    auto pathAt = request.find(' ');
    auto pathEnd = request.find(' ', pathAt + 1);
    std::string_view path = request.substr(pathAt + 1, pathEnd - pathAt - 1);
    auto keyAt = request.find("Sec-WebSocket-Key: ");
    if (path.rfind("/r/", 0) != 0 || keyAt == std::string_view::npos) return false;
    auto keyEnd = request.find("\r\n", keyAt);
    std::string key(request.substr(keyAt + 19, keyEnd - keyAt - 19));
    c.room = std::string(path.substr(3));
    c.input.erase(0, end + 4);
    auto& seats = rooms.try_emplace(c.room, -1, -1).first->second;
    int seat = seats.first < 0 ? 0 : seats.second < 0 ? 1 : -1;
    std::string out =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
        AcceptKey(key) + "\r\n\r\n";
    if (seat < 0) {
      AppendFrame(out, 8, std::string("\x0f\xf9", 2));  // 4409
      queueSend(c, out);
      return false;
    }
    c.upgraded = true;
    (seat == 0 ? seats.first : seats.second) = c.fd;
    c.partner = seat == 0 ? seats.second : seats.first;
    if (Conn* p = At(c.partner)) p->partner = c.fd;
    AppendFrame(out, 1, "{\"joined\":\"" + c.room + "\",\"seat\":" + std::to_string(seat) + "}");
    queueSend(c, out);
  }
  size_t at = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(c.input.data());
  while (c.input.size() - at >= 6) {
    uint8_t opcode = bytes[at] & 0x0f;
    uint64_t length = bytes[at + 1] & 0x7f;
    size_t header = 2;
    if (length == 126) {
      length = (uint64_t{bytes[at + 2]} << 8) | bytes[at + 3];
      header = 4;
    } else if (length == 127) {
      if (c.input.size() - at < 10) break;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | bytes[at + 2 + static_cast<size_t>(i)];
      header = 10;
    }
    if (length > 1 << 20) return false;
    if (c.input.size() - at < header + 4 + length) break;
    uint8_t* mask = bytes + at + header;
    uint8_t* payload = mask + 4;
    for (uint64_t i = 0; i < length; ++i) payload[i] ^= mask[i & 3];
    std::string_view text(reinterpret_cast<char*>(payload), length);
    if (opcode == 1) {
      if (Conn* p = At(c.partner)) {
        std::string frame;
        AppendFrame(frame, 1, text);
        queueSend(*p, frame);
      }
    } else if (opcode == 9) {
      std::string frame;
      AppendFrame(frame, 10, text);
      queueSend(c, frame);
    } else if (opcode == 8) {
      return false;
    }
    at += header + 4 + length;
  }
  c.input.erase(0, at);
  return true;
}

int Listen(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 4096) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  socklen_t size = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  std::printf("truco-rooms listening on 127.0.0.1:%u (relay floor)\n", ntohs(address.sin_port));
  std::fflush(stdout);
  return fd;
}

Conn& Adopt(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (static_cast<size_t>(fd) >= conns.size()) conns.resize(static_cast<size_t>(fd) + 1024);
  conns[static_cast<size_t>(fd)] = std::make_unique<Conn>();
  conns[static_cast<size_t>(fd)]->fd = fd;
  return *conns[static_cast<size_t>(fd)];
}

// Step 1. epoll: level-triggered, one receive per readable socket, one send per frame.

int epollFd = -1;

void EpollSend(Conn& c, std::string_view bytes) {
  if (c.closed) return;
  if (c.output.empty()) {
    ssize_t sent = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno != EAGAIN) return closeConn(c);
      sent = 0;
    }
    if (static_cast<size_t>(sent) == bytes.size()) return;
    bytes.remove_prefix(static_cast<size_t>(sent));
    epoll_event event{EPOLLIN | EPOLLOUT, {.fd = c.fd}};
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &event);
  }
  c.output.append(bytes);
}

std::vector<int> closedFds;  // freed at the end of the loop turn

void EpollClose(Conn& c) {
  if (c.closed) return;
  c.closed = true;
  Leave(c);
  ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
  closedFds.push_back(c.fd);
}

void RunEpoll(int listenFd, long paceUs) {
  queueSend = EpollSend;
  closeConn = EpollClose;
  epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{EPOLLIN, {.fd = listenFd}};
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &event);
  std::vector<epoll_event> events(1024);
  static char buffer[64 * 1024];
  while (!stopRequested) {
    if (paceUs > 0) ::usleep(static_cast<useconds_t>(paceUs));
    int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()),
                         paceUs > 0 ? 0 : 1000);
    for (int i = 0; i < n; ++i) {
      int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == listenFd) {
        for (int client;
             (client = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          Adopt(client);
          epoll_event in{EPOLLIN, {.fd = client}};
          ::epoll_ctl(epollFd, EPOLL_CTL_ADD, client, &in);
        }
        continue;
      }
      Conn* c = At(fd);
      if (!c || c->closed) continue;
      if (events[static_cast<size_t>(i)].events & EPOLLOUT) {
        ssize_t sent = ::send(fd, c->output.data(), c->output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) c->output.erase(0, static_cast<size_t>(sent));
        if (c->output.empty()) {
          epoll_event in{EPOLLIN, {.fd = fd}};
          ::epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &in);
        }
      }
      if (events[static_cast<size_t>(i)].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got <= 0) {
          if (got < 0 && errno == EAGAIN) continue;
          EpollClose(*c);
          continue;
        }
        c->input.append(buffer, static_cast<size_t>(got));
        if (!Consume(*c)) EpollClose(*c);
      }
    }
    for (int fd : closedFds) {
      ::close(fd);
      conns[static_cast<size_t>(fd)].reset();
    }
    closedFds.clear();
  }
}

// Step 2. io_uring: multishot accept and receives, provided buffers, sends gathered per turn.

constexpr unsigned kBuffers = 4096;
constexpr unsigned kBufferBytes = 16 * 1024;
constexpr int kGroup = 1;
enum Kind : uint64_t { kAccept = 1, kRecv = 2, kSend = 3, kClose = 4 };

io_uring ring;
io_uring_buf_ring* bufferRing = nullptr;
char* bufferMemory = nullptr;
std::vector<int> pendingSends;  // fds with output and no send in flight

uint64_t Tag(Kind kind, int fd) {
  return (static_cast<uint64_t>(kind) << 32) | static_cast<uint32_t>(fd);
}

io_uring_sqe* Sqe() {
  io_uring_sqe* sqe = io_uring_get_sqe(&ring);
  if (!sqe) {
    io_uring_submit(&ring);
    sqe = io_uring_get_sqe(&ring);
  }
  return sqe;
}

void ArmRecv(int fd) {
  io_uring_sqe* sqe = Sqe();
  io_uring_prep_recv_multishot(sqe, fd, nullptr, 0, 0);
  sqe->flags |= IOSQE_BUFFER_SELECT;
  sqe->buf_group = kGroup;
  io_uring_sqe_set_data64(sqe, Tag(kRecv, fd));
}

void ArmAccept(int listenFd) {
  io_uring_sqe* sqe = Sqe();
  io_uring_prep_multishot_accept(sqe, listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  io_uring_sqe_set_data64(sqe, Tag(kAccept, listenFd));
}

void UringSend(Conn& c, std::string_view bytes) {
  if (c.closed) return;
  if (c.output.empty() && !c.sendInFlight) pendingSends.push_back(c.fd);
  c.output.append(bytes);
}

void UringClose(Conn& c) {
  if (c.closed) return;
  c.closed = true;
  Leave(c);
  // The receive ends when the socket closes; the Conn goes with the last completion.
  ::shutdown(c.fd, SHUT_RDWR);
}

bool directSends = false;  // --direct-sends: send(2) at the turn's end instead of a submission

void SubmitSends() {
  for (int fd : pendingSends) {
    Conn* c = At(fd);
    if (!c || c->closed || c->sendInFlight || c->output.empty()) continue;
    if (directSends) {
      ssize_t sent = ::send(fd, c->output.data(), c->output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) c->output.erase(0, static_cast<size_t>(sent));
      if (c->output.empty()) continue;
    }
    c->sending.swap(c->output);
    c->output.clear();
    c->sendInFlight = true;
    io_uring_sqe* sqe = Sqe();
    io_uring_prep_send(sqe, fd, c->sending.data(), c->sending.size(), MSG_NOSIGNAL);
    io_uring_sqe_set_data64(sqe, Tag(kSend, fd));
  }
  pendingSends.clear();
}

void Finish(Conn& c) {
  // Both the receive and the send have completed for good: the descriptor can go.
  int fd = c.fd;
  ::close(fd);
  conns[static_cast<size_t>(fd)].reset();
}

void RunUring(int listenFd, unsigned batch, long waitUs) {
  queueSend = UringSend;
  closeConn = UringClose;
  io_uring_params params{};
  params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN | IORING_SETUP_SUBMIT_ALL;
  params.flags |= IORING_SETUP_CQSIZE;
  params.cq_entries = 65536;
  if (int error = io_uring_queue_init_params(4096, &ring, &params); error < 0) {
    std::fprintf(stderr, "io_uring refused: %s\n", std::strerror(-error));
    std::exit(1);
  }
  size_t ringBytes = kBuffers * sizeof(io_uring_buf);
  bufferRing = static_cast<io_uring_buf_ring*>(
      ::mmap(nullptr, ringBytes, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0));
  io_uring_buf_reg reg{};
  reg.ring_addr = reinterpret_cast<uint64_t>(bufferRing);
  reg.ring_entries = kBuffers;
  reg.bgid = kGroup;
  if (int error = io_uring_register_buf_ring(&ring, &reg, 0); error < 0) {
    std::fprintf(stderr, "provided buffers refused: %s\n", std::strerror(-error));
    std::exit(1);
  }
  io_uring_buf_ring_init(bufferRing);
  bufferMemory = static_cast<char*>(std::malloc(size_t{kBuffers} * kBufferBytes));
  for (unsigned i = 0; i < kBuffers; ++i) {
    io_uring_buf_ring_add(bufferRing, bufferMemory + size_t{i} * kBufferBytes, kBufferBytes,
                          static_cast<unsigned short>(i), io_uring_buf_ring_mask(kBuffers),
                          static_cast<int>(i));
  }
  io_uring_buf_ring_advance(bufferRing, kBuffers);
  ArmAccept(listenFd);
  while (!stopRequested) {
    SubmitSends();
    // With a batch, the loop sleeps until that many completions are waiting or the wait is
    // over (the deferred task work wakes it only then), so one turn handles many frames.
    __kernel_timespec timeout{waitUs / 1000000, (waitUs % 1000000) * 1000};
    io_uring_cqe* first = nullptr;
    int error = io_uring_submit_and_wait_timeout(&ring, &first, batch, &timeout, nullptr);
    if (error < 0 && error != -ETIME && error != -EINTR) {
      std::fprintf(stderr, "io_uring wait: %s\n", std::strerror(-error));
      break;
    }
    unsigned head;
    unsigned seen = 0;
    int returned = 0;
    io_uring_cqe* cqe;
    io_uring_for_each_cqe(&ring, head, cqe) {
      ++seen;
      uint64_t data = io_uring_cqe_get_data64(cqe);
      auto kind = static_cast<Kind>(data >> 32);
      int fd = static_cast<int>(data & 0xffffffffu);
      bool more = cqe->flags & IORING_CQE_F_MORE;
      if (kind == kAccept) {
        if (cqe->res >= 0) {
          Adopt(cqe->res);
          ArmRecv(cqe->res);
        }
        if (!more) ArmAccept(listenFd);
        continue;
      }
      Conn* c = At(fd);
      if (!c) continue;
      if (kind == kRecv) {
        if (cqe->flags & IORING_CQE_F_BUFFER) {
          unsigned id = cqe->flags >> IORING_CQE_BUFFER_SHIFT;
          char* data_ = bufferMemory + size_t{id} * kBufferBytes;
          if (cqe->res > 0 && !c->closed) {
            c->input.append(data_, static_cast<size_t>(cqe->res));
            if (!Consume(*c)) UringClose(*c);
          }
          io_uring_buf_ring_add(bufferRing, data_, kBufferBytes, static_cast<unsigned short>(id),
                                io_uring_buf_ring_mask(kBuffers), returned++);
        }
        if (!more) {
          if (cqe->res == -ENOBUFS && !c->closed) {
            ArmRecv(fd);  // the buffers ran out for a moment: receive again
          } else {
            UringClose(*c);
            c->input.clear();
            if (!c->sendInFlight)
              Finish(*c);
            else
              c->partner = -2;  // the send's completion ends it
          }
        }
      } else if (kind == kSend) {
        c->sendInFlight = false;
        if (c->partner == -2) {
          Finish(*c);
          continue;
        }
        if (cqe->res < 0) {
          UringClose(*c);
          continue;
        }
        if (static_cast<size_t>(cqe->res) < c->sending.size()) {
          c->output.insert(0, c->sending, static_cast<size_t>(cqe->res));
        }
        c->sending.clear();
        if (!c->output.empty() && !c->closed) pendingSends.push_back(fd);
      }
    }
    io_uring_cq_advance(&ring, seen);
    if (returned > 0) io_uring_buf_ring_advance(bufferRing, returned);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, [](int) { stopRequested = 1; });
  std::signal(SIGINT, [](int) { stopRequested = 1; });
  bool uring = false;
  uint16_t port = 0;
  unsigned batch = 1;
  long waitUs = 1000000;
  long paceUs = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (flag == "--help") {
      std::printf(
          "truco-relay-floor [--uring [--batch N] [--wait-us T]] [--pace-us T]\n"
          "  [--listen 127.0.0.1:PORT]: the least relay bench server, to measure what the\n"
          "  kernel costs per frame. Other flags (truco-rooms') are ignored.\n");
      return 0;
    }
    if (flag == "--uring") uring = true;
    if (flag == "--direct-sends") directSends = true;
    if (flag == "--batch" && i + 1 < argc)
      batch = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    if (flag == "--wait-us" && i + 1 < argc) waitUs = std::max(1L, std::atol(argv[++i]));
    if (flag == "--pace-us" && i + 1 < argc) paceUs = std::max(0L, std::atol(argv[++i]));
    if (flag == "--listen" && i + 1 < argc) {
      std::string_view value = argv[++i];
      port = static_cast<uint16_t>(std::atoi(value.substr(value.rfind(':') + 1).data()));
    }
  }
  int listenFd = Listen(port);
  if (uring) {
    RunUring(listenFd, batch, waitUs);
  } else {
    RunEpoll(listenFd, paceUs);
  }
  return 0;
}
