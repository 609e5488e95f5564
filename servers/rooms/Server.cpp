// Contents: 1 metrics and shared state · 2 room handles (a Room on its strand, its timer) ·
// 3 Connection (one WebSocket framed on its socket, gathered writes, a bounded queue) · 4 the rooms
// protocol session · 5 the relay bench session · 6 HTTP (upgrade, /healthz, /metrics) and the
// listener · 7 Server.
//
// Threads: one io_context per thread, each run by one thread (an implicit strand). A session and
// a room live on the io_context they were made on; a room's Room object is only touched there.
// Work crosses threads by posting, so the relay path takes no lock. The directory is locked only
// to create, find and admit rooms.
#include <utility>  // before Asio (std::exchange)

#include "servers/rooms/Server.h"

#include <liburing.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "servers/rooms/Directory.h"
#include "servers/rooms/Protocol.h"
#include "servers/rooms/RedisDirectory.h"
#include "servers/rooms/Room.h"
#include "servers/rooms/WebSocketFrames.h"

namespace truco::rooms {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Executor = net::any_io_executor;

// Step 1. Metrics and the state every session shares.

struct Metrics {
  std::atomic<int64_t> sessions{0};
  std::atomic<int64_t> players{0};
  std::atomic<int64_t> framesIn{0};
  std::atomic<int64_t> framesOut{0};
  std::atomic<int64_t> dropsTooLarge{0};
  std::atomic<int64_t> dropsRateLimited{0};
  std::atomic<int64_t> dropsBadFrame{0};
  std::atomic<int64_t> dropsSlowReader{0};
  std::atomic<int64_t> dropsTimeout{0};
  std::atomic<int64_t> ringThreads{0};  // I/O threads whose sessions wait through io_uring
};

class Connection;

struct Shared {
  ServerConfig config;
  Metrics metrics;
  std::unique_ptr<Directory> directory;
  std::string nodeUrl;
  std::atomic<bool> stopping{false};

  // Every open connection, for the shutdown broadcast (touched on open and close only).
  std::mutex connectionsMutex;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;

  // Relay bench seats: room name -> the two seats (touched on join and leave only).
  std::mutex benchMutex;
  std::unordered_map<std::string, std::array<std::weak_ptr<Connection>, 2>> benchRooms;
};

// Step 2. Room handles.

struct RoomHandle {
  RoomHandle(Executor executorIn, std::string name, RoomSettings settings, DirectoryHooks& hooks)
      : executor(executorIn),
        room(std::move(name), std::move(settings), hooks),
        timer(executorIn) {}
  Executor executor;
  Room room;
  net::steady_timer timer;
  std::optional<Clock::time_point> armedFor;
};

void Reschedule(const std::shared_ptr<RoomHandle>& handle);

// Runs `work(room)` on the room's thread, then re-arms its lifetime timer.
template <typename Work>
void RunInRoom(const std::shared_ptr<RoomHandle>& handle, Work&& work) {
  net::dispatch(handle->executor, [handle, work = std::forward<Work>(work)]() mutable {
    work(handle->room);
    Reschedule(handle);
  });
}

void Reschedule(const std::shared_ptr<RoomHandle>& handle) {
  auto next = handle->room.Gone() ? std::nullopt : handle->room.NextDeadline();
  if (next == handle->armedFor) return;
  handle->armedFor = next;
  if (!next) {
    handle->timer.cancel();
    return;
  }
  handle->timer.expires_at(*next);
  std::weak_ptr<RoomHandle> weak = handle;
  handle->timer.async_wait([weak](beast::error_code error) {
    if (error) return;
    auto strong = weak.lock();
    if (!strong) return;
    strong->armedFor.reset();
    strong->room.Expire(Clock::now());
    Reschedule(strong);
  });
}

// Step 2b. The io_uring loop of one thread.
//
// With io_uring a session's socket leaves Asio's epoll set: a multishot poll in the thread's ring
// says when it is readable, and the session receives with one recv(2). The ring runs the thread:
// each turn runs Asio's ready handlers (ctx.poll(), which also asks Asio's epoll without waiting),
// then waits in the ring, where a multishot poll on Asio's own epoll descriptor stands for the
// listener, HTTP, timers and signals. Completions are deferred task work: nothing wakes the thread
// per frame, and one io_uring_enter gathers every completion waiting. With a batch time, a busy
// turn is followed by a wait for many completions or that time, so more frames share a turn and
// the clients' threads are woken in tighter bursts.
// Only with one I/O thread: a post from another thread does not interrupt the ring's wait (Asio
// interrupts only its own); the one such post, Server::Stop's, wakes the ring itself.

class RingWatcher {
 public:
  virtual ~RingWatcher() = default;
  // A poll of this watcher completed: `writable` tells which, `result` is the poll's mask or a
  // negative errno, `more` whether the (multishot) poll stays armed.
  virtual void OnRing(bool writable, int result, bool more) = 0;
};

class Ring {
 public:
  // A ring for this thread, which also watches Asio's epoll descriptor `asioEpoll` (-1: none, for
  // a trial), or nullptr with `why` set when the kernel refuses io_uring (seccomp in containers,
  // io_uring_disabled, a kernel without deferred task work).
  static std::unique_ptr<Ring> Open(int asioEpoll, std::chrono::microseconds batch,
                                    std::string& why) {
    auto ring = std::unique_ptr<Ring>(new Ring(asioEpoll, batch));
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN |
                   IORING_SETUP_SUBMIT_ALL | IORING_SETUP_CQSIZE;
    params.cq_entries = 16384;
    if (int error = io_uring_queue_init_params(1024, &ring->ring_, &params); error < 0) {
      why = std::string("io_uring refused: ") + std::strerror(-error);
      return nullptr;
    }
    ring->open_ = true;
    if (!(params.features & IORING_FEAT_NODROP)) {
      why = "io_uring: this kernel may drop completions";
      return nullptr;
    }
    ring->wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ring->wakeFd_ < 0) {
      why = "io_uring: no eventfd";
      return nullptr;
    }
    ring->ArmWake();
    if (asioEpoll >= 0) ring->ArmAsio();
    return ring;
  }

