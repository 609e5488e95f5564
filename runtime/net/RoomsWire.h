// The rooms protocol's frames (docs/rooms-protocol.md, version 1): the client's requests
// written as JSON text, and the server's frames read into one record.
//
// Reading is strict about the fields the client uses (a frame with one of them missing or of
// the wrong type is refused with a reason) and ignores every other field. A frame whose "op"
// the client does not know is read as Op::Unknown, so a newer server's additions pass by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/net/RoomsTypes.h"

namespace truco::runtime::net::wire {

inline constexpr int kProtocolVersion = 1;
// The path of the protocol's version on the server; added to an address that names none.
inline constexpr std::string_view kPath = "/v1";

std::string_view TargetName(CallTarget target);
std::optional<CallTarget> TargetFromName(std::string_view name);

// Requests. `rid` is the request id the reply will carry.
std::string Connect(int64_t rid, const std::string& appId, const std::string& gameVersion,
                    const std::string& nickname, const std::string& userKey);
std::string Create(int64_t rid, const RoomOptions& options);
std::string JoinRandom(int64_t rid, const nlohmann::json& expected, int maxPlayers);
std::string Join(int64_t rid, const std::string& name, const std::string& reconnectToken,
                 const std::string& claim);
std::string Leave(int64_t rid, bool inactive);
std::string SetRoom(int64_t rid, const RoomSettings& settings);
std::string SetNickname(int64_t rid, const std::string& nickname);
// Not acknowledged: only a failure is answered.
std::string Call(const std::string& name, CallTarget target, const nlohmann::json& args);
std::string LoadScene(const std::string& scene);
std::string Disconnect();

struct ServerFrame {
  enum class Op {
    Connected,
    Joined,
    Ok,
    Pong,
    Moved,
    Error,
    PlayerEntered,
    PlayerLeft,
    MasterChanged,
    RoomChanged,
    PlayerChanged,
    Call,
    LoadScene,
    Disconnected,
    Unknown,
  };
  Op op = Op::Unknown;
  std::string opName;
  int64_t rid = 0;  // 0: the frame answers no request

  // connected
  std::string sessionId;
  std::string reconnectToken;
  std::string node;
  int heartbeatMs = 0;
  // joined (room also in roomChanged)
  int actor = 0;
  RoomInfo room;
  std::vector<RoomPlayer> players;
  bool rejoined = false;  // joined, playerEntered
  // ok, error
  std::string re;
  std::string code;
  std::string detail;  // error, disconnected
  // moved
  std::string url;
  std::string roomName;
  std::string claim;
  // playerEntered, playerChanged
  RoomPlayer player;
  // playerLeft
  bool inactive = false;
  // masterChanged
  int master = 0;
  // call
  RemoteCall call;
  // loadScene
  std::string scene;
  int64_t sceneSequence = 0;
  // disconnected
  std::string cause;
};

// The frame, or nothing with `error` saying what is wrong with it.
std::optional<ServerFrame> Read(std::string_view text, std::string& error);

// The cause a connection's end gives when no "disconnected" frame named one: from the
// WebSocket close code, else "ConnectionLost".
std::string CauseOfCloseCode(int closeCode);

}  // namespace truco::runtime::net::wire
