// The room directory shared by several truco-rooms nodes through Redis. Every room lives on the
// node that created it; Redis holds where it lives, its seats and its lobby properties, and
// decides admissions with Lua scripts, so matchmaking is atomic across nodes. A room on another
// node is answered with that node's address and a seat held there (`moved`).
//
// Keys (prefix "truco:rooms:"): room:NAME (hash), claims:NAME (sorted set of held seats by
// expiry), age:SCOPE (sorted set of room names by creation), node:ID (alive marker with a TTL),
// noderooms:ID (the rooms of a node, cleared when it starts again), seq (creation counter).
//
// A room's seats in use, visibility and openness are written by its node as the room has them
// (with a version, so an older state never overwrites a newer one); a state whose write failed is
// written again on the node's next heartbeat.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "servers/rooms/Directory.h"

struct redisContext;

namespace truco::rooms {

class RedisDirectory final : public Directory {
 public:
  // `url`: redis://[:password@]HOST:PORT or unix:///path/to/socket.
  RedisDirectory(std::string url, std::string nodeId, std::string nodeUrl);
  ~RedisDirectory() override;

  // Connects, loads the scripts, forgets the rooms an earlier run of this node left behind and
  // marks the node alive. False with `error` set on failure.
  bool Connect(std::string& error);

  Admission Create(const std::string& scope, const std::optional<std::string>& name,
                   const RoomSettings& settings, const RoomFactory& factory) override;
  Admission JoinRandom(const std::string& scope, const Json& expected, int maxPlayers) override;
  Admission JoinByName(const std::string& scope, const std::string& name, bool rejoin,
                       const std::string& claim) override;
  size_t RoomCount() const override;
  void Clear() override;
  void Heartbeat() override;

  void SeatTaken(const std::string& room, const std::string& grant, int members) override;
  void GrantDropped(const std::string& room, const std::string& grant) override;
  void SeatReleased(const std::string& room, int members) override;
  void RoomChanged(const std::string& room, bool visible, bool open) override;
  void RoomGone(const std::string& room) override;

 private:
  struct Reply;
  // Runs one script; the reply's strings, or nullopt when Redis could not be reached.
  std::optional<std::vector<std::string>> Run(size_t script, const std::vector<std::string>& keys,
                                              const std::vector<std::string>& arguments);
  redisContext* Acquire(std::string& error);
  void Release(redisContext* context, bool healthy);
  Admission FromReply(const std::optional<std::vector<std::string>>& reply, const char* verb);
  // What the owner node knows of one of its rooms, as the room last gave it: each change gets
  // the next version, and Redis keeps the highest version written.
  struct OwnedRoom {
    int members = 0;
    bool visible = true;
    bool open = true;
    uint64_t version = 0;
    bool saved = true;  // the write of this version reached Redis
  };
  OwnedRoom NextState(const std::string& room, const std::function<void(OwnedRoom&)>& change);
  void StateWritten(const std::string& room, uint64_t version, bool written);
  static std::vector<std::string> StateArguments(const OwnedRoom& state);
  void WriteUnsavedStates();

  std::string url_;
  std::string nodeId_;
  std::string nodeUrl_;
  std::vector<std::string> scriptShas_;

  std::mutex poolMutex_;
  std::vector<redisContext*> idle_;

  mutable std::mutex localMutex_;
  std::unordered_map<std::string, std::shared_ptr<RoomHandle>> local_;
  std::unordered_map<std::string, OwnedRoom> owned_;  // under localMutex_
};

}  // namespace truco::rooms
