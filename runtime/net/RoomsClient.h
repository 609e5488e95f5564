// The game's client of the rooms service (truco-rooms, docs/rooms-protocol.md): a session with
// the server, at most one room at a time, the room's players, remote calls by name and the
// master's scene loads.
//
// Threads: every call and every listener callback happens on the main thread. The transport
// works on a thread of its own and only queues what arrives; DispatchEvents (called once a
// frame by the runtime's frame loop, see AttachToFrameLoop, or by a test's manual clock)
// applies the queue to the client's state and calls the listeners, in arrival order.
//
// Operations return false, with a diagnostic line, when the client is not in a state to do
// them (JoinRandomRoom before the session is open, Call outside a room, ...); nothing is sent
// then. Otherwise their outcome comes back as a listener callback. A refusal by the server
// carries a machine code (Failure::code, the protocol's error codes) and an English detail.
//
// The session ends (OnDisconnected) after Disconnect, when the server ends it, or when the link
// fails or goes silent (the transport pings every few seconds and gives up after its idle
// time-out). A room that lives on another node ("moved") is followed inside the client: it
// connects there, opens a session with the same settings and joins; listeners only see the
// outcome of the join they asked for.
//
//   RoomsClient client;
//   auto attachment = AttachToFrameLoop(runtime, client);  // or DispatchEvents() once a frame
//   client.AddListener(this);
//   client.Connect({address, "truco", "1", nickname, userKey});
//   // OnConnectedToServer: client.JoinRandomRoom(expected, 2);
//   // OnJoinRandomFailed:  client.CreateRoom(options);
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/net/RoomsTypes.h"
#include "runtime/net/Transport.h"

namespace truco::runtime {
class CredentialStore;
class Runtime;
}  // namespace truco::runtime

namespace truco::runtime::net {

namespace wire {
struct ServerFrame;
}

struct ConnectSettings {
  std::string serverAddress = "ws://127.0.0.1:7350";  // the protocol's path is added if absent
  std::string appId = "truco";
  std::string gameVersion;  // rooms are matched only within the same app id and game version
  std::string nickname;
  std::string userKey;  // who the user is; a kept slot is taken back only with the same key
};

// What the client tells the game. Every method has an empty default; a listener overrides what
// it needs. Callbacks may call the client's operations.
class RoomsListener {
 public:
  virtual ~RoomsListener() = default;
  // The session is open and the client is in no room: after Connect, and again each time it
  // has left a room (so a search can go on from here).
  virtual void OnConnectedToServer() {}
  // The client is in a room (created by it, found at random or joined by name).
  virtual void OnJoinedRoom(const RoomInfo& /*room*/, bool /*rejoined*/) {}
  virtual void OnJoinRandomFailed(const Failure& /*failure*/) {}  // "NoMatch": create one
  virtual void OnJoinRoomFailed(const Failure& /*failure*/) {}    // "NotFound", "Full", ...
  virtual void OnCreateRoomFailed(const Failure& /*failure*/) {}  // "NameTaken", ...
  virtual void OnLeftRoom() {}
  virtual void OnPlayerEntered(const RoomPlayer& /*player*/, bool /*rejoined*/) {}
  // Another player became inactive (its slot is kept) or left for good.
  virtual void OnPlayerLeft(const RoomPlayer& /*player*/, bool /*inactive*/) {}
  virtual void OnMasterChanged(const RoomPlayer& /*newMaster*/) {}
  virtual void OnRoomChanged(const RoomInfo& /*room*/) {}
  virtual void OnPlayerChanged(const RoomPlayer& /*player*/) {}
  virtual void OnRemoteCall(const RemoteCall& /*call*/) {}
  // The master loaded a scene (or the room had one when this client joined). With a scene
  // loader set (AttachToFrameLoop sets the runtime's) the scene is already asked for.
  virtual void OnSceneToLoad(const std::string& /*scene*/) {}
  // The server refused a request that has no callback of its own (a call, a scene load, a
  // change of the room's settings or of the nickname), or dropped frames over the rate.
  virtual void OnRequestFailed(const Failure& /*failure*/) {}
  // The session is over. `cause.code`: "ClientDisconnect" after Disconnect; the server's cause
  // ("ServerShutdown", "Timeout", "Replaced", "RateLimited", "TooLarge", "SlowReader",
  // "VersionMismatch", ...); or the link's: "ConnectionLost", "Timeout" (the server went
  // silent), "Unreachable", "TlsFailure".
  virtual void OnDisconnected(const Failure& /*cause*/) {}
};

class RoomsClient {
 public:
  enum class State {
    Disconnected,
    Connecting,     // link and session being set up
    Connected,      // session open, in no room
    Joining,        // a join, random join or create is under way
    InRoom,         //
    Leaving,        // a leave is under way
    Disconnecting,  // Disconnect was called; OnDisconnected follows
  };