  ~Ring() {
    watchers_.clear();
    if (open_) io_uring_queue_exit(&ring_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }

  // From any thread: ends the ring's wait, so that a handler posted from outside runs now (Asio
  // interrupts only its own wait).
  void Wake() {
    uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
  }

  // Runs `context` until it is stopped.
  void Run(net::io_context& context) {
    bool busy = false;
    while (!context.stopped()) {
      // A bounded share of Asio's handlers per turn: a stream of new connections must not keep
      // the sessions' completions waiting.
      size_t ran = 0;
      while (ran < kHandlersPerTurn && context.poll_one() > 0) ++ran;
      if (context.stopped()) break;
      int error;
      if (ran == kHandlersPerTurn) {
        error = io_uring_submit_and_get_events(&ring_);  // Asio has more: do not wait
      } else {
        const unsigned want = busy ? kBatchCompletions : 1;
        const auto wait = busy ? batch_ : kIdleWait;
        __kernel_timespec timeout{};
        timeout.tv_sec = wait.count() / 1000000;
        timeout.tv_nsec = (wait.count() % 1000000) * 1000;
        io_uring_cqe* first = nullptr;
        error = io_uring_submit_and_wait_timeout(&ring_, &first, want, &timeout, nullptr);
      }
      if (error < 0 && error != -ETIME && error != -EINTR && error != -EBUSY) {
        std::cerr << "truco-rooms: io_uring wait: " << std::strerror(-error) << "\n";
      }
      const size_t handled = Complete();
      busy = batch_.count() > 0 && handled >= kBusyTurn;
    }
  }

  // Starts telling `watcher` each time `fd` becomes readable, until Forget(key). Returns the key.
  uint64_t WatchReadable(int fd, std::shared_ptr<RingWatcher> watcher) {
    uint64_t key = nextKey_;
    nextKey_ += 4;
    watchers_[key].watcher = std::move(watcher);
    ArmReadable(key, fd);
    return key;
  }
  // Arms the readable poll again after it ended (a completion without `more`).
  void ArmReadable(uint64_t key, int fd) {
    watchers_[key].armed = true;
    io_uring_sqe* sqe = Sqe();
    io_uring_prep_poll_multishot(sqe, fd, POLLIN | POLLRDHUP);
    io_uring_sqe_set_data64(sqe, key);
  }
  // Tells the watcher of `key` once when `fd` can take more bytes.
  void WatchWritableOnce(uint64_t key, int fd) {
    io_uring_sqe* sqe = Sqe();
    io_uring_prep_poll_add(sqe, fd, POLLOUT);
    io_uring_sqe_set_data64(sqe, key | kWritable);
  }
  // Ends the polls of `key`; the watcher is let go when they have completed. Submitted at once:
  // the caller closes the descriptor next.
  void Forget(uint64_t key) {
    auto it = watchers_.find(key);
    if (it == watchers_.end()) return;
    if (!it->second.armed) {
      // No readable poll left to end: a write poll still pending finds no watcher later.
      watchers_.erase(it);
    } else {
      it->second.forgotten = true;
    }
    io_uring_sqe* sqe = Sqe();
    io_uring_prep_cancel64(sqe, key, 0);
    io_uring_sqe_set_data64(sqe, kCancel);
    sqe = Sqe();
    io_uring_prep_cancel64(sqe, key | kWritable, 0);
    io_uring_sqe_set_data64(sqe, kCancel);
    io_uring_submit(&ring_);
  }

 private:
  // user_data: a watcher's key (a multiple of 4), plus kWritable for its write poll; or one of
  // these two.
  static constexpr uint64_t kWritable = 1;
  static constexpr uint64_t kCancel = 2;
  static constexpr uint64_t kAsio = 6;
  static constexpr uint64_t kWake = 10;
  // A turn with this many completions is busy: the next waits for kBatchCompletions or the batch
  // time.
  static constexpr size_t kBusyTurn = 8;
  static constexpr unsigned kBatchCompletions = 64;
  // Asio handlers run per turn at most.
  static constexpr size_t kHandlersPerTurn = 16;
  // The longest wait when nothing comes: every source of work wakes the ring, this is a safety net.
  static constexpr std::chrono::microseconds kIdleWait{10000000};

  Ring(int asioEpoll, std::chrono::microseconds batch) : asioEpoll_(asioEpoll), batch_(batch) {}

  io_uring_sqe* Sqe() {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    while (!sqe) {
      io_uring_submit(&ring_);
      sqe = io_uring_get_sqe(&ring_);
    }
    return sqe;
  }

  void ArmWake() {
    io_uring_sqe* sqe = Sqe();
    io_uring_prep_poll_multishot(sqe, wakeFd_, POLLIN);
    io_uring_sqe_set_data64(sqe, kWake);
  }

  void ArmAsio() {
    io_uring_sqe* sqe = Sqe();
    io_uring_prep_poll_multishot(sqe, asioEpoll_, POLLIN);
    io_uring_sqe_set_data64(sqe, kAsio);
  }

  // Hands every waiting completion to its watcher; returns how many there were.
  size_t Complete() {
    size_t handled = 0;
    for (;;) {
      completions_.clear();
      unsigned head;
      io_uring_cqe* cqe;
      io_uring_for_each_cqe(&ring_, head, cqe) {
        completions_.push_back({cqe->user_data, cqe->res, cqe->flags});
      }
      io_uring_cq_advance(&ring_, static_cast<unsigned>(completions_.size()));
      if (completions_.empty()) return handled;
      handled += completions_.size();
      for (const auto& done : completions_) Dispatch(done);
    }
  }

  struct Completion {
    uint64_t data;
    int result;
    unsigned flags;
  };

  void Dispatch(const Completion& done) {
    if (done.data == kCancel) return;
    if (done.data == kWake) {
      uint64_t count;
      while (::read(wakeFd_, &count, sizeof(count)) < 0 && errno == EINTR) {
      }
      if (!(done.flags & IORING_CQE_F_MORE)) ArmWake();
      return;
    }
    if (done.data == kAsio) {
      // Asio's descriptors are ready: the next turn's poll() serves them.
      if (!(done.flags & IORING_CQE_F_MORE)) ArmAsio();
      return;
    }
    const bool writable = done.data & kWritable;
    const uint64_t key = done.data & ~kWritable;
    auto it = watchers_.find(key);
    if (it == watchers_.end()) return;
    const bool more = writable ? false : (done.flags & IORING_CQE_F_MORE) != 0;
    Entry& entry = it->second;
    if (!writable && !more) entry.armed = false;
    if (entry.forgotten) {
      // The watcher goes once its readable poll has ended.
      if (!entry.armed) watchers_.erase(it);
      return;
    }
    auto watcher = entry.watcher;  // the call may forget the key
    watcher->OnRing(writable, done.result, more);
  }

  io_uring ring_{};
  bool open_ = false;
  int wakeFd_ = -1;
  int asioEpoll_;
  std::chrono::microseconds batch_;
  uint64_t nextKey_ = 4;
  struct Entry {
    std::shared_ptr<RingWatcher> watcher;
    bool armed = false;      // its readable poll is in the kernel
    bool forgotten = false;  // it goes when that poll ends
  };
  std::unordered_map<uint64_t, Entry> watchers_;
  std::vector<Completion> completions_;
};

// The ring of the thread running this code (nullptr: the thread uses epoll).
thread_local Ring* threadRing = nullptr;

// Step 3. Connection: one WebSocket on its TCP socket, framed here
// (servers/rooms/WebSocketFrames.h).
//
// Reading: the session waits for the socket to be readable, then receives into its thread's
// buffer and reads every whole frame in it; only a frame cut at the end of a receive is copied
// into the session (`partial_`). An idle session holds no read buffer.
// Writing: frames are queued (bounded) and sent by one gathered sendmsg per turn of the event
// loop, so everything queued for a client while other sessions' frames were handled goes out in
// one system call. Control frames (pong, close) go through the same queue, so they never cut into
// a data frame. At most one wait for writability is in flight.

// The receive buffer of the thread running the session's io_context.
std::array<char, 64 * 1024>& ThreadReadBuffer() {
  thread_local std::array<char, 64 * 1024> buffer;
  return buffer;
}

class Connection : public Peer,
                   public RingWatcher,
                   public std::enable_shared_from_this<Connection> {
 public:
  Connection(Shared& shared, tcp::socket&& socket)
      : shared_(shared),
        socket_(std::move(socket)),
        reader_(shared.config.limits.maxFrameBytes),
        timer_(socket_.get_executor()) {}

  // The thread's ring says the socket is readable (or writable again).
  void OnRing(bool writable, int result, bool more) override {
    if (ended_) return;
    if (result < 0) return Gone();  // the poll failed: the socket is unusable
    if (writable) {
      writeWaiting_ = false;
      return Flush();
    }
    if (!more) ring_->ArmReadable(ringKey_, fd_);
    // The poll's mask shows a shut side that came with the bytes: no later wakeup will say so.
    if (result & (POLLRDHUP | POLLHUP | POLLERR)) peerShut_ = true;
    OnReadable();
  }

  // Answers the client's upgrade request (already checked) with `acceptKey`, then serves the
  // session. `early` holds whatever the client sent after its request.
  void Accept(const std::string& acceptKey, std::string early) {
    partial_ = std::move(early);
    Push(MakeFrame("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                   acceptKey + "\r\n\r\n"),
         std::nullopt);
    net::post(executor(), [self = shared_from_this()] { self->Opened(); });
  }

  // Peer: frames for this client, from any thread.
  void Deliver(Frame frame) override {
    net::dispatch(executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      self->Enqueue(std::move(frame));
    });
  }
  void JoinFinished(int) override {}
  void EndSession(std::string cause, std::string detail) override {
    net::dispatch(executor(), [self = shared_from_this(), cause = std::move(cause),
                               detail = std::move(detail)]() {
      self->End(cause, detail, ws::kPolicyViolation);
    });
  }

  // Ends the session: the `disconnected` frame, then the close with `code`.
  void End(std::string_view cause, std::string_view detail, uint16_t code, bool sendCause = true) {
    if (closing_ || ended_) return;
    if (sendCause) Enqueue(MakeFrame(DisconnectedJson(cause, detail)));
    BeginClose(ws::ClosePayload(code));
  }

  void ShutdownByServer() {
    net::dispatch(executor(), [self = shared_from_this()]() {
      self->End("ServerShutdown", "server is shutting down", ws::kGoingAway);
    });
  }

 protected:
  virtual void OnOpen() = 0;
  virtual void OnText(std::string text) = 0;
  // A binary message; the rooms protocol answers it as a bad frame.
  virtual void OnBinary() { OnText(std::string()); }
  virtual void OnGone() = 0;
  // The server has decided to end the session; the close handshake may still take a while.
  virtual void OnEnding() {}
  // Whether a silent client is dropped (the relay bench mode keeps silent seats).
  virtual bool WatchesSilence() const { return true; }
  // The greeting deadline (see SetGreetingDeadline) passed.
  virtual void OnGreetingMissed() {}

  // A time by which the client must have greeted (nullopt: no such deadline, or it did).
  void SetGreetingDeadline(std::optional<Clock::time_point> deadline) {
    greetBy_ = deadline;
    ArmTimer();
  }

  // Queues one text frame for the client; a client whose queue is full is dropped.
  void Enqueue(Frame frame) { Enqueue(std::move(frame), ws::Opcode::Text); }

  Executor executor() { return socket_.get_executor(); }

  Shared& shared_;
  bool ended_ = false;
  bool closing_ = false;

 private:
  // One queued frame: its header (none for the handshake answer) and its shared payload.
  struct Outgoing {
    Frame payload;
    ws::FrameHeader header;
  };

  void Enqueue(Frame frame, ws::Opcode opcode) {
    if (ended_ || closing_ || dropping_) return;
    const auto& limits = shared_.config.limits;
    if (queue_.size() - queueHead_ >= limits.sendQueueFrames ||
        queuedBytes_ + frame->size() > limits.sendQueueBytes) {
      // The client does not read: drop it rather than buffer without end. Not at once: this
      // may run inside a room handing a frame to its players, and leaving the room from here
      // would change the list the room is going through.
      shared_.metrics.dropsSlowReader.fetch_add(1, std::memory_order_relaxed);
      dropping_ = true;
      net::post(executor(), [self = shared_from_this()] { self->Abort(); });
      return;
    }
    Push(std::move(frame), opcode);
  }

  void Push(Frame frame, std::optional<ws::Opcode> opcode) {
    Outgoing entry;
    if (opcode) entry.header = ws::MakeHeader(*opcode, frame->size());
    queuedBytes_ += frame->size();
    entry.payload = std::move(frame);
    queue_.push_back(std::move(entry));
    if (flushPosted_ || writeWaiting_) return;
    // Sent after the handler that queued it: whatever else is queued meanwhile joins the write.
    flushPosted_ = true;
    net::post(executor(), [self = shared_from_this()] {
      self->flushPosted_ = false;
      self->Flush();
    });
  }

  // Queues the close frame and stops taking frames; once it is written the sending side is shut
  // and the session ends when the client closes its side (or after 2 s).
  void BeginClose(std::string closePayload) {
    if (closing_ || ended_) return;
    closing_ = true;
    OnEnding();
    Push(MakeFrame(std::move(closePayload)), ws::Opcode::Close);
    closeBy_ = Clock::now() + std::chrono::seconds(2);
    ArmTimer();
  }

  void Opened() {
    if (ended_) return;
    shared_.metrics.sessions.fetch_add(1, std::memory_order_relaxed);
    counted_ = true;
    {
      std::lock_guard lock(shared_.connectionsMutex);
      shared_.connections[this] = weak_from_this();
    }
    if (shared_.stopping.load()) {
      End("ServerShutdown", "server is shutting down", ws::kGoingAway);
      return;
    }
    lastHeard_ = Clock::now();
    OnOpen();
    ArmTimer();
    if (ended_) return;
    // Bytes that came with the upgrade request are read before anything else.
    if (!partial_.empty()) {
      std::string early = std::move(partial_);
      partial_.clear();
      Consume(early.data(), early.size());
      if (ended_) return;
    }
    if (threadRing && !writeWaiting_) UseRing(*threadRing);
    OnReadable();
  }

  // Moves the socket from Asio's epoll set to the thread's ring.
  void UseRing(Ring& ring) {
    beast::error_code error;
    int fd = socket_.release(error);
    if (error) return;
    fd_ = fd;
    ring_ = &ring;
    ringKey_ = ring.WatchReadable(fd_, shared_from_this());
  }

  int Fd() { return ring_ ? fd_ : socket_.native_handle(); }

  void Heard() { lastHeard_ = Clock::now(); }

  // One timer per session serves its three deadlines: the close handshake's, the greeting's
  // and the silence's. It is re-armed only when a deadline earlier than the armed one appears;
  // when it fires it checks them all and arms for the next.
  Clock::time_point NextDeadline() const {
    if (closing_) return closeBy_;
    auto next = greetBy_.value_or(Clock::time_point::max());
    if (WatchesSilence()) next = std::min(next, lastHeard_ + shared_.config.limits.silence);
    return next;
  }

  void ArmTimer() {
    if (ended_) return;
    auto next = NextDeadline();
    if (next == Clock::time_point::max() || (timerArmed_ && armedFor_ <= next)) return;
    timerArmed_ = true;
    armedFor_ = next;
    timer_.expires_at(next);
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error) return;  // re-armed or ended
      self->timerArmed_ = false;
      self->OnTimer();
    });
  }

  void OnTimer() {
    if (ended_) return;
    auto now = Clock::now();
    if (closing_) {
      if (now >= closeBy_) return Abort();
    } else if (greetBy_ && now >= *greetBy_) {
      greetBy_.reset();
      OnGreetingMissed();
    } else if (WatchesSilence() && now - lastHeard_ >= shared_.config.limits.silence) {
      shared_.metrics.dropsTimeout.fetch_add(1, std::memory_order_relaxed);
      End("Timeout", "nothing heard from the client in time", 4408);
    }
    ArmTimer();
  }

  // Waits for bytes by peeking at one: unlike a plain wait, a peek is tried at once and needs no
  // change of the reactor's registration, so bytes that came meanwhile are never missed.
  void WaitReadable() {
    socket_.async_receive(net::buffer(&peekByte_, 1), tcp::socket::message_peek,
                          [self = shared_from_this()](beast::error_code error, size_t) {
                            if (self->ended_ || error == net::error::operation_aborted) return;
                            self->OnReadable();  // also on an error: the receive reports it
                          });
  }

  // One receive per turn, then the wait again: when more is waiting the peek completes at once,
  // but after the other sessions' turns, so a client that sends without pause cannot hold the
  // thread.
  // With the ring, the poll stays armed and says when more bytes come; a receive that filled the
  // buffer may have left some, and a client that shut its side has its end of file to read: both
  // are read on a later turn.
  void OnReadable() {
    if (ended_) return;
    auto& buffer = ThreadReadBuffer();
    ssize_t got;
    do {
      got = ::recv(Fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ring_ ? void() : WaitReadable();
      return Gone();
    }
    if (got == 0) return Gone();  // the client closed its side
    Heard();
    if (!closing_) Consume(buffer.data(), static_cast<size_t>(got));
    if (ended_) return;
    if (!ring_) return WaitReadable();
    if (static_cast<size_t>(got) == buffer.size() || peerShut_) {
      net::post(executor(), [self = shared_from_this()] { self->OnReadable(); });
    }
  }

  // Reads the whole frames of `data` (the thread's buffer, or bytes saved from before) and keeps
  // an unfinished one for the next receive.
  void Consume(char* data, size_t size) {
    if (!partial_.empty()) {
      partial_.append(data, size);
      data = partial_.data();
      size = partial_.size();
    }
    size_t offset = 0;
    while (offset < size && !closing_ && !ended_) {
      ws::FrameEvent event;
      size_t used = reader_.Next(data + offset, size - offset, event);
      if (event.kind == ws::FrameEvent::Kind::NeedMore) break;
      if (event.kind == ws::FrameEvent::Kind::Fail) {
        if (event.closeCode == ws::kMessageTooBig) {
          shared_.metrics.dropsTooLarge.fetch_add(1, std::memory_order_relaxed);
        }
        BeginClose(ws::ClosePayload(event.closeCode, event.detail));
        break;
      }
      offset += used;
      Handle(event);
    }
    if (closing_ || ended_) {
      std::string().swap(partial_);
    } else if (data == partial_.data()) {
      partial_.erase(0, offset);
      if (partial_.empty()) std::string().swap(partial_);
    } else if (offset < size) {
      partial_.assign(data + offset, size - offset);
    }
  }

  void Handle(const ws::FrameEvent& event) {
    using Kind = ws::FrameEvent::Kind;
    switch (event.kind) {
      case Kind::Message:
        shared_.metrics.framesIn.fetch_add(1, std::memory_order_relaxed);
        if (event.text) {
          OnText(std::string(event.payload));  // an empty text is a BadFrame for the protocol
        } else {
          OnBinary();
        }
        break;
      case Kind::Ping:
        Enqueue(MakeFrame(std::string(event.payload)), ws::Opcode::Pong);
        break;
      case Kind::Close:
        // The client closes: answer with its code and end.
        BeginClose(event.closeCode == ws::kNoStatus ? std::string()
                                                    : ws::ClosePayload(event.closeCode));
        break;
      default:
        break;
    }
  }

  // Sends what is queued, in gathered writes, until it is all sent or the socket is full.
  void Flush() {
    if (ended_) return;
    constexpr size_t kMaxPieces = 128;
    while (queueHead_ < queue_.size()) {
      std::array<iovec, kMaxPieces> pieces;
      size_t count = 0;
      size_t offered = 0;
      size_t skip = sentOfHead_;  // bytes of the first frame already sent
      for (size_t i = queueHead_; i < queue_.size() && count + 2 <= kMaxPieces; ++i) {
        const auto& entry = queue_[i];
        const size_t headerBytes = entry.header.size;
        const auto& payload = *entry.payload;
        if (skip < headerBytes) {
          pieces[count++] = {const_cast<uint8_t*>(entry.header.bytes.data()) + skip,
                             headerBytes - skip};
          offered += headerBytes - skip;
          skip = 0;
        } else {
          skip -= headerBytes;
        }
        if (skip < payload.size()) {
          pieces[count++] = {const_cast<char*>(payload.data()) + skip, payload.size() - skip};
          offered += payload.size() - skip;
        }
        skip = 0;
      }
      msghdr message{};
      message.msg_iov = pieces.data();
      message.msg_iovlen = count;
      ssize_t sent = ::sendmsg(Fd(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return WaitWritable();
        return Gone();
      }
      Advance(static_cast<size_t>(sent));
      if (static_cast<size_t>(sent) < offered) return WaitWritable();
    }
    queue_.clear();
    queueHead_ = 0;
    if (queue_.capacity() > 64) std::vector<Outgoing>().swap(queue_);
    if (closing_ && !sendShut_) {
      // The close frame is out: nothing more will be sent.
      sendShut_ = true;
      if (ring_) {
        ::shutdown(fd_, SHUT_WR);
      } else {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
      }
    }
  }

  // Drops the first `sent` bytes of the queue.
  void Advance(size_t sent) {
    int64_t frames = 0;
    while (sent > 0) {
      auto& entry = queue_[queueHead_];
      const size_t total = entry.header.size + entry.payload->size();
      const size_t left = total - sentOfHead_;
      if (sent < left) {
        sentOfHead_ += sent;
        break;
      }
      sent -= left;
      queuedBytes_ -= entry.payload->size();
      if (entry.header.size > 0) ++frames;
      entry.payload.reset();
      ++queueHead_;
      sentOfHead_ = 0;
    }
    shared_.metrics.framesOut.fetch_add(frames, std::memory_order_relaxed);
    // A queue that never empties is compacted now and then.
    if (queueHead_ >= 64 && queueHead_ * 2 >= queue_.size()) {
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_));
      queueHead_ = 0;
    }
  }

  void WaitWritable() {
    writeWaiting_ = true;
    if (ring_) return ring_->WatchWritableOnce(ringKey_, fd_);
    socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code e) {
      self->writeWaiting_ = false;
      if (e || self->ended_) return;
      self->Flush();
    });
  }

  void Abort() { Gone(); }

  // The connection is over, whatever the reason: tell the owner once.
  void Gone() {
    if (ended_) return;
    ended_ = true;
    if (ring_) {
      // The polls are cancelled by key, so the descriptor's number may be reused at once.
      ::shutdown(fd_, SHUT_RDWR);
      ring_->Forget(ringKey_);
      ::close(fd_);
      fd_ = -1;
    } else {
      beast::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_both, ignored);
      socket_.close(ignored);
    }
    timer_.cancel();
    queue_.clear();
    queueHead_ = 0;
    sentOfHead_ = 0;
    queuedBytes_ = 0;
    if (counted_) {
      shared_.metrics.sessions.fetch_sub(1, std::memory_order_relaxed);
      std::lock_guard lock(shared_.connectionsMutex);
      shared_.connections.erase(this);
    }
    OnGone();
  }

  tcp::socket socket_;
  // With the thread's ring: the socket's descriptor (released from socket_) and its key there.
  Ring* ring_ = nullptr;
  int fd_ = -1;
  uint64_t ringKey_ = 0;
  bool peerShut_ = false;  // the ring's poll saw the client shut its side
  ws::FrameReader reader_;
  std::string partial_;  // the start of a frame that the last receive cut
  char peekByte_ = 0;
  // The send queue: frames from queueHead_ on are still to send, sentOfHead_ bytes of the first
  // of them already sent. A vector rather than a deque, which would hold a block of its own even
  // while empty (idle sessions are most sessions).
  std::vector<Outgoing> queue_;
  size_t queueHead_ = 0;
  size_t sentOfHead_ = 0;
  size_t queuedBytes_ = 0;
  bool flushPosted_ = false;
  bool writeWaiting_ = false;
  bool sendShut_ = false;
  bool dropping_ = false;  // dropped as a slow reader; the end is on its way
  bool counted_ = false;
  Clock::time_point lastHeard_{};
  Clock::time_point closeBy_{};
  std::optional<Clock::time_point> greetBy_;
  Clock::time_point armedFor_{};
  bool timerArmed_ = false;
  net::steady_timer timer_;
};

