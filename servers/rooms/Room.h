// One room's state: its settings, its players (active or kept inactive), the master, the scene,
// and the relay of calls. A Room is used from one thread at a time (its owner's strand); it never
// blocks and takes no lock. It talks to its players through Peer and to the room directory
// through DirectoryHooks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "servers/rooms/Protocol.h"

namespace truco::rooms {

// A player's connection as the room sees it. Every method may be called from any thread and
// returns at once; frames handed to Deliver from one thread reach the client in that order.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void Deliver(Frame frame) = 0;
  // The outcome of a join: the actor number in the room, or 0 when it was refused (the error
  // frame has been delivered before).
  virtual void JoinFinished(int actor) = 0;
  // The room ends this peer's session (a newer session took its slot back).
  virtual void EndSession(std::string cause, std::string detail) = 0;
};

// What the room tells the directory that admits players: a granted seat taken by its player or
// dropped unused, a seat given back (a player left for good or its kept slot ran out), the
// visibility or openness changed, the room is gone. `grant` names the seat the directory granted;
// `members` is the room's own count of seats in use afterwards (active players and kept slots),
// which a shared directory writes as it is rather than adding or taking one.
class DirectoryHooks {
 public:
  virtual ~DirectoryHooks() = default;
  virtual void SeatTaken(const std::string& room, const std::string& grant, int members) = 0;
  virtual void GrantDropped(const std::string& room, const std::string& grant) = 0;
  virtual void SeatReleased(const std::string& room, int members) = 0;
  virtual void RoomChanged(const std::string& room, bool visible, bool open) = 0;
  virtual void RoomGone(const std::string& room) = 0;
};

struct RoomSettings {
  int maxPlayers = 2;
  Json props = Json::object();
  std::vector<std::string> lobbyKeys;
  int64_t emptyTtlMs = 0;
  int64_t playerTtlMs = 0;
  bool visible = true;
  bool open = true;
};

struct RoomPatch {
  std::optional<bool> visible;
  std::optional<bool> open;
  std::optional<int64_t> emptyTtlMs;
  std::optional<int64_t> playerTtlMs;
};

struct Joiner {
  std::shared_ptr<Peer> peer;
  std::string nickname;
  std::string userKey;
  std::string sessionToken;
  // Set for a rejoin: the token of the session that last held the slot.
  std::optional<std::string> rejoinToken;
  // The seat the directory granted a new player.
  std::string grant;
  Json rid;
  std::string re = "join";  // the request op its errors answer
};

enum class CallTarget { Others, All, AllViaServer };

class Room {
 public:
  Room(std::string name, RoomSettings settings, DirectoryHooks& directory);

  const std::string& Name() const { return name_; }
  const RoomSettings& Settings() const { return settings_; }
  bool Gone() const { return gone_; }
  int ActivePlayers() const;

  // A new player (its seat already granted by the directory) or a rejoin with a token. Delivers
  // `joined` or an error to the joiner, then calls its JoinFinished.
  void Join(Joiner joiner);
  // The player of `peer` leaves, for good or keeping its slot; `rid` answers a leave request.
  void Leave(const Peer* peer, bool inactive, const Json& rid, bool reply, Clock::time_point now);
  void SetRoom(const Peer* peer, const RoomPatch& patch, const Json& rid);
  void LoadScene(const Peer* peer, const std::string& scene, const Json& rid);
  void SetNickname(const Peer* peer, const std::string& nickname, const Json& rid);
  // Relays a call frame already written by the sender's session. Calls from a peer that is not
  // an active member are answered with NotInRoom.
  void Call(const Peer* peer, CallTarget target, const Frame& frame, const Json& rid);

  // Ends kept slots and the empty room whose lifetime ran out at `now`.
  void Expire(Clock::time_point now);
  // The next moment Expire has work, if any.
  std::optional<Clock::time_point> NextDeadline() const;

  Json RoomJson() const;

 private:
  struct Member {
    int actor = 0;
    std::string nickname;
    std::string userKey;
    std::string token;
    bool active = false;
    std::shared_ptr<Peer> peer;
    Clock::time_point keptUntil{};
  };

  Member* FindActive(const Peer* peer);
  void Broadcast(const Frame& frame, const Peer* except);
  void Remove(size_t index);
  void AfterDeparture(Clock::time_point now);
  void UpdateMaster();
  void Finish();
  static Json PlayerJson(const Member& member);
  Json JoinedJson(const Member& joiner, bool rejoined, const Json& rid) const;

  std::string name_;
  RoomSettings settings_;
  DirectoryHooks& directory_;
  std::vector<Member> members_;
  int nextActor_ = 1;
  int master_ = 0;
  std::string scene_;
  int64_t sceneSeq_ = 0;
  std::optional<Clock::time_point> emptyUntil_;
  bool gone_ = false;
};

}  // namespace truco::rooms
