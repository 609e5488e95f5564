// The records of the rooms service as the game sees them: rooms, players, remote calls and
// failures. The wire form of each is in docs/rooms-protocol.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace truco::runtime::net {

// Who receives a remote call.
enum class CallTarget {
  Others,        // every other active player
  All,           // every other active player, and the sender's own copy at once, locally
  AllViaServer,  // every active player, the sender included, in the room's order
};

struct RoomPlayer {
  int actorNumber = 0;  // from 1, in order of entry; never reused in a room
  std::string nickname;
  bool isActive = true;   // false: the player's slot is kept while it is away
  bool isLocal = false;   // this device's player
  bool isMaster = false;  // the room's master (the lowest active actor number)
};

// What a room is made with.
struct RoomOptions {
  std::string name;  // empty: the server makes an unguessable one
  int maxPlayers = 2;
  nlohmann::json customProperties = nlohmann::json::object();
  std::vector<std::string> lobbyKeys;  // the keys a random join matches on
  int emptyRoomTtlMs = 0;              // how long the room outlives its last active player
  int playerTtlMs = 0;                 // how long an inactive player's slot is kept
  bool isVisible = true;               // random joins see it
  bool isOpen = true;                  // new players may join
};

struct RoomInfo {
  std::string name;
  int maxPlayers = 0;
  nlohmann::json customProperties = nlohmann::json::object();
  std::vector<std::string> lobbyKeys;
  int emptyRoomTtlMs = 0;
  int playerTtlMs = 0;
  bool isVisible = true;
  bool isOpen = true;
  int masterActorNumber = 0;  // 0 while no player is active
  std::string scene;          // the scene the master last loaded, empty when none
  int64_t sceneSequence = 0;
};

// A change of the room's settings, by the master; fields left empty stay as they are.
struct RoomSettings {
  std::optional<bool> isVisible;
  std::optional<bool> isOpen;
  std::optional<int> emptyRoomTtlMs;
  std::optional<int> playerTtlMs;
};

struct RemoteCall {
  std::string name;
  nlohmann::json args = nlohmann::json::array();
  int senderActorNumber = 0;
  CallTarget target = CallTarget::Others;
};

// A refusal or a failure: `code` is for programs ("NoMatch", "Full", "NotMaster",
// "ConnectionLost", ...), `detail` is English for the log, `request` names the operation that
// failed when there was one ("joinRandom", "call", ...).
struct Failure {
  std::string code;
  std::string detail;
  std::string request;
};

}  // namespace truco::runtime::net