// Step 4. The rooms protocol session.

class RoomsSession final : public Connection {
 public:
  RoomsSession(Shared& shared, tcp::socket&& socket)
      : Connection(shared, std::move(socket)),
        limiter_(shared.config.limits.ratePerSecond, shared.config.limits.rateBurst),
        dropped_(std::chrono::seconds(10)),
        badFrames_(std::chrono::seconds(10)) {}

  void JoinFinished(int actor) override {
    net::dispatch(executor(), [self = Self(), actor]() { self->Admitted(actor); });
  }

 private:
  std::shared_ptr<RoomsSession> Self() {
    return std::static_pointer_cast<RoomsSession>(shared_from_this());
  }
  // A session must connect within the silence time, even if it keeps pinging.
  void OnOpen() override { SetGreetingDeadline(Clock::now() + shared_.config.limits.silence); }
  void OnGreetingMissed() override {
    if (connected_) return;
    shared_.metrics.dropsTimeout.fetch_add(1, std::memory_order_relaxed);
    End("Timeout", "no connect in time", 4408);
  }

  void Send(const Json& json) { Enqueue(MakeFrame(json)); }
  void Fail(const Json& rid, std::string_view re, std::string_view code, std::string_view detail) {
    Send(ErrorJson(rid, re, code, detail));
  }