  // The WebSocket transport with default options (library truco_runtime_net), or another
  // (tests pass a fake).
  RoomsClient();
  explicit RoomsClient(std::unique_ptr<Transport> transport);
  ~RoomsClient();
  RoomsClient(const RoomsClient&) = delete;
  RoomsClient& operator=(const RoomsClient&) = delete;

  void AddListener(RoomsListener* listener);
  void RemoveListener(RoomsListener* listener);  // safe from inside a callback

  // Session ---------------------------------------------------------------------------------
  bool Connect(const ConnectSettings& settings);
  // Ends the session (the player's slot in a room is kept as inactive for its lifetime).
  // OnDisconnected follows with "ClientDisconnect". Nothing happens when already disconnected.
  void Disconnect();
  // Changes the nickname now (in the session and the room) or for the next Connect.
  void SetNickname(const std::string& nickname);

  // Rooms -----------------------------------------------------------------------------------
  // The oldest visible, open, not full room whose lobby properties equal `expected` and whose
  // player limit is `maxPlayers` (0: any).
  bool JoinRandomRoom(const nlohmann::json& expected, int maxPlayers);
  bool CreateRoom(const RoomOptions& options);
  bool JoinRoom(const std::string& name);
  // Takes back this user's kept slot in `name` with the token of the session that entered it
  // (empty: the token known for `name`, from this run or kept in the credential store; else
  // the last one of this run). "NoSlot" when the slot is gone.
  bool RejoinRoom(const std::string& name, const std::string& reconnectToken = {});
  // Leaves the room for good, or as inactive (the slot is kept for the room's player
  // lifetime). OnLeftRoom then OnConnectedToServer follow.
  bool LeaveRoom(bool becomeInactive);
  // Master only; every player, this one too, then gets OnRoomChanged.
  bool SetRoomSettings(const RoomSettings& settings);
  bool SetRoomVisible(bool visible) { return SetRoomSettings({visible, {}, {}, {}}); }
  bool SetRoomOpen(bool open) { return SetRoomSettings({{}, open, {}, {}}); }

  // Calls and scenes ------------------------------------------------------------------------
  // A remote call of `name` with `args` (a JSON array; any other value travels as the only
  // argument). Target All runs the local copy (OnRemoteCall) before returning.
  bool Call(const std::string& name, CallTarget target,
            const nlohmann::json& args = nlohmann::json::array());
  // Master only: the others load `scene` too, and so does a player who joins later. The local
  // load goes through the scene loader.
  bool LoadScene(const std::string& scene);
  // Who loads scenes for this client (nullptr: nobody; listeners still hear OnSceneToLoad).
  void SetSceneLoader(std::function<void(const std::string&)> loader);

  // Reconnect tokens from one run to the next -------------------------------------------------
  // Keeps the token of the room entered last in `store` (the protected credential store, never
  // the plain settings), together with the room's name, so that RejoinRoom(name) still takes
  // the slot back after the game restarted. Written on every entry into a room; dropped when
  // the room is left for good or a rejoin is refused ("NoSlot", "NotFound"). nullptr: this run
  // only. The store must outlive the client.
  void SetCredentialStore(CredentialStore* store) { credentials_ = store; }
  // A reconnect token for `roomName` is known (this run's, or one kept by an earlier run).
  bool HasReconnectToken(const std::string& roomName) const;

  // Delivery ---------------------------------------------------------------------------------
  // Applies what the transport queued and calls the listeners. Main thread, once a frame.
  // After a scene load it stops, so what came later reaches the new scene's objects.
  void DispatchEvents();
  // Blocks until the transport has queued something or `limit` passes; at once when something
  // is queued already. For loops with nothing else to do between drains (tests, tools).
  void WaitForActivity(std::chrono::milliseconds limit);
  // While false, arrivals stay queued (for example across a scene change).
  void SetMessageQueueRunning(bool running) { queueRunning_ = running; }
  bool messageQueueRunning() const { return queueRunning_; }

