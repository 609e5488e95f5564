// Contents: 1 metrics and shared state · 2 room handles (a Room on its strand, its timer) ·
// 3 Connection (one WebSocket, one write in flight, a bounded queue) · 4 the rooms protocol
// session · 5 the relay bench session · 6 HTTP (upgrade, /healthz, /metrics) and the listener ·
// 7 Server.
//
// Threads: one io_context per thread, each run by one thread (an implicit strand). A session and
// a room live on the io_context they were made on; a room's Room object is only touched there.
// Work crosses threads by posting, so the relay path takes no lock. The directory is locked only
// to create, find and admit rooms.
#include <utility>  // before Asio (std::exchange)

#include "servers/rooms/Server.h"

#include <atomic>
#include <deque>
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
#include <boost/beast/websocket.hpp>

#include "servers/rooms/Directory.h"
#include "servers/rooms/Protocol.h"
#include "servers/rooms/RedisDirectory.h"
#include "servers/rooms/Room.h"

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

// Step 3. Connection: one WebSocket with its write queue, its silence timer and its close.

class Connection : public Peer, public std::enable_shared_from_this<Connection> {
 public:
  Connection(Shared& shared, beast::tcp_stream&& stream)
      : shared_(shared),
        ws_(std::move(stream)),
        silenceTimer_(ws_.get_executor()),
        closeTimer_(ws_.get_executor()) {}