  void CountBadFrame() {
    shared_.metrics.dropsBadFrame.fetch_add(1, std::memory_order_relaxed);
    if (badFrames_.Add(Clock::now()) >= shared_.config.limits.badFramesLimit) {
      End("BadFrame", "too many frames that could not be read", ws::kProtocolError);
    }
  }

  void OnText(std::string text) override {
    auto now = Clock::now();
    if (!limiter_.Allow(now)) {
      shared_.metrics.dropsRateLimited.fetch_add(1, std::memory_order_relaxed);
      if (dropped_.Add(now) >= shared_.config.limits.droppedFramesLimit) {
        End("RateLimited", "too many frames over the session's rate", ws::kPolicyViolation);
      } else if (now - lastRateError_ >= std::chrono::seconds(1)) {
        lastRateError_ = now;
        Fail(nullptr, "", "RateLimited", "frame dropped: over the session's rate");
      }
      return;
    }
    if (text.empty()) {
      Fail(nullptr, "", "BadFrame", "frames must be JSON text");
      CountBadFrame();
      return;
    }
    Request request = ReadRequest(text);
    if (!request.code.empty()) {
      Fail(request.rid, request.op, request.code, request.detail);
      if (request.code == "BadFrame") CountBadFrame();
      return;
    }
    Handle(request);
  }

