// A TCP proxy on a loopback port that breaks the link on demand: it passes bytes through, holds
// them for a delay, swallows them while the sockets stay open (a half-open link: both ends
// believe they are connected and hear nothing; one end closing is swallowed too), or drops
// every connection at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace truco::runtime::net::testing {

// Relays TCP connections between clients and a target port on loopback, with one background thread
// doing all the socket work in a poll loop. Each accepted client is paired with its own connection
// to the target, and bytes read from one side wait in a queue until they are due and are then sent
// to the other. The test's thread never touches the links: it sets the mode under a mutex or
// raises an atomic flag, and a pipe wakes the loop where waiting would matter. The destructor
// stops and joins the thread before it closes the sockets.
class FaultProxy {
 public:
  // The mode is applied when bytes arrive. Chunks already queued keep their due time after a
  // change.
  enum class Mode { Pass, Delay, Swallow };

  explicit FaultProxy(uint16_t targetPort) : targetPort_(targetPort) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below, so tests
    // running side by side do not collide.
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Without a pipe the proxy still works: poll skips the negative descriptor, and the loop sees
    // its flags within its 50 ms timeout.
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    // Started last, in the body, because the flags, the mutex and the links are declared after
    // thread_ and must be initialized before Loop uses them. The socket is already listening, so
    // clients can connect as soon as the constructor returns.
    thread_ = std::thread([this] { Loop(); });
  }

  ~FaultProxy() {
    // The flag is set before the wake-up so that the woken loop sees it. Only after the join may
    // this thread touch links_.
    stop_ = true;
    Wake();
    thread_.join();
    for (Link& link : links_) CloseLink(link, false);
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
  }

  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  uint16_t port() const { return port_; }
  std::string Address() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/v1"; }

  void SetMode(Mode mode, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
    delay_ = delay;
  }

  // Resets every connection now (both ends see the link fail).
  void DropAll() {
    // Only leaves a request, since the links belong to the proxy's thread. The connections may
    // still be open for a moment after this returns.
    dropRequested_ = true;
    Wake();
  }

  // Counts clients whose connection to the target succeeded, and does not go down when links
  // close.
  size_t ConnectionsSeen() const { return connectionsSeen_; }

 private:
  struct Chunk {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  // A descriptor of -1 is a closed side. A link with both sides closed is removed by the loop.
  struct Link {
    int client = -1;
    int server = -1;
    std::deque<Chunk> toServer;
    std::deque<Chunk> toClient;
  };

  void Wake() {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wake_[1], &byte, 1);
  }

  static void CloseLink(Link& link, bool reset) {
    for (int fd : {link.client, link.server}) {
      if (fd < 0) continue;
      if (reset) {
        // Lingering for zero seconds makes close send a reset and discard unsent data, instead of
        // ending the stream in order.
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      close(fd);
    }
    link.client = link.server = -1;
  }

  void Accept() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(targetPort_);
    // With nothing listening at the target, the client is accepted and closed at once, and is not
    // counted.
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      close(server);
      return;
    }
    ++connectionsSeen_;
    links_.push_back({client, server, {}, {}});
  }

  // Reads what is waiting on `from` into `queue` (or swallows it); false at the end of the
  // stream or on an error.
  bool Read(int from, std::deque<Chunk>& queue) {
    char buffer[65536];
    const ssize_t count = recv(from, buffer, sizeof buffer, 0);
    if (count <= 0) return false;
    Mode mode;
    std::chrono::milliseconds delay;
    {
      // Mode and delay are copied under one lock, so a chunk never gets the new mode with the old
      // delay.
      std::lock_guard lock(mutex_);
      mode = mode_;
      delay = delay_;
    }
    // The bytes are read before being thrown away, so the sender's buffers do not fill up and its
    // writes go on succeeding.
    if (mode == Mode::Swallow) return true;
    const auto due = std::chrono::steady_clock::now() +
                     (mode == Mode::Delay ? delay : std::chrono::milliseconds(0));
    queue.push_back({due, std::string(buffer, static_cast<size_t>(count))});
    return true;
  }

  static bool Flush(int to, std::deque<Chunk>& queue) {
    const auto now = std::chrono::steady_clock::now();
    // Stops at the first chunk that is not due, which keeps the byte order. If a chunk due at 200
    // ms is followed by one due at 50 ms after a switch to Pass, the second waits for the first.
    while (!queue.empty() && queue.front().due <= now) {
      const std::string& bytes = queue.front().bytes;
      size_t sent = 0;
      while (sent < bytes.size()) {
        // Send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the test program.
        const ssize_t count = send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return false;
        sent += static_cast<size_t>(count);
      }
      queue.pop_front();
    }
    return true;
  }

  bool Swallowing() {
    std::lock_guard lock(mutex_);
    return mode_ == Mode::Swallow;
  }

  void Loop() {
    while (!stop_) {
      // Reads and clears the flag in one step, so a request arriving during the drop is kept for
      // the next round.
      if (dropRequested_.exchange(false)) {
        for (Link& link : links_) CloseLink(link, true);
        links_.clear();
      }
      const bool swallowing = Swallowing();
      // A link one side of which ended while swallowing ends for good once bytes flow again.
      if (!swallowing) {
        for (Link& link : links_) {
          if (link.client < 0 || link.server < 0) CloseLink(link, false);
        }
      }
      // Must come before the entries are built: link i is matched to entries 2 + 2i and 3 + 2i by
      // position.
      std::erase_if(links_, [](const Link& link) { return link.client < 0 && link.server < 0; });
      // pollfd entries with a negative descriptor are skipped by poll.
      std::vector<pollfd> entries{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      for (const Link& link : links_) {
        entries.push_back({link.client, POLLIN, 0});
        entries.push_back({link.server, POLLIN, 0});
      }
      // The longest wait, which bounds how late a mode change is noticed, as SetMode does not wake
      // the loop. A chunk due in 20 ms shortens it to 20, an overdue one to 0.
      int timeout = 50;
      const auto now = std::chrono::steady_clock::now();
      for (const Link& link : links_) {
        for (const auto* queue : {&link.toServer, &link.toClient}) {
          if (queue->empty()) continue;
          const auto wait =
              std::chrono::duration_cast<std::chrono::milliseconds>(queue->front().due - now);
          timeout = std::min(timeout, std::max(0, static_cast<int>(wait.count())));
        }
      }
      poll(entries.data(), entries.size(), timeout);
      if (entries[1].revents & POLLIN) {
        char drain[64];
        [[maybe_unused]] ssize_t ignored = read(wake_[0], drain, sizeof drain);
      }
      // Taken before Accept, which may add a link that has no poll entries. With two links there
      // are six entries, and a third link would read past them.
      const size_t polled = links_.size();
      if (entries[0].revents & POLLIN) Accept();
      for (size_t i = 0; i < polled; ++i) {
        Link& link = links_[i];
        bool alive = true;
        for (auto [fd, queue, entry] : {std::tuple{&link.client, &link.toServer, 2 + 2 * i},
                                        std::tuple{&link.server, &link.toClient, 3 + 2 * i}}) {
          // Hang-ups and errors also go to Read, where recv reports the end of the stream.
          if (!alive || *fd < 0 || !(entries[entry].revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
          }
          if (Read(*fd, *queue)) continue;
          if (swallowing) {
            // The end of one side is lost on a half-open path too: the other side hears nothing.
            close(*fd);
            *fd = -1;
          } else {
            alive = false;
          }
        }
        // Sending needs both sides open, so a link half closed while swallowing keeps its queues
        // untouched.
        if (alive && link.client >= 0 && link.server >= 0) {
          alive = Flush(link.server, link.toServer) && Flush(link.client, link.toClient);
        }
        if (!alive) CloseLink(link, false);
      }
    }
  }

  uint16_t targetPort_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> dropRequested_{false};
  std::atomic<size_t> connectionsSeen_{0};
  // Guards mode_ and delay_ only.
  std::mutex mutex_;
  Mode mode_ = Mode::Pass;
  std::chrono::milliseconds delay_{0};
  std::vector<Link> links_;  // the proxy's thread only
};

}  // namespace truco::runtime::net::testing