  void Accept(http::request<http::string_body> request) {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(10);
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(shared_.config.limits.maxFrameBytes);
    ws_.auto_fragment(false);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { Heard(); });
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->Opened();
    });
  }

  // Peer: frames for this client, from any thread.
  void Deliver(Frame frame) override {
    net::dispatch(ws_.get_executor(),
                  [self = shared_from_this(), frame = std::move(frame)]() mutable {
                    self->Enqueue(std::move(frame));
                  });
  }
  void JoinFinished(int) override {}
  void EndSession(std::string cause, std::string detail) override {
    net::dispatch(ws_.get_executor(), [self = shared_from_this(), cause = std::move(cause),
                                       detail = std::move(detail)]() {
      self->End(cause, detail, websocket::close_code::policy_error);
    });
  }

  // Ends the session: the `disconnected` frame, then the close with `code`.
  void End(std::string_view cause, std::string_view detail, websocket::close_reason code,
           bool sendCause = true) {
    if (closing_ || ended_) return;
    if (sendCause) Enqueue(MakeFrame(DisconnectedJson(cause, detail)));
    closing_ = true;
    OnEnding();
    closeCode_ = code;
    closeTimer_.expires_after(std::chrono::seconds(2));
    closeTimer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (!error) self->Abort();
    });
    if (!writing_) StartClose();
  }

  void ShutdownByServer() {
    net::dispatch(ws_.get_executor(), [self = shared_from_this()]() {
      self->End("ServerShutdown", "server is shutting down", websocket::close_code::going_away);
    });
  }

 protected:
  virtual void OnOpen() = 0;
  virtual void OnText(std::string text) = 0;
  virtual void OnGone() = 0;
  // The server has decided to end the session; the close handshake may still take a while.
  virtual void OnEnding() {}
  // Whether a silent client is dropped (the relay bench mode keeps silent seats).
  virtual bool WatchesSilence() const { return true; }

  void ReadNext() {
    if (reading_ || ended_ || closing_) return;
    reading_ = true;
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
      self->reading_ = false;
      self->OnRead(error);
    });
  }

  void Enqueue(Frame frame) {
    if (ended_ || closing_) return;
    const auto& limits = shared_.config.limits;
    if (queue_.size() - queueHead_ >= limits.sendQueueFrames ||
        queuedBytes_ + frame->size() > limits.sendQueueBytes) {
      // The client does not read: drop it rather than buffer without end.
      shared_.metrics.dropsSlowReader.fetch_add(1, std::memory_order_relaxed);
      Abort();
      return;
    }
    queuedBytes_ += frame->size();
    queue_.push_back(std::move(frame));
    if (!writing_) WriteNext();
  }

  Executor executor() { return ws_.get_executor(); }

  Shared& shared_;
  bool ended_ = false;
  bool closing_ = false;

 private:
  void Opened() {
    shared_.metrics.sessions.fetch_add(1, std::memory_order_relaxed);
    counted_ = true;
    {
      std::lock_guard lock(shared_.connectionsMutex);
      shared_.connections[this] = weak_from_this();
    }
    if (shared_.stopping.load()) {
      End("ServerShutdown", "server is shutting down", websocket::close_code::going_away);
      return;
    }
    lastHeard_ = Clock::now();
    if (WatchesSilence()) ArmSilence();
    OnOpen();
    ReadNext();
  }

  void Heard() { lastHeard_ = Clock::now(); }

  void ArmSilence() {
    silenceTimer_.expires_at(lastHeard_ + shared_.config.limits.silence);
    silenceTimer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error || self->ended_ || self->closing_) return;
      if (Clock::now() - self->lastHeard_ >= self->shared_.config.limits.silence) {
        self->shared_.metrics.dropsTimeout.fetch_add(1, std::memory_order_relaxed);
        self->End("Timeout", "nothing heard from the client in time",
                  websocket::close_reason(4408));
      } else {
        self->ArmSilence();
      }
    });
  }

  void OnRead(beast::error_code error) {
    if (error) {
      if (error == websocket::error::message_too_big) {
        shared_.metrics.dropsTooLarge.fetch_add(1, std::memory_order_relaxed);
      }
      Gone();
      return;
    }
    Heard();
    shared_.metrics.framesIn.fetch_add(1, std::memory_order_relaxed);
    // The text leaves the buffer before anything can start the next read into it; an idle
    // session then keeps no read buffer.
    std::string text = ws_.got_text() ? beast::buffers_to_string(buffer_.data()) : std::string();
    buffer_.consume(buffer_.size());
    buffer_.shrink_to_fit();
    OnText(std::move(text));  // an empty text (or a binary frame) is a BadFrame for the protocol
    ReadNext();
  }

  void WriteNext() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(
        net::buffer(*queue_[queueHead_]),
        [self = shared_from_this()](beast::error_code error, size_t) { self->OnWritten(error); });
  }

  void OnWritten(beast::error_code error) {
    shared_.metrics.framesOut.fetch_add(1, std::memory_order_relaxed);
    if (queueHead_ < queue_.size()) {
      queuedBytes_ -= queue_[queueHead_]->size();
      queue_[queueHead_++].reset();
      if (queueHead_ == queue_.size()) {
        queue_.clear();
        queueHead_ = 0;
      }
    }
    if (error) {
      writing_ = false;
      Gone();
      return;
    }
    if (queueHead_ < queue_.size()) {
      WriteNext();
      return;
    }
    writing_ = false;
    if (closing_ && !ended_) StartClose();
  }

  void StartClose() {
    if (closeStarted_) return;
    closeStarted_ = true;
    ws_.async_close(closeCode_, [self = shared_from_this()](beast::error_code) { self->Gone(); });
  }

  void Abort() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    Gone();
  }

  // The connection is over, whatever the reason: tell the owner once.
  void Gone() {
    if (ended_) return;
    ended_ = true;
    silenceTimer_.cancel();
    closeTimer_.cancel();
    queue_.clear();
    queueHead_ = 0;
    queuedBytes_ = 0;
    if (counted_) {
      shared_.metrics.sessions.fetch_sub(1, std::memory_order_relaxed);
      std::lock_guard lock(shared_.connectionsMutex);
      shared_.connections.erase(this);
    }
    OnGone();
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  // The send queue: frames from queueHead_ on are still to write. A vector rather than a deque,
  // which would hold a block of its own even while empty (idle sessions are most sessions).
  std::vector<Frame> queue_;
  size_t queueHead_ = 0;
  size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool reading_ = false;
  bool closeStarted_ = false;
  bool counted_ = false;
  websocket::close_reason closeCode_;
  Clock::time_point lastHeard_{};
  net::steady_timer silenceTimer_;
  net::steady_timer closeTimer_;
};

// Step 4. The rooms protocol session.