  void Handle(Request& r) {
    const std::string& op = r.op;
    if (op == "ping") return Pong(r);
    if (op == "connect") return ConnectOp(r);
    static const std::unordered_set<std::string> kKnown = {
        "create",  "joinRandom",  "join", "leave",    "disconnect",
        "setRoom", "setNickname", "call", "loadScene"};
    if (kKnown.count(op) == 0) {
      Fail(r.rid, op, "UnknownOp", "no operation named " + op);
      CountBadFrame();
      return;
    }
    if (!connected_) return Fail(r.rid, op, "NotConnected", "connect first");
    if (op == "call") return CallOp(r);
    if (op == "create") return CreateOp(r);
    if (op == "joinRandom") return JoinRandomOp(r);
    if (op == "join") return JoinOp(r);
    if (op == "leave") return LeaveOp(r);
    if (op == "disconnect") {
      return End("ClientDisconnect", "the client disconnected", ws::kNormalClosure);
    }
    if (op == "setRoom") return SetRoomOp(r);
    if (op == "setNickname") return SetNicknameOp(r);
    if (op == "loadScene") return LoadSceneOp(r);
  }

  void Pong(const Request& r) {
    Json frame = {{"op", "pong"}};
    if (!r.rid.is_null()) frame["rid"] = r.rid;
    if (auto t = r.body.find("t"); t != r.body.end()) frame["t"] = *t;
    Send(frame);
  }

  void ConnectOp(const Request& r) {
    if (connected_) return Fail(r.rid, r.op, "BadRequest", "already connected");
    FieldProblem problem;
    auto protocol = IntField(r.body, "protocol", 0, 1000000, std::nullopt, problem);
    if (protocol && *protocol != kProtocolVersion) {
      Fail(r.rid, r.op, "VersionMismatch", "this server speaks protocol 1");
      End("VersionMismatch", "this server speaks protocol 1", ws::kProtocolError);
      return;
    }
    auto appId = StringField(r.body, "appId", 1, 64, std::nullopt, problem);
    auto gameVersion = StringField(r.body, "gameVersion", 1, 64, std::nullopt, problem);
    auto nickname = StringField(r.body, "nickname", 0, 256, std::string(), problem);
    auto userKey = StringField(r.body, "userKey", 1, 128, std::nullopt, problem);
    if (problem) return Fail(r.rid, r.op, problem.code, problem.detail);
    connected_ = true;
    SetGreetingDeadline(std::nullopt);
    scope_ = Scope(*appId, *gameVersion);
    nickname_ = *nickname;
    userKey_ = *userKey;
    sessionId_ = RandomId();
    token_ = RandomId();
    Json frame = {{"op", "connected"}};
    if (!r.rid.is_null()) frame["rid"] = r.rid;
    frame["sessionId"] = sessionId_;
    frame["reconnectToken"] = token_;
    frame["node"] = shared_.config.nodeId;
    frame["heartbeatMs"] = shared_.config.limits.silence.count();
    Send(frame);
  }

  bool InRoom(const Request& r) {
    if (room_) return true;
    Fail(r.rid, r.op, "NotInRoom", "not in a room");
    return false;
  }
  bool NotInRoomYet(const Request& r) {
    if (!room_) return true;
    Fail(r.rid, r.op, "AlreadyInRoom", "already in a room");
    return false;
  }

  void CreateOp(const Request& r) {
    if (!NotInRoomYet(r)) return;
    FieldProblem problem;
    RoomSettings settings;
    std::optional<std::string> name;
    if (auto it = r.body.find("name"); it != r.body.end() && !it->is_null()) {
      if (!it->is_string() || !IsRoomName(it->get_ref<const std::string&>())) {
        return Fail(r.rid, r.op, "BadRequest", "name must match [A-Za-z0-9_-]{1,64}");
      }
      name = it->get<std::string>();
    }
    auto maxPlayers = IntField(r.body, "maxPlayers", 1, 16, 2, problem);
    auto emptyTtl = IntField(r.body, "emptyTtlMs", 0, 3600000, 0, problem);
    auto playerTtl = IntField(r.body, "playerTtlMs", 0, 3600000, 0, problem);
    auto visible = BoolField(r.body, "visible", true, problem);
    auto open = BoolField(r.body, "open", true, problem);
    if (problem) return Fail(r.rid, r.op, problem.code, problem.detail);
    if (auto it = r.body.find("props"); it != r.body.end() && !it->is_null()) {
      if (!CheckProperties(*it, problem)) return Fail(r.rid, r.op, problem.code, problem.detail);
      settings.props = *it;
    }
    if (auto it = r.body.find("lobbyKeys"); it != r.body.end() && !it->is_null()) {
      if (!it->is_array() || it->size() > 16) {
        return Fail(r.rid, r.op, "BadRequest", "lobbyKeys must be an array of props keys");
      }
      for (const auto& key : *it) {
        if (!key.is_string() || !settings.props.contains(key.get<std::string>())) {
          return Fail(r.rid, r.op, "BadRequest", "every lobby key must be a key of props");
        }
        settings.lobbyKeys.push_back(key.get<std::string>());
      }
    }
    settings.maxPlayers = static_cast<int>(*maxPlayers);
    settings.emptyTtlMs = *emptyTtl;
    settings.playerTtlMs = *playerTtl;
    settings.visible = *visible;
    settings.open = *open;
    if (shared_.stopping.load()) return Fail(r.rid, r.op, "Unavailable", "server is shutting down");
    if (shared_.directory->RoomCount() >= shared_.config.limits.maxRooms) {
      return Fail(r.rid, r.op, "Unavailable", "this node holds its most rooms");
    }
    auto executorForRoom = executor();
    Directory& directory = *shared_.directory;
    auto admission = directory.Create(
        scope_, name, settings, [&](const std::string& roomName, const RoomSettings& roomSettings) {
          return std::make_shared<RoomHandle>(executorForRoom, roomName, roomSettings, directory);
        });
    Enter(admission, r, std::nullopt);
  }

  void JoinRandomOp(const Request& r) {
    if (!NotInRoomYet(r)) return;
    FieldProblem problem;
    Json expected = Json::object();
    if (auto it = r.body.find("expected"); it != r.body.end() && !it->is_null()) {
      if (!CheckProperties(*it, problem)) return Fail(r.rid, r.op, problem.code, problem.detail);
      expected = *it;
    }
    auto maxPlayers = IntField(r.body, "maxPlayers", 0, 16, 0, problem);
    if (problem) return Fail(r.rid, r.op, problem.code, problem.detail);
    Enter(shared_.directory->JoinRandom(scope_, expected, static_cast<int>(*maxPlayers)), r,
          std::nullopt);
  }