  // State -----------------------------------------------------------------------------------
  State state() const { return state_; }
  bool IsConnected() const;  // the session is open (in a room or not)
  bool InRoom() const { return state_ == State::InRoom || state_ == State::Leaving; }
  // The current room; after leaving, the last one (its name is what a later rejoin needs).
  const RoomInfo& room() const { return room_; }
  // The room's players (active and inactive), by actor number.
  std::vector<RoomPlayer> players() const;
  std::optional<RoomPlayer> localPlayer() const;
  std::optional<RoomPlayer> masterPlayer() const;
  std::optional<RoomPlayer> player(int actorNumber) const;
  bool IsMaster() const;
  const std::string& sessionId() const { return sessionId_; }
  const std::string& node() const { return node_; }
  // The token of the session that entered the last room in this run.
  const std::string& roomReconnectToken() const { return roomToken_; }
  const ConnectSettings& settings() const { return settings_; }

 private:
  enum class RequestKind { Connect, JoinRandom, Create, Join, Rejoin, Leave, SetRoom, SetNickname };
  struct Pending {
    RequestKind kind;
    std::string op;
    std::string token;     // a rejoin's reconnect token, repeated after a redirect
    std::string room;      // the room a rejoin or a leave is about
    bool forGood = false;  // a leave that gives the slot up
  };
  struct Redirect {
    std::string url;
    std::string room;
    std::string claim;
    std::string token;
    RequestKind kind = RequestKind::Join;
    int hops = 0;
    bool sessionOpen = false;
  };
  struct Inbox;  // what the transport's thread hands over, behind a lock

  void OpenLink(const std::string& url);
  void Send(std::string text);
  int64_t NextRid() { return ++lastRid_; }
  void HandleTransportEvent(TransportEvent& event);
  void HandleFrame(wire::ServerFrame& frame);
  void HandleJoined(wire::ServerFrame& frame);
  void HandleError(wire::ServerFrame& frame, const std::optional<Pending>& request);
  void HandleMoved(wire::ServerFrame& frame, RequestKind kind, const std::string& token);
  void HandleClosed(const TransportEvent& event);
  void FailJoin(RequestKind kind, const Failure& failure);
  void LeaveRoomState();
  void RefreshFlags();
  void RequestSceneLoad(const std::string& scene);
  bool Require(bool condition, const char* operation, const char* why) const;
  std::optional<std::string> KeptToken(const std::string& room) const;
  void KeepToken();
  void ForgetToken(const std::string& room);
  template <typename Method, typename... Args>
  void Notify(Method method, const Args&... args);

  std::unique_ptr<Transport> transport_;
  std::shared_ptr<Inbox> inbox_;
  // Taken from the inbox, not yet applied, each with the opening it came from.
  std::deque<std::pair<uint64_t, TransportEvent>> arrived_;
  uint64_t generation_ = 0;  // the current opening; events of older ones are dropped
  bool linkOpen_ = false;
  std::vector<RoomsListener*> listeners_;
  std::function<void(const std::string&)> sceneLoader_;
  bool queueRunning_ = true;
  bool stopDispatch_ = false;
  bool dispatching_ = false;

  State state_ = State::Disconnected;
  ConnectSettings settings_;
  std::string sessionId_;
  std::string sessionToken_;
  std::string roomToken_;
  CredentialStore* credentials_ = nullptr;
  std::string node_;
  std::string disconnectCause_;  // named by the server before the link closed
  std::string disconnectDetail_;
  int64_t lastRid_ = 0;
  std::map<int64_t, Pending> pending_;
  std::optional<Redirect> redirect_;

  RoomInfo room_;
  int localActor_ = 0;
  std::map<int, RoomPlayer> players_;
};

// Drives `client` from the runtime's frame loop (its events are delivered at the start of
// every frame, after a pending scene load) and lets it load scenes through the runtime. Lasts
// while the returned object lives; both must outlive it.
class FrameLoopAttachment {
 public:
  FrameLoopAttachment(Runtime& runtime, RoomsClient& client);
  ~FrameLoopAttachment();
  FrameLoopAttachment(const FrameLoopAttachment&) = delete;
  FrameLoopAttachment& operator=(const FrameLoopAttachment&) = delete;

 private:
  Runtime& runtime_;
  RoomsClient& client_;
  int hook_ = 0;
};

std::unique_ptr<FrameLoopAttachment> AttachToFrameLoop(Runtime& runtime, RoomsClient& client);

}  // namespace truco::runtime::net
