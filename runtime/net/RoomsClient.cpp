// The rooms client's state machine.
//
// Sections:
//   1. Construction, listeners and the frame loop.
//   2. Operations (main thread).
//   3. Delivery: the transport's queue drained and applied.
//   4. Server frames.
//   5. End of the link.
#include "runtime/net/RoomsClient.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "engine/Log.h"
#include "runtime/CredentialStore.h"
#include "runtime/Runtime.h"
#include "runtime/net/RoomsWire.h"

namespace truco::runtime::net {

namespace {

constexpr size_t kMaxFrameBytes = 64 * 1024;  // the server ends a session that sends more
// The third redirect in a row is still followed; the fourth ends the session.
constexpr int kMaxRedirects = 3;
// Lower bound for the ping interval: a heartbeat limit of 150 ms would give 50 ms and is raised to
// 100.
constexpr std::chrono::milliseconds kShortestPingInterval{100};
// The credential store's entry for the room entered last: {"room": NAME, "token": TOKEN}.
constexpr const char* kKeptTokenKey = "RoomsReconnectToken";

// The protocol's path is added to an address that names no path of its own.
std::string WithProtocolPath(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  // The search starts after the "://" so that its own slashes are not taken for a path. A bare
  // host gets the protocol path, a lone "/" is replaced by it, and a longer path or a query is
  // left as given.
  const size_t path = url.find_first_of("/?", scheme + 3);
  if (path == std::string::npos) return url + std::string(wire::kPath);
  if (url.compare(path, std::string::npos, "/") == 0) {
    return url.substr(0, path) + std::string(wire::kPath);
  }
  return url;
}

bool IsWebSocketAddress(const std::string& url) {
  // A prefix test: rfind from position 0 can match only at the start. It is case-sensitive, so an
  // upper-case scheme is refused.
  return url.rfind("ws://", 0) == 0 || url.rfind("wss://", 0) == 0;
}

// Accepts 1 to 64 characters from a fixed ASCII set. Explicit ranges keep the result independent
// of the locale.
bool IsCallName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == ':' || c == '-';
  });
}

// The fallback used when a link closes and neither the server nor the client has recorded a cause.
// Reasons without a name of their own end up as "ConnectionLost".
std::string CauseOfTransport(const TransportEvent& event) {
  using Reason = TransportEvent::Reason;
  switch (event.reason) {
    case Reason::ClosedByClient:
      return "ClientDisconnect";
    case Reason::ClosedByServer:
      return wire::CauseOfCloseCode(event.closeCode);
    case Reason::Unreachable:
      return "Unreachable";
    case Reason::TlsFailure:
      return "TlsFailure";
    case Reason::TimedOut:
      return "Timeout";
    case Reason::None:
    case Reason::Failed:
      break;
  }
  return "ConnectionLost";
}

}  // namespace

// 1. Construction, listeners and the frame loop -----------------------------------------------

struct RoomsClient::Inbox {
  // Guards `events`, which the transport's callback fills and DispatchEvents empties.
  std::mutex mutex;
  std::condition_variable arrived;
  // Each event carries the generation of the link that produced it, so events of a replaced link
  // can be told apart and dropped.
  std::deque<std::pair<uint64_t, TransportEvent>> events;
};

// The inbox is shared because each link's callback keeps its own reference to it.
RoomsClient::RoomsClient(std::unique_ptr<Transport> transport)
    : transport_(std::move(transport)), inbox_(std::make_shared<Inbox>()) {}

RoomsClient::~RoomsClient() {
  // The transport's thread ends here; its sink only ever touched the shared inbox.
  transport_.reset();
}