  void JoinOp(const Request& r) {
    if (!NotInRoomYet(r)) return;
    FieldProblem problem;
    auto name = StringField(r.body, "name", 1, 64, std::nullopt, problem);
    auto token = StringField(r.body, "reconnectToken", 1, 64, std::string(), problem);
    auto claim = StringField(r.body, "claim", 0, 64, std::string(), problem);
    if (problem) return Fail(r.rid, r.op, problem.code, problem.detail);
    if (!IsRoomName(*name)) return Fail(r.rid, r.op, "NotFound", "no room of that name");
    std::optional<std::string> rejoin;
    if (!token->empty()) rejoin = *token;
    Enter(shared_.directory->JoinByName(scope_, *name, rejoin.has_value(), *claim), r, rejoin);
  }

  // Hands an admitted session to its room; reading pauses until the room has answered, so the
  // requests after a join are handled in the room.
  void Enter(const Admission& admission, const Request& r,
             const std::optional<std::string>& rejoin) {
    if (admission.Refused()) return Fail(r.rid, r.op, admission.code, admission.detail);
    if (admission.Remote()) {
      Json frame = {{"op", "moved"}};
      if (!r.rid.is_null()) frame["rid"] = r.rid;
      frame["url"] = admission.url;
      frame["room"] = admission.roomName;
      if (!admission.claim.empty()) frame["claim"] = admission.claim;
      Send(frame);
      End("Moved", "", ws::kNormalClosure, /*sendCause=*/false);
      return;
    }
    room_ = admission.room;
    joining_ = true;
    Joiner joiner;
    joiner.peer = Self();
    joiner.nickname = nickname_;
    joiner.userKey = userKey_;
    joiner.sessionToken = token_;
    joiner.rejoinToken = rejoin;
    joiner.grant = admission.grant;
    joiner.rid = r.rid;
    joiner.re = r.op;
    RunInRoom(room_,
              [joiner = std::move(joiner)](Room& room) mutable { room.Join(std::move(joiner)); });
  }

  void Admitted(int actor) {
    joining_ = false;
    if (actor == 0) {
      room_.reset();
    } else if (ended_) {
      // The connection went while the room was admitting it: the slot becomes inactive.
      auto room = std::move(room_);
      RunInRoom(room, [peer = Self()](Room& r) {
        r.Leave(peer.get(), true, nullptr, false, Clock::now());
      });
      return;
    } else {
      actor_ = actor;
      shared_.metrics.players.fetch_add(1, std::memory_order_relaxed);
    }
  }

  void LeaveRoom(bool inactive, const Json& rid, bool reply) {
    auto room = std::move(room_);
    if (actor_ != 0) shared_.metrics.players.fetch_sub(1, std::memory_order_relaxed);
    actor_ = 0;
    RunInRoom(room, [peer = Self(), inactive, rid, reply](Room& r) {
      r.Leave(peer.get(), inactive, rid, reply, Clock::now());
    });
  }

  void LeaveOp(const Request& r) {
    if (!InRoom(r)) return;
    FieldProblem problem;
    auto inactive = BoolField(r.body, "inactive", false, problem);
    if (problem) return Fail(r.rid, r.op, problem.code, problem.detail);
    LeaveRoom(*inactive, r.rid, true);
  }

  void SetRoomOp(const Request& r) {
    if (!InRoom(r)) return;
    FieldProblem problem;
    RoomPatch patch;
    patch.visible = BoolField(r.body, "visible", std::nullopt, problem);
    patch.open = BoolField(r.body, "open", std::nullopt, problem);
    patch.emptyTtlMs = IntField(r.body, "emptyTtlMs", 0, 3600000, std::nullopt, problem);
    patch.playerTtlMs = IntField(r.body, "playerTtlMs", 0, 3600000, std::nullopt, problem);
    // Absent fields are "required" problems for these readers; only wrong present ones count.
    problem = {};
    auto check = [&](const char* key, bool isBool) {
      auto it = r.body.find(key);
      if (it == r.body.end() || it->is_null()) return true;
      return isBool ? it->is_boolean()
                    : (it->is_number_integer() && it->get<int64_t>() >= 0 &&
                       it->get<int64_t>() <= 3600000);
    };
    if (!check("visible", true) || !check("open", true) || !check("emptyTtlMs", false) ||
        !check("playerTtlMs", false)) {
      return Fail(r.rid, r.op, "BadRequest",
                  "visible/open must be booleans, lifetimes integers in 0..3600000");
    }
    RunInRoom(room_, [peer = Self(), patch, rid = r.rid](Room& room) {
      room.SetRoom(peer.get(), patch, rid);
    });
  }

  void SetNicknameOp(const Request& r) {
    FieldProblem problem;
    auto nickname = StringField(r.body, "nickname", 0, 256, std::nullopt, problem);
    if (problem) return Fail(r.rid, r.op, problem.code, problem.detail);
    nickname_ = *nickname;
    if (!room_) return Send(OkJson(r.rid, r.op));
    RunInRoom(room_, [peer = Self(), nickname = *nickname, rid = r.rid](Room& room) {
      room.SetNickname(peer.get(), nickname, rid);
    });
  }

  void CallOp(const Request& r) {
    if (!InRoom(r)) return;
    auto name = r.body.find("name");
    if (name == r.body.end() || !name->is_string() ||
        !IsCallName(name->get_ref<const std::string&>())) {
      return Fail(r.rid, r.op, "BadRequest", "call name must match [A-Za-z0-9_.:-]{1,64}");
    }
    auto targetField = r.body.find("target");
    std::string targetName = targetField != r.body.end() && targetField->is_string()
                                 ? targetField->get<std::string>()
                                 : "";
    CallTarget target;
    if (targetName == "others") {
      target = CallTarget::Others;
    } else if (targetName == "all") {
      target = CallTarget::All;
    } else if (targetName == "allViaServer") {
      target = CallTarget::AllViaServer;
    } else {
      return Fail(r.rid, r.op, "BadRequest", "target must be others, all or allViaServer");
    }
    // The arguments travel as the sender wrote them (already checked as JSON).
    std::string_view args = r.args;
    if (args == "null") args = {};
    if (!args.empty() && args.front() != '[') {
      return Fail(r.rid, r.op, "BadRequest", "args must be an array");
    }
    std::string frame = R"({"op":"call","from":)";
    frame += std::to_string(actor_);
    frame += R"(,"name":)";
    frame += name->dump();
    frame += R"(,"target":")";
    frame += targetName;
    frame += R"(","args":)";
    frame += args.empty() ? std::string_view("[]") : args;
    frame += '}';
    RunInRoom(room_, [peer = Self(), target, encoded = MakeFrame(std::move(frame))](Room& room) {
      room.Call(peer.get(), target, encoded, nullptr);
    });
  }

  void LoadSceneOp(const Request& r) {
    if (!InRoom(r)) return;
    FieldProblem problem;
    auto scene = StringField(r.body, "scene", 1, 128, std::nullopt, problem);
    if (problem) return Fail(r.rid, r.op, problem.code, problem.detail);
    RunInRoom(room_, [peer = Self(), scene = *scene, rid = r.rid](Room& room) {
      room.LoadScene(peer.get(), scene, rid);
    });
  }

  void OnGone() override {
    // A lost connection, a time-out, a disconnect: the player becomes inactive.
    if (room_ && !joining_) LeaveRoom(true, nullptr, false);
  }
  void OnEnding() override { OnGone(); }

  RateLimiter limiter_;
  WindowCounter dropped_;
  WindowCounter badFrames_;
  Clock::time_point lastRateError_{};
  bool connected_ = false;
  std::string scope_;
  std::string nickname_;
  std::string userKey_;
  std::string sessionId_;
  std::string token_;
  std::shared_ptr<RoomHandle> room_;
  int actor_ = 0;
  bool joining_ = false;
};