class RoomsSession final : public Connection {
 public:
  RoomsSession(Shared& shared, beast::tcp_stream&& stream)
      : Connection(shared, std::move(stream)),
        connectTimer_(executor()),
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
  void OnOpen() override {
    connectTimer_.expires_after(shared_.config.limits.silence);
    connectTimer_.async_wait([self = Self()](beast::error_code error) {
      if (error || self->connected_) return;
      self->shared_.metrics.dropsTimeout.fetch_add(1, std::memory_order_relaxed);
      self->End("Timeout", "no connect in time", websocket::close_reason(4408));
    });
  }

  void Send(const Json& json) { Enqueue(MakeFrame(json)); }
  void Fail(const Json& rid, std::string_view re, std::string_view code, std::string_view detail) {
    Send(ErrorJson(rid, re, code, detail));
  }

  void CountBadFrame() {
    shared_.metrics.dropsBadFrame.fetch_add(1, std::memory_order_relaxed);
    if (badFrames_.Add(Clock::now()) >= shared_.config.limits.badFramesLimit) {
      End("BadFrame", "too many frames that could not be read",
          websocket::close_code::protocol_error);
    }
  }

  void OnText(std::string text) override {
    auto now = Clock::now();
    if (!limiter_.Allow(now)) {
      shared_.metrics.dropsRateLimited.fetch_add(1, std::memory_order_relaxed);
      if (dropped_.Add(now) >= shared_.config.limits.droppedFramesLimit) {
        End("RateLimited", "too many frames over the session's rate",
            websocket::close_code::policy_error);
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
      return End("ClientDisconnect", "the client disconnected", websocket::close_code::normal);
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
      End("VersionMismatch", "this server speaks protocol 1",
          websocket::close_code::protocol_error);
      return;
    }
    auto appId = StringField(r.body, "appId", 1, 64, std::nullopt, problem);
    auto gameVersion = StringField(r.body, "gameVersion", 1, 64, std::nullopt, problem);
    auto nickname = StringField(r.body, "nickname", 0, 256, std::string(), problem);
    auto userKey = StringField(r.body, "userKey", 1, 128, std::nullopt, problem);
    if (problem) return Fail(r.rid, r.op, problem.code, problem.detail);
    connected_ = true;
    connectTimer_.cancel();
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
      End("Moved", "", websocket::close_code::normal, /*sendCause=*/false);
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
    ReadNext();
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
    connectTimer_.cancel();
    // A lost connection, a time-out, a disconnect: the player becomes inactive.
    if (room_ && !joining_) LeaveRoom(true, nullptr, false);
  }
  void OnEnding() override { OnGone(); }

  net::steady_timer connectTimer_;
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
  BenchSession(Shared& shared, beast::tcp_stream&& stream, std::string room)
      : Connection(shared, std::move(stream)), room_(std::move(room)) {}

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
      End("", "", websocket::close_reason(4409), /*sendCause=*/false);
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
      if (path == "/v1" && !shared_.config.relayBench) {
        stream_.expires_never();
        std::make_shared<RoomsSession>(shared_, std::move(stream_))->Accept(std::move(request));
        return;
      }
      if (shared_.config.relayBench && path.rfind("/r/", 0) == 0 && IsRoomName(path.substr(3))) {
        stream_.expires_never();
        std::make_shared<BenchSession>(shared_, std::move(stream_), path.substr(3))
            ->Accept(std::move(request));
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
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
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
  for (int i = 0; i < config.threads; ++i) {
    impl_->contexts.push_back(std::make_unique<net::io_context>(1));
    impl_->guards.push_back(net::make_work_guard(*impl_->contexts.back()));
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
    threads.emplace_back([&impl, i] { impl.contexts[i]->run(); });
  }
  impl.contexts[0]->run();
  for (auto& thread : threads) thread.join();
}

void Server::Stop() {
  impl_->stopRequested.store(true);
  if (!impl_->contexts.empty()) {
    net::post(*impl_->contexts[0], [impl = impl_.get()] { impl->BeginShutdown(); });
  }
}

}  // namespace truco::rooms