// Null and already registered listeners are ignored. The client does not own them, so a listener
// must be removed before it is destroyed.
void RoomsClient::AddListener(RoomsListener* listener) {
  if (listener != nullptr &&
      std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void RoomsClient::RemoveListener(RoomsListener* listener) {
  std::erase(listeners_, listener);
}

// Walks a copy of the list, so callbacks may add or remove listeners. One added during a
// notification is first called for the next one.
template <typename Method, typename... Args>
void RoomsClient::Notify(Method method, const Args&... args) {
  const std::vector<RoomsListener*> listeners = listeners_;
  for (RoomsListener* listener : listeners) {
    // A callback may remove a listener that has not been called yet.
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
      (listener->*method)(args...);
    }
  }
}

// Both the hook and the scene loader capture this object, so it must stay in place while attached,
// and the runtime and client must outlive it.
FrameLoopAttachment::FrameLoopAttachment(Runtime& runtime, RoomsClient& client)
    : runtime_(runtime), client_(client) {
  hook_ = runtime_.AddFrameHook([this] { client_.DispatchEvents(); });
  client_.SetSceneLoader([this](const std::string& scene) { runtime_.LoadScene(scene); });
}

// Withdraws both callbacks, since either would otherwise run on a destroyed object.
FrameLoopAttachment::~FrameLoopAttachment() {
  runtime_.RemoveFrameHook(hook_);
  client_.SetSceneLoader(nullptr);
}

std::unique_ptr<FrameLoopAttachment> AttachToFrameLoop(Runtime& runtime, RoomsClient& client) {
  return std::make_unique<FrameLoopAttachment>(runtime, client);
}

// 2. Operations --------------------------------------------------------------------------------

bool RoomsClient::Require(bool condition, const char* operation, const char* why) const {
  if (!condition) log::Line("NetRooms: ", operation, " no se puede hacer ahora: ", why);
  return condition;
}

bool RoomsClient::IsConnected() const {
  // Joining counts as connected even while a redirect is opening a link to another node.
  // Connecting and Disconnecting do not count.
  return state_ == State::Connected || state_ == State::Joining || state_ == State::InRoom ||
         state_ == State::Leaving;
}

// True means only that the attempt has begun; the outcome arrives through OnConnectedToServer or
// OnDisconnected. All checks come before the first change, so a refused call leaves the client as
// it was.
bool RoomsClient::Connect(const ConnectSettings& settings) {
  if (!Require(state_ == State::Disconnected, "Connect", "ya hay una sesión")) return false;
  if (!IsWebSocketAddress(settings.serverAddress)) {
    log::Line("NetRooms: la dirección del servidor debe empezar con ws:// o wss://: ",
              settings.serverAddress);
    return false;
  }
  if (settings.appId.empty() || settings.gameVersion.empty() || settings.userKey.empty()) {
    log::Line(
        "NetRooms: faltan el id de la aplicación, la versión del juego o la clave del "
        "usuario");
    return false;
  }
  settings_ = settings;
  settings_.serverAddress = WithProtocolPath(settings.serverAddress);
  state_ = State::Connecting;
  // Anything left from an earlier session is cleared first, or its cause could be reported for
  // this one.
  disconnectCause_.clear();
  disconnectDetail_.clear();
  pending_.clear();
  redirect_.reset();
  OpenLink(settings_.serverAddress);
  return true;
}

void RoomsClient::Disconnect() {
  if (state_ == State::Disconnected || state_ == State::Disconnecting) return;
  state_ = State::Disconnecting;
  // Recorded before closing because HandleClosed prefers a recorded cause to the transport's. The
  // state becomes Disconnected, and listeners hear of it, once the Closed event is dispatched.
  disconnectCause_ = "ClientDisconnect";
  disconnectDetail_ = "disconnected by the game";
  // If the link is still opening, no frame can go out yet; should Opened arrive afterwards, its
  // handler sends this one.
  if (linkOpen_) Send(wire::Disconnect());
  transport_->Close();
}

void RoomsClient::SetNickname(const std::string& nickname) {
  // Kept even without a session, since the next Connect frame sends it. In a room the local entry
  // changes at once, without waiting for the server.
  settings_.nickname = nickname;
  if (auto it = players_.find(localActor_); it != players_.end()) it->second.nickname = nickname;
  if (!IsConnected()) return;
  const int64_t rid = NextRid();
  pending_[rid] = {RequestKind::SetNickname, "setNickname", {}, {}, false};
  Send(wire::SetNickname(rid, nickname));
}

// True means the request was sent; the answer comes through the listeners. Moving to Joining makes
// any further join or create fail its state check until then.
bool RoomsClient::JoinRandomRoom(const nlohmann::json& expected, int maxPlayers) {
  if (!Require(state_ == State::Connected, "JoinRandomRoom", "no hay sesión o ya hay una sala"))
    return false;
  const int64_t rid = NextRid();
  // Recorded under its request id, so the answer can be matched and a failure sent to the callback
  // for this kind of join.
  pending_[rid] = {RequestKind::JoinRandom, "joinRandom", {}, {}, false};
  state_ = State::Joining;
  Send(wire::JoinRandom(rid, expected, maxPlayers));
  return true;
}

bool RoomsClient::CreateRoom(const RoomOptions& options) {
  if (!Require(state_ == State::Connected, "CreateRoom", "no hay sesión o ya hay una sala"))
    return false;
  const int64_t rid = NextRid();
  pending_[rid] = {RequestKind::Create, "create", {}, {}, false};
  state_ = State::Joining;
  Send(wire::Create(rid, options));
  return true;
}

bool RoomsClient::JoinRoom(const std::string& name) {
  if (!Require(state_ == State::Connected, "JoinRoom", "no hay sesión o ya hay una sala"))
    return false;
  const int64_t rid = NextRid();
  pending_[rid] = {RequestKind::Join, "join", {}, {}, false};
  state_ = State::Joining;
  Send(wire::Join(rid, name, {}, {}));
  return true;
}

bool RoomsClient::RejoinRoom(const std::string& name, const std::string& reconnectToken) {
  if (!Require(state_ == State::Connected, "RejoinRoom", "no hay sesión o ya hay una sala"))
    return false;
  std::string token = reconnectToken;
  // An explicit token wins, then the one kept for this room name, and last the token of the room
  // entered most recently in this run.
  if (token.empty()) token = KeptToken(name).value_or(roomToken_);
  if (!Require(!token.empty(), "RejoinRoom", "no hay token de reconexión")) return false;
  const int64_t rid = NextRid();
  // The token is stored so a redirect can repeat the join with it, the room name so a refusal
  // forgets the right token.
  pending_[rid] = {RequestKind::Rejoin, "join", token, name, false};
  state_ = State::Joining;
  Send(wire::Join(rid, name, token, {}));
  return true;
}

bool RoomsClient::LeaveRoom(bool becomeInactive) {
  if (!Require(state_ == State::InRoom, "LeaveRoom", "no está en una sala")) return false;
  const int64_t rid = NextRid();
  // The last field marks leaving for good. Only then is the reconnect token dropped on
  // confirmation; a player who becomes inactive needs it to return.
  pending_[rid] = {RequestKind::Leave, "leave", {}, room_.name, !becomeInactive};
  state_ = State::Leaving;
  Send(wire::Leave(rid, becomeInactive));
  return true;
}

// The local room is not touched here; it changes when the server's RoomChanged frame arrives. A
// refusal is reported through OnRequestFailed.
bool RoomsClient::SetRoomSettings(const RoomSettings& settings) {
  if (!Require(state_ == State::InRoom, "SetRoomSettings", "no está en una sala")) return false;
  const int64_t rid = NextRid();
  pending_[rid] = {RequestKind::SetRoom, "setRoom", {}, {}, false};
  Send(wire::SetRoom(rid, settings));
  return true;
}

bool RoomsClient::Call(const std::string& name, CallTarget target, const nlohmann::json& args) {
  if (!Require(state_ == State::InRoom, "Call", "no está en una sala")) return false;
  if (!IsCallName(name)) {
    log::Line("NetRooms: nombre de llamada no válido: ", name);
    return false;
  }
  std::string frame = wire::Call(name, target, args);
  // The limit applies to the serialized frame, so it covers the name and the protocol's own fields
  // as well as the arguments.
  if (frame.size() > kMaxFrameBytes) {
    log::Line("NetRooms: la llamada ", name, " es demasiado grande (", frame.size(), " bytes)");
    return false;
  }
  Send(std::move(frame));
  if (target == CallTarget::All) {
    // For All, the caller's own listeners run before Call returns. Arguments that are not an array
    // are wrapped, so 5 is delivered as [5].
    RemoteCall local{name, args.is_array() ? args : nlohmann::json::array({args}), localActor_,
                     target};
    Notify(&RoomsListener::OnRemoteCall, local);
  }
  return true;
}

bool RoomsClient::LoadScene(const std::string& scene) {
  if (!Require(state_ == State::InRoom, "LoadScene", "no está en una sala")) return false;
  if (!Require(IsMaster(), "LoadScene", "solo el master carga escenas")) return false;
  if (scene.empty()) return false;
  Send(wire::LoadScene(scene));
  // The master applies the change at once instead of waiting for an answer, and advances the
  // sequence number to match the new scene.
  room_.scene = scene;
  ++room_.sceneSequence;
  RequestSceneLoad(scene);
  return true;
}

void RoomsClient::SetSceneLoader(std::function<void(const std::string&)> loader) {
  sceneLoader_ = std::move(loader);
}

// Returns copies, so callers can keep the list while later frames change the room.
std::vector<RoomPlayer> RoomsClient::players() const {
  std::vector<RoomPlayer> list;
  for (const auto& [actor, player] : players_) list.push_back(player);
  return list;
}

std::optional<RoomPlayer> RoomsClient::player(int actorNumber) const {
  if (auto it = players_.find(actorNumber); it != players_.end()) return it->second;
  return std::nullopt;
}

std::optional<RoomPlayer> RoomsClient::localPlayer() const {
  return player(localActor_);
}

std::optional<RoomPlayer> RoomsClient::masterPlayer() const {
  return player(room_.masterActorNumber);
}

bool RoomsClient::IsMaster() const {
  // Actor number 0 means no local player. Without that test, a room whose master number is also 0
  // would make this client its master.
  return InRoom() && localActor_ != 0 && room_.masterActorNumber == localActor_;
}

void RoomsClient::OpenLink(const std::string& url) {
  // A new number for each link makes DispatchEvents ignore whatever an earlier link still
  // delivers.
  const uint64_t generation = ++generation_;
  linkOpen_ = false;
  std::shared_ptr<Inbox> inbox = inbox_;
  // The callback captures the inbox and the generation but not the client, so it never touches
  // client state. It notifies after releasing the lock, so a woken waiter does not block on it.
  transport_->Open(url, [inbox, generation](TransportEvent event) {
    {
      std::lock_guard lock(inbox->mutex);
      inbox->events.emplace_back(generation, std::move(event));
    }
    inbox->arrived.notify_all();
  });
}

void RoomsClient::Send(std::string text) {
  transport_->Send(std::move(text));
}

void RoomsClient::RequestSceneLoad(const std::string& scene) {
  if (sceneLoader_) {
    // The loader runs before the listeners, so OnSceneToLoad arrives after the load has been
    // requested.
    sceneLoader_(scene);
    // What arrived after the load belongs to the new scene: it waits for the next drain.
    if (dispatching_) stopDispatch_ = true;
  }
  Notify(&RoomsListener::OnSceneToLoad, scene);
}

bool RoomsClient::HasReconnectToken(const std::string& roomName) const {
  return KeptToken(roomName).has_value();
}

// This run's token when it belongs to `room`, else the credential store's entry for `room`.
std::optional<std::string> RoomsClient::KeptToken(const std::string& room) const {
  if (room.empty()) return std::nullopt;
  if (!roomToken_.empty() && room_.name == room) return roomToken_;
  if (credentials_ == nullptr) return std::nullopt;
  const std::optional<std::string> kept = credentials_->Load(kKeptTokenKey);
  if (!kept) return std::nullopt;
  // Parsing with exceptions off turns malformed text into a value that is not an object, which the
  // next test treats as no token.
  const nlohmann::json entry = nlohmann::json::parse(*kept, nullptr, false);
  if (!entry.is_object() || entry.value("room", std::string()) != room) return std::nullopt;
  const auto token = entry.find("token");
  if (token == entry.end() || !token->is_string() || token->get<std::string>().empty()) {
    return std::nullopt;
  }
  return token->get<std::string>();
}

// There is a single entry, so entering another room replaces the previous room's token. A failed
// store is only logged; the join itself stands.
void RoomsClient::KeepToken() {
  if (credentials_ == nullptr || room_.name.empty() || roomToken_.empty()) return;
  const nlohmann::json entry = {{"room", room_.name}, {"token", roomToken_}};
  if (!credentials_->Store(kKeptTokenKey, entry.dump())) {
    log::Line("NetRooms: no se pudo guardar el token de reconexión de la sala ", room_.name);
  }
}

// The slot in `room` is gone for this player: its token is of no more use, here or kept.
void RoomsClient::ForgetToken(const std::string& room) {
  if (room.empty()) return;
  if (room_.name == room) roomToken_.clear();
  if (credentials_ == nullptr) return;
  const std::optional<std::string> kept = credentials_->Load(kKeptTokenKey);
  if (!kept) return;
  const nlohmann::json entry = nlohmann::json::parse(*kept, nullptr, false);
  // An entry for another room is left alone, while one that is not a JSON object is erased as
  // well.
  if (!entry.is_object() || entry.value("room", std::string()) == room) {
    credentials_->Erase(kKeptTokenKey);
  }
}

// The flags are derived from localActor_ and the room's master number, so this must run after
// either changes or a player is replaced.
void RoomsClient::RefreshFlags() {
  for (auto& [actor, player] : players_) {
    player.isLocal = actor == localActor_;
    player.isMaster = actor == room_.masterActorNumber;
  }
}

// room_ and roomToken_ are kept on purpose of rejoining: KeptToken and RejoinRoom still need them
// after the room is left or the link is lost.
void RoomsClient::LeaveRoomState() {
  players_.clear();
  localActor_ = 0;
}

// 3. Delivery ------------------------------------------------------------------------------------

void RoomsClient::DispatchEvents() {
  {
    // Events are only moved while the lock is held. Handling them afterwards keeps listener code
    // from blocking the transport's callback.
    std::lock_guard lock(inbox_->mutex);
    while (!inbox_->events.empty()) {
      arrived_.push_back(std::move(inbox_->events.front()));
      inbox_->events.pop_front();
    }
  }
  stopDispatch_ = false;
  dispatching_ = true;
  // Listeners can pause the queue and a scene load can stop it mid-way. The remaining events stay
  // in arrived_, ahead of newer ones, so order is kept across calls.
  while (queueRunning_ && !stopDispatch_ && !arrived_.empty()) {
    auto [generation, event] = std::move(arrived_.front());
    // Taken off the queue before handling, so an event is not seen twice if its handler stops the
    // loop.
    arrived_.pop_front();
    if (generation != generation_) continue;  // an earlier link (a redirect, a new session)
    HandleTransportEvent(event);
  }
  dispatching_ = false;
}

void RoomsClient::WaitForActivity(std::chrono::milliseconds limit) {
  // Events held over from an earlier drain no longer show in the inbox, so waiting on it alone
  // would sleep although there is work. While the queue is paused they do not count.
  if (!arrived_.empty() && queueRunning_) return;
  std::unique_lock lock(inbox_->mutex);
  // The predicate covers spurious wakeups and events that arrived before the wait began.
  inbox_->arrived.wait_for(lock, limit, [this] { return !inbox_->events.empty(); });
}

void RoomsClient::HandleTransportEvent(TransportEvent& event) {
  switch (event.kind) {
    case TransportEvent::Kind::Opened:
      linkOpen_ = true;
      // Disconnect was called while the link was still opening: say goodbye and close instead of
      // starting a session.
      if (state_ == State::Disconnecting) {
        Send(wire::Disconnect());
        transport_->Close();
        return;
      }
      {
        const int64_t rid = NextRid();
        // Tracked like other requests, so HandleError can recognise a refused session and end it.
        pending_[rid] = {RequestKind::Connect, "connect", {}, {}, false};
        Send(wire::Connect(rid, settings_.appId, settings_.gameVersion, settings_.nickname,
                           settings_.userKey));
      }
      return;
    case TransportEvent::Kind::Text: {
      std::string error;
      std::optional<wire::ServerFrame> frame = wire::Read(event.text, error);
      // An unreadable message is logged and skipped; the link and the state stay as they are.
      if (!frame) {
        log::Line("NetRooms: mensaje no válido del servidor: ", error);
        return;
      }
      HandleFrame(*frame);
      return;
    }
    case TransportEvent::Kind::Closed:
      HandleClosed(event);
      return;
  }
}

// 4. Server frames -----------------------------------------------------------------------------

void RoomsClient::HandleFrame(wire::ServerFrame& frame) {
  using Op = wire::ServerFrame::Op;
  // While closing, frames no longer change anything, except that the server's reason is noted if
  // none is recorded yet.
  if (state_ == State::Disconnecting || state_ == State::Disconnected) {
    if (frame.op == Op::Disconnected && disconnectCause_.empty()) {
      disconnectCause_ = frame.cause;
      disconnectDetail_ = frame.detail;
    }
    return;
  }
  std::optional<Pending> request;
  // The request is copied out and erased, so each one is answered at most once. Frames without a
  // known id go on with no request attached.
  if (frame.rid > 0) {
    if (auto it = pending_.find(frame.rid); it != pending_.end()) {
      request = it->second;
      pending_.erase(it);
    }
  }

  // Session-level frames are handled here and return. Room events fall through the default to the
  // second switch.
  switch (frame.op) {
    case Op::Connected:
      sessionId_ = frame.sessionId;
      sessionToken_ = frame.reconnectToken;
      node_ = frame.node;
      // Three pings within the server's silence limit, however short it was set.
      if (frame.heartbeatMs > 0) {
        // A limit of 30000 ms gives a ping every 10000 ms.
        transport_->PingAtLeastEvery(
            std::max(kShortestPingInterval, std::chrono::milliseconds(frame.heartbeatMs / 3)));
      }
      if (redirect_) {
        // A session on the room's node: repeat the join there.
        const int64_t rid = NextRid();
        // The original kind is kept, so a failure on the new node reaches the callback of the
        // first request. The state stays Joining and OnConnectedToServer is not called for this
        // hop.
        pending_[rid] = {redirect_->kind, "join", redirect_->token, redirect_->room, false};
        Send(wire::Join(rid, redirect_->room, redirect_->token, redirect_->claim));
        return;
      }
      state_ = State::Connected;
      Notify(&RoomsListener::OnConnectedToServer);
      return;
    case Op::Joined:
      HandleJoined(frame);
      return;
    case Op::Ok:
      if ((request && request->kind == RequestKind::Leave) || frame.re == "leave") {
        // A confirmation that arrives in any other state is ignored, so it cannot undo a later
        // change.
        if (state_ != State::Leaving && state_ != State::InRoom) return;
        if (request && request->forGood) ForgetToken(request->room);
        LeaveRoomState();
        state_ = State::Connected;
        Notify(&RoomsListener::OnLeftRoom);
        // The OnLeftRoom callback may already have started a join or a disconnect, so readiness is
        // announced only if the state is unchanged.
        if (state_ == State::Connected) Notify(&RoomsListener::OnConnectedToServer);
      }
      return;
    case Op::Pong:
    case Op::Unknown:
      return;
    case Op::Moved:
      // Only a join the client is waiting for is followed elsewhere.
      if (!request || state_ != State::Joining) {
        log::Line("NetRooms: redirección inesperada del servidor");
        return;
      }
      HandleMoved(frame, request->kind, request->token);
      return;
    case Op::Error:
      HandleError(frame, request);
      return;
    case Op::Disconnected:
      // Only noted here; OnDisconnected follows when the link itself closes, and HandleClosed then
      // reports this cause.
      disconnectCause_ = frame.cause;
      disconnectDetail_ = frame.detail;
      return;
    default:
      break;
  }

  // Room events: only for the room the client is in.
  if (!InRoom()) return;
  switch (frame.op) {
    case Op::PlayerEntered: {
      // Inserts a new player or overwrites the entry of an inactive one who returns.
      RoomPlayer& player = players_[frame.player.actorNumber];
      player = frame.player;
      RefreshFlags();
      // Listeners get a copy because a callback may change players_ while they are still being
      // called. The cases below do the same.
      const RoomPlayer entered = player;
      Notify(&RoomsListener::OnPlayerEntered, entered, frame.rejoined);
      return;
    }
    case Op::PlayerLeft: {
      auto it = players_.find(frame.actor);
      RoomPlayer left;
      // A player missing from the list is still reported, with just the actor number filled in.
      left.actorNumber = frame.actor;
      if (it != players_.end()) left = it->second;
      left.isActive = false;
      if (it != players_.end()) {
        // An inactive player stays listed, because the slot is held for a return; otherwise the
        // entry goes.
        if (frame.inactive) {
          it->second.isActive = false;
        } else {
          players_.erase(it);
        }
      }
      Notify(&RoomsListener::OnPlayerLeft, left, frame.inactive);
      return;
    }
    case Op::MasterChanged: {
      room_.masterActorNumber = frame.master;
      RefreshFlags();
      RoomPlayer master;
      master.actorNumber = frame.master;
      if (std::optional<RoomPlayer> known = player(frame.master)) master = *known;
      Notify(&RoomsListener::OnMasterChanged, master);
      return;
    }
    case Op::RoomChanged: {
      // The whole room record is replaced, master number included, so the players' flags are
      // recomputed.
      room_ = frame.room;
      RefreshFlags();
      const RoomInfo room = room_;
      Notify(&RoomsListener::OnRoomChanged, room);
      return;
    }
    case Op::PlayerChanged: {
      auto it = players_.find(frame.player.actorNumber);
      if (it == players_.end()) return;
      // Only these two fields are taken over, so the local and master flags stay correct without a
      // refresh.
      it->second.nickname = frame.player.nickname;
      it->second.isActive = frame.player.isActive;
      const RoomPlayer changed = it->second;
      Notify(&RoomsListener::OnPlayerChanged, changed);
      return;
    }
    case Op::Call:
      Notify(&RoomsListener::OnRemoteCall, frame.call);
      return;
    case Op::LoadScene:
      room_.scene = frame.scene;
      room_.sceneSequence = frame.sceneSequence;
      RequestSceneLoad(frame.scene);
      return;
    default:
      return;
  }
}

void RoomsClient::HandleJoined(wire::ServerFrame& frame) {
  // Entering a room is accepted only as the answer to a join in progress; otherwise it is logged
  // and the state is untouched.
  if (state_ != State::Joining) {
    log::Line("NetRooms: el servidor anunció una sala que no se pidió: ", frame.room.name);
    return;
  }
  redirect_.reset();
  state_ = State::InRoom;
  room_ = frame.room;
  localActor_ = frame.actor;
  players_.clear();
  for (const RoomPlayer& player : frame.players) players_[player.actorNumber] = player;
  RefreshFlags();
  // Copied because sessionToken_ is cleared when the link closes, whereas this one must outlast it
  // for a rejoin. KeepToken stores it under the name in room_, so room_ has to be set first.
  roomToken_ = sessionToken_;
  KeepToken();
  const RoomInfo room = room_;
  Notify(&RoomsListener::OnJoinedRoom, room, frame.rejoined);
  // A room that already has a scene gets it loaded for the newcomer, unless a listener has just
  // left the room or disconnected.
  if (state_ == State::InRoom && !room_.scene.empty()) RequestSceneLoad(room_.scene);
}

void RoomsClient::FailJoin(RequestKind kind, const Failure& failure) {
  switch (kind) {
    case RequestKind::JoinRandom:
      Notify(&RoomsListener::OnJoinRandomFailed, failure);
      return;
    case RequestKind::Create:
      Notify(&RoomsListener::OnCreateRoomFailed, failure);
      return;
    // Covers both joining by name and rejoining.
    default:
      Notify(&RoomsListener::OnJoinRoomFailed, failure);
      return;
  }
}

void RoomsClient::HandleError(wire::ServerFrame& frame, const std::optional<Pending>& request) {
  const Failure failure{frame.code, frame.detail, request ? request->op : frame.re};
  // Without a matching request the kind is only a filler; each branch below tests `request` before
  // relying on it.
  const RequestKind kind = request ? request->kind : RequestKind::SetRoom;
  if (request && kind == RequestKind::Connect) {
    // The session could not be opened (a version the server does not speak, a bad field).
    disconnectCause_ = frame.code;
    disconnectDetail_ = frame.detail;
    state_ = State::Disconnecting;
    transport_->Close();
    return;
  }
  if (request && (kind == RequestKind::JoinRandom || kind == RequestKind::Create ||
                  kind == RequestKind::Join || kind == RequestKind::Rejoin)) {
    // Dropping the redirect makes the next join count its hops from 1 again. The session itself
    // survives a failed join, so the client returns to Connected and can try another room.
    redirect_.reset();
    if (state_ == State::Joining) state_ = State::Connected;
    // Refused outright (the slot's lifetime ran out, it was given up, the room is gone): the
    // token is dropped. A server that cannot answer now ("Unavailable") leaves it kept.
    if (kind == RequestKind::Rejoin && (frame.code == "NoSlot" || frame.code == "NotFound")) {
      ForgetToken(request->room);
    }
    FailJoin(kind, failure);
    return;
  }
  if (request && kind == RequestKind::Leave) {
    // "NotInRoom": the server holds no room for this session, so it is out of it already.
    if (state_ == State::Leaving) {
      if (request->forGood) ForgetToken(request->room);
      LeaveRoomState();
      state_ = State::Connected;
      Notify(&RoomsListener::OnLeftRoom);
      // As after a confirmed leave, OnLeftRoom may already have moved the client on.
      if (state_ == State::Connected) Notify(&RoomsListener::OnConnectedToServer);
    }
    return;
  }
  // What remains are refused room settings or nicknames and errors that match no request; none of
  // them changes the state.
  log::Line("NetRooms: el servidor rechazó ",
            failure.request.empty() ? "un mensaje" : failure.request, ": ", failure.code, " (",
            failure.detail, ")");
  Notify(&RoomsListener::OnRequestFailed, failure);
}

void RoomsClient::HandleMoved(wire::ServerFrame& frame, RequestKind kind,
                              const std::string& token) {
  // Creating a room is not among the requests that can be sent to another node.
  if (kind != RequestKind::JoinRandom && kind != RequestKind::Join && kind != RequestKind::Rejoin) {
    log::Line("NetRooms: redirección inesperada del servidor");
    return;
  }
  // The first redirect counts as 1 and each further one adds to the stored count.
  const int hops = redirect_ ? redirect_->hops + 1 : 1;
  std::string refusal;
  if (hops > kMaxRedirects) {
    refusal = "too many redirects";
  } else if (!IsWebSocketAddress(frame.url)) {
    refusal = "redirect to an address that is not ws:// or wss://";
  } else if (settings_.serverAddress.rfind("wss://", 0) == 0 && frame.url.rfind("wss://", 0) != 0) {
    // The session's user key and tokens never leave TLS once they were under it.
    refusal = "redirect from wss:// to an unencrypted address";
  }
  if (!refusal.empty()) {
    // The old node closes this session after a redirect, so the search ends with it.
    log::Line("NetRooms: no se sigue la redirección a ", frame.url, ": ", refusal);
    // Recorded before closing, so OnDisconnected names the refused redirect rather than an
    // ordinary client disconnect.
    disconnectCause_ = "BadRedirect";
    disconnectDetail_ = refusal;
    state_ = State::Disconnecting;
    transport_->Close();
    return;
  }
  Redirect redirect;
  redirect.url = frame.url;
  redirect.room = frame.roomName;
  redirect.claim = frame.claim;
  redirect.token = token;
  redirect.kind = kind;
  redirect.hops = hops;
  // Must be set before the new link opens: the Connected frame from the new node finds it and
  // repeats the join there.
  redirect_ = redirect;
  // Requests sent over the old link can no longer be answered. OpenLink also advances the
  // generation, so the old link's Closed event is dropped and does not end the session.
  pending_.clear();
  OpenLink(frame.url);
}

// 5. End of the link
// -------------------------------------------------------------------------------

void RoomsClient::HandleClosed(const TransportEvent& event) {
  linkOpen_ = false;
  // A further Closed event after the session has ended is ignored, so OnDisconnected is reported
  // once.
  if (state_ == State::Disconnected) return;
  Failure cause;
  // A recorded cause is more precise than the transport's: a server that announced its reason and
  // then closed is reported with that reason.
  cause.code = !disconnectCause_.empty() ? disconnectCause_ : CauseOfTransport(event);
  cause.detail = !disconnectDetail_.empty() ? disconnectDetail_ : event.text;
  // All session state is reset before listeners are told, so an OnDisconnected callback can call
  // Connect right away. The room's name and token remain for RejoinRoom.
  state_ = State::Disconnected;
  pending_.clear();
  redirect_.reset();
  sessionId_.clear();
  sessionToken_.clear();
  LeaveRoomState();
  disconnectCause_.clear();
  disconnectDetail_.clear();
  log::Line("NetRooms: desconectado (", cause.code, "): ", cause.detail);
  Notify(&RoomsListener::OnDisconnected, cause);
}

}  // namespace truco::runtime::net