// Step 5. The relay bench session: two seats per room, text frames passed on unchanged.

class BenchSession final : public Connection {
 public:
  BenchSession(Shared& shared, tcp::socket&& socket, std::string room)
      : Connection(shared, std::move(socket)), room_(std::move(room)) {}

  void SetPartner(std::weak_ptr<Connection> partner) {
    net::dispatch(executor(), [self = Self(), partner = std::move(partner)]() mutable {
      self->partner_ = std::move(partner);
    });
  }

 private:
  std::shared_ptr<BenchSession> Self() {
    return std::static_pointer_cast<BenchSession>(shared_from_this());
  }
  bool WatchesSilence() const override { return false; }
  void OnBinary() override {}  // only text frames are relayed

  void OnOpen() override {
    std::shared_ptr<Connection> partner;
    {
      std::lock_guard lock(shared_.benchMutex);
      auto& seats = shared_.benchRooms[room_];
      for (int i = 0; i < 2; ++i) {
        if (seats[static_cast<size_t>(i)].expired()) {
          seat_ = i;
          seats[static_cast<size_t>(i)] = weak_from_this();
          partner = seats[static_cast<size_t>(1 - i)].lock();
          break;
        }
      }
    }
    if (seat_ < 0) {
      End("", "", 4409, /*sendCause=*/false);
      return;
    }
    Enqueue(MakeFrame(Json{{"joined", room_}, {"seat", seat_}}));
    if (partner) {
      partner_ = partner;
      std::static_pointer_cast<BenchSession>(partner)->SetPartner(weak_from_this());
    }
  }

  void OnText(std::string text) override {
    if (auto partner = partner_.lock()) partner->Deliver(MakeFrame(std::move(text)));
  }

  void OnGone() override {
    if (seat_ < 0) return;
    std::shared_ptr<Connection> partner;
    {
      std::lock_guard lock(shared_.benchMutex);
      auto it = shared_.benchRooms.find(room_);
      if (it != shared_.benchRooms.end()) {
        it->second[static_cast<size_t>(seat_)].reset();
        partner = it->second[static_cast<size_t>(1 - seat_)].lock();
        if (!partner) shared_.benchRooms.erase(it);
      }
    }
    if (partner) std::static_pointer_cast<BenchSession>(partner)->SetPartner({});
    partner_.reset();
  }

  std::string room_;
  int seat_ = -1;
  std::weak_ptr<Connection> partner_;
};

// Step 6. HTTP: the first request of every connection, and the listener.

std::string MetricsText(Shared& shared) {
  const auto& m = shared.metrics;
  std::string out;
  auto line = [&](const char* name, const char* type, int64_t value) {
    out += "# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
    out += name;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
  };
  line("truco_rooms_rooms", "gauge", static_cast<int64_t>(shared.directory->RoomCount()));
  line("truco_rooms_players", "gauge", m.players.load());
  line("truco_rooms_sessions", "gauge", m.sessions.load());
  line("truco_rooms_frames_in_total", "counter", m.framesIn.load());
  line("truco_rooms_frames_out_total", "counter", m.framesOut.load());
  line("truco_rooms_io_uring_threads", "gauge", m.ringThreads.load());
  out += "# TYPE truco_rooms_drops_total counter\n";
  auto drop = [&](const char* cause, int64_t value) {
    out += "truco_rooms_drops_total{cause=\"";
    out += cause;
    out += "\"} ";
    out += std::to_string(value);
    out += '\n';
  };
  drop("TooLarge", m.dropsTooLarge.load());
  drop("RateLimited", m.dropsRateLimited.load());
  drop("BadFrame", m.dropsBadFrame.load());
  drop("SlowReader", m.dropsSlowReader.load());
  drop("Timeout", m.dropsTimeout.load());
  return out;
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Shared& shared, tcp::socket&& socket) : shared_(shared), stream_(std::move(socket)) {}

  void Start() {
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(4 * 1024);
    stream_.expires_after(std::chrono::seconds(10));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) {
                       if (!error) self->Route();
                     });
  }

 private:
  void Route() {
    auto request = parser_->release();
    std::string target(request.target());
    auto path = target.substr(0, target.find('?'));
    if (websocket::is_upgrade(request)) {
      if (shared_.stopping.load())
        return Respond(http::status::service_unavailable, "shutting down\n");
      if (static_cast<size_t>(shared_.metrics.sessions.load()) >=
          shared_.config.limits.maxSessions) {
        return Respond(http::status::service_unavailable, "too many sessions\n");
      }
      const bool rooms = path == "/v1" && !shared_.config.relayBench;
      const bool bench =
          shared_.config.relayBench && path.rfind("/r/", 0) == 0 && IsRoomName(path.substr(3));
      if (rooms || bench) {
        if (request[http::field::sec_websocket_version] != "13") {
          auto response = std::make_shared<http::response<http::string_body>>(
              http::status::upgrade_required, 11);
          response->set(http::field::sec_websocket_version, "13");
          return Respond(std::move(response), "WebSocket version 13 only\n");
        }
        // A client's key is 16 random bytes in base64 (24 characters); the accept key is only
        // made for one of that size.
        auto key = request[http::field::sec_websocket_key];
        if (key.empty() || key.size() > websocket::detail::sec_ws_key_type::static_capacity) {
          return Respond(http::status::bad_request, "bad Sec-WebSocket-Key\n");
        }
        websocket::detail::sec_ws_accept_type accept;
        websocket::detail::make_sec_ws_accept(accept, key);
        std::string early = beast::buffers_to_string(buffer_.data());
        stream_.expires_never();
        tcp::socket socket = stream_.release_socket();
        std::shared_ptr<Connection> session;
        if (rooms) {
          session = std::make_shared<RoomsSession>(shared_, std::move(socket));
        } else {
          session = std::make_shared<BenchSession>(shared_, std::move(socket), path.substr(3));
        }
        session->Accept(std::string(accept.data(), accept.size()), std::move(early));
        return;
      }
      return Respond(http::status::not_found, "not found\n");
    }
    if (request.method() == http::verb::get && path == "/healthz") {
      if (shared_.stopping.load()) return Respond(http::status::service_unavailable, "stopping\n");
      return Respond(http::status::ok, "ok\n");
    }
    if (request.method() == http::verb::get && path == "/metrics") {
      return Respond(http::status::ok, MetricsText(shared_), "text/plain; version=0.0.4");
    }
    Respond(http::status::not_found, "not found\n");
  }

  void Respond(http::status status, std::string body, const char* type = "text/plain") {
    Respond(std::make_shared<http::response<http::string_body>>(status, 11), std::move(body), type);
  }
  void Respond(std::shared_ptr<http::response<http::string_body>> response, std::string body,
               const char* type = "text/plain") {
    response->set(http::field::content_type, type);
    response->set(http::field::connection, "close");
    response->body() = std::move(body);
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code, size_t) {
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                      });
  }

  Shared& shared_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

// Step 7. Server.

struct Server::Impl {
  explicit Impl(ServerConfig config) { shared.config = std::move(config); }

  Shared shared;
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<net::signal_set> signals;
  std::unique_ptr<net::steady_timer> drainTimer;
  std::unique_ptr<net::steady_timer> heartbeatTimer;
  size_t nextContext = 0;
  uint16_t port = 0;
  std::atomic<bool> stopRequested{false};
  // Asio's epoll descriptor of the only I/O thread, when the sessions are to use io_uring.
  int ringAsioEpoll = -1;
  int asioEpoll = -1;  // found when the contexts were made
  std::mutex ringMutex;
  Ring* runningRing = nullptr;  // the ring running the I/O thread, for Stop

  // Runs one I/O thread's context, driven by a ring of its own when the server uses io_uring.
  void RunContext(net::io_context& context) {
    std::unique_ptr<Ring> ring;
    if (ringAsioEpoll >= 0) {
      std::string why;
      ring = Ring::Open(ringAsioEpoll, shared.config.ioBatch, why);
      if (!ring) std::cerr << "truco-rooms: " << why << "; sessions use epoll\n";
    }
    if (!ring) {
      context.run();
      return;
    }
    shared.metrics.ringThreads.fetch_add(1);
    threadRing = ring.get();
    {
      std::lock_guard lock(ringMutex);
      runningRing = ring.get();
    }
    ring->Run(context);
    {
      std::lock_guard lock(ringMutex);
      runningRing = nullptr;
    }
    threadRing = nullptr;
    ring.reset();
    shared.metrics.ringThreads.fetch_sub(1);
  }

  void AcceptNext() {
    auto& target = *contexts[nextContext];
    nextContext = (nextContext + 1) % contexts.size();
    acceptor->async_accept(target, [this](beast::error_code error, tcp::socket socket) {
      if (error) {
        if (error == net::error::operation_aborted || !acceptor->is_open()) return;
      } else {
        socket.set_option(tcp::no_delay(true));
        std::make_shared<HttpSession>(shared, std::move(socket))->Start();
      }
      AcceptNext();
    });
  }

  // Keeps this node marked alive in a shared directory.
  void Heartbeat() {
    heartbeatTimer->expires_after(std::chrono::seconds(3));
    heartbeatTimer->async_wait([this](beast::error_code error) {
      if (error || shared.stopping.load()) return;
      shared.directory->Heartbeat();
      Heartbeat();
    });
  }

  // Runs on the first context: stop taking connections, tell every client, wait for them.
  void BeginShutdown() {
    if (shared.stopping.exchange(true)) return;
    beast::error_code ignored;
    acceptor->close(ignored);
    if (signals) signals->cancel(ignored);
    if (heartbeatTimer) heartbeatTimer->cancel();
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard lock(shared.connectionsMutex);
      for (auto& [raw, weak] : shared.connections) {
        if (auto strong = weak.lock()) open.push_back(std::move(strong));
      }
    }
    for (auto& connection : open) connection->ShutdownByServer();
    drainTimer = std::make_unique<net::steady_timer>(*contexts[0]);
    WaitForDrain(Clock::now() + std::chrono::seconds(2));
  }

  void WaitForDrain(Clock::time_point deadline) {
    if (shared.metrics.sessions.load() == 0 || Clock::now() >= deadline) {
      for (auto& guard : guards) guard.reset();
      for (auto& context : contexts) context->stop();
      return;
    }
    drainTimer->expires_after(std::chrono::milliseconds(10));
    drainTimer->async_wait([this, deadline](beast::error_code) { WaitForDrain(deadline); });
  }
};

// This process's eventpoll descriptors.
std::vector<int> EpollDescriptors() {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    auto target = std::filesystem::read_symlink(entry.path(), ignored);
    if (target.string() == "anon_inode:[eventpoll]") {
      found.push_back(std::atoi(entry.path().filename().c_str()));
    }
  }
  return found;
}

Server::Server(ServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() {
  if (impl_->shared.directory) impl_->shared.directory->Clear();
  {
    std::lock_guard lock(impl_->shared.connectionsMutex);
    impl_->shared.connections.clear();
  }
}

bool Server::Start(std::string& error) {
  auto& config = impl_->shared.config;
  auto epollsBefore = EpollDescriptors();
  for (int i = 0; i < config.threads; ++i) {
    impl_->contexts.push_back(std::make_unique<net::io_context>(1));
    impl_->guards.push_back(net::make_work_guard(*impl_->contexts.back()));
  }
  if (config.threads == 1 && config.io != IoBackend::Epoll) {
    // Asio makes its epoll descriptor with its reactor; it is the one new eventpoll descriptor.
    net::use_service<net::detail::reactor>(*impl_->contexts[0]);
    std::vector<int> added;
    for (int fd : EpollDescriptors()) {
      if (std::find(epollsBefore.begin(), epollsBefore.end(), fd) == epollsBefore.end()) {
        added.push_back(fd);
      }
    }
    if (added.size() == 1) impl_->asioEpoll = added[0];
  }
  beast::error_code ec;
  auto address = net::ip::make_address(config.host == "localhost" ? "127.0.0.1" : config.host, ec);
  if (ec) {
    error = "bad listen address " + config.host;
    return false;
  }
  impl_->acceptor = std::make_unique<tcp::acceptor>(*impl_->contexts[0]);
  tcp::endpoint endpoint(address, config.port);
  impl_->acceptor->open(endpoint.protocol(), ec);
  if (!ec) impl_->acceptor->set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor->bind(endpoint, ec);
  if (!ec) impl_->acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error =
        "cannot listen on " + config.host + ":" + std::to_string(config.port) + ": " + ec.message();
    return false;
  }
  impl_->port = impl_->acceptor->local_endpoint().port();
  std::string hostForUrl = address.is_v6() ? "[" + config.host + "]" : config.host;
  impl_->shared.nodeUrl = config.advertiseUrl.empty()
                              ? "ws://" + hostForUrl + ":" + std::to_string(impl_->port) + "/v1"
                              : config.advertiseUrl;
  if (config.nodeId.empty()) config.nodeId = hostForUrl + ":" + std::to_string(impl_->port);
  if (config.io != IoBackend::Epoll) {
    // Where io_uring is refused (seccomp in containers, io_uring_disabled, an old kernel) the
    // sessions use epoll, unless io_uring was asked for by name.
    std::string why;
    int asioEpoll = -1;
    if (config.threads != 1) {
      why = "io_uring serves one I/O thread only";
    } else {
      asioEpoll = impl_->asioEpoll;
      if (asioEpoll < 0) why = "io_uring: Asio's epoll descriptor not found";
    }
    if (asioEpoll >= 0 && !Ring::Open(-1, config.ioBatch, why)) asioEpoll = -1;
    impl_->ringAsioEpoll = asioEpoll;
    if (asioEpoll < 0) {
      if (config.io == IoBackend::IoUring) {
        error = why;
        return false;
      }
      std::cerr << "truco-rooms: " << why << "; sessions use epoll\n";
    }
  }
  if (config.redisUrl.empty()) {
    impl_->shared.directory = std::make_unique<MemoryDirectory>();
  } else {
    auto redis =
        std::make_unique<RedisDirectory>(config.redisUrl, config.nodeId, impl_->shared.nodeUrl);
    if (!redis->Connect(error)) {
      error = "cannot use Redis at " + config.redisUrl + ": " + error;
      return false;
    }
    impl_->shared.directory = std::move(redis);
  }
  return true;
}

uint16_t Server::Port() const {
  return impl_->port;
}

void Server::Run(bool handleSignals) {
  auto& impl = *impl_;
  if (handleSignals) {
    impl.signals = std::make_unique<net::signal_set>(*impl.contexts[0], SIGTERM, SIGINT);
    impl.signals->async_wait([&impl](beast::error_code error, int) {
      if (!error) impl.BeginShutdown();
    });
  }
  if (impl.stopRequested.load()) {
    net::post(*impl.contexts[0], [&impl] { impl.BeginShutdown(); });
  }
  impl.AcceptNext();
  impl.heartbeatTimer = std::make_unique<net::steady_timer>(*impl.contexts[0]);
  impl.Heartbeat();
  std::vector<std::thread> threads;
  for (size_t i = 1; i < impl.contexts.size(); ++i) {
    threads.emplace_back([&impl, i] { impl.RunContext(*impl.contexts[i]); });
  }
  impl.RunContext(*impl.contexts[0]);
  for (auto& thread : threads) thread.join();
}

void Server::Stop() {
  impl_->stopRequested.store(true);
  if (!impl_->contexts.empty()) {
    net::post(*impl_->contexts[0], [impl = impl_.get()] { impl->BeginShutdown(); });
    std::lock_guard lock(impl_->ringMutex);
    if (impl_->runningRing) impl_->runningRing->Wake();
  }
}

}  // namespace truco::rooms
