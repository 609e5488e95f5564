// The room directory: which rooms exist, where they live and who may still enter them. It admits
// players (a seat is granted here before the room sees the joiner) and does the matchmaking of
// joinRandom, atomically, oldest room first. MemoryDirectory serves one node; RedisDirectory
// shares the directory between nodes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "servers/rooms/Room.h"

namespace truco::rooms {

// The server's per-room object (the Room and the strand it runs on); opaque here.
struct RoomHandle;

// The outcome of a directory request: a room on this node, a room on another node (`url`, with
// the seat `claim` held there), or a refusal with a protocol error code.
struct Admission {
  std::shared_ptr<RoomHandle> room;
  std::string url;
  std::string roomName;
  std::string claim;  // remote: the seat held there for the client
  std::string grant;  // local: the seat granted here
  std::string code;
  std::string detail;
  bool Refused() const { return !code.empty(); }
  bool Remote() const { return !url.empty(); }

  static Admission Refuse(std::string code, std::string detail) {
    Admission a;
    a.code = std::move(code);
    a.detail = std::move(detail);
    return a;
  }
  static Admission Local(std::shared_ptr<RoomHandle> room, std::string name) {
    Admission a;
    a.room = std::move(room);
    a.roomName = std::move(name);
    return a;
  }
};

// Builds the handle of a new room on this node, bound to `hooks`.
using RoomFactory =
    std::function<std::shared_ptr<RoomHandle>(const std::string& name, const RoomSettings&)>;

// A scope keeps apart the rooms of different applications and game versions.
std::string Scope(const std::string& appId, const std::string& gameVersion);

class Directory : public DirectoryHooks {
 public:
  // Registers a new room (named, or with a fresh unguessable name) holding one seat for its
  // creator. NameTaken when the name exists.
  virtual Admission Create(const std::string& scope, const std::optional<std::string>& name,
                           const RoomSettings& settings, const RoomFactory& factory) = 0;
  // The oldest visible, open, not full room of the scope whose lobby properties equal
  // `expected` (and whose maxPlayers equals `maxPlayers` unless it is 0), with one seat held.
  virtual Admission JoinRandom(const std::string& scope, const Json& expected, int maxPlayers) = 0;
  // A room by name. A new player needs an open room with a free seat (one is held); a rejoin
  // only needs the room (its slot is the room's to check). `claim` is a seat held by JoinRandom.
  virtual Admission JoinByName(const std::string& scope, const std::string& name, bool rejoin,
                               const std::string& claim) = 0;
  virtual size_t RoomCount() const = 0;
  // Forgets every room (at shutdown, so the rooms are released before their strands).
  virtual void Clear() = 0;
  // Called every few seconds: a shared directory keeps this node marked alive.
  virtual void Heartbeat() {}
};

class MemoryDirectory final : public Directory {
 public:
  Admission Create(const std::string& scope, const std::optional<std::string>& name,
                   const RoomSettings& settings, const RoomFactory& factory) override;
  Admission JoinRandom(const std::string& scope, const Json& expected, int maxPlayers) override;
  Admission JoinByName(const std::string& scope, const std::string& name, bool rejoin,
                       const std::string& claim) override;
  size_t RoomCount() const override;
  void Clear() override;

  void SeatTaken(const std::string&, const std::string&, int) override {}
  void GrantDropped(const std::string& room, const std::string& grant) override;
  void SeatReleased(const std::string& room, int members) override;
  void RoomChanged(const std::string& room, bool visible, bool open) override;
  void RoomGone(const std::string& room) override;

 private:
  struct Entry {
    std::string scope;
    uint64_t order = 0;
    int maxPlayers = 0;
    Json lobby;  // the props named by the lobby keys
    bool visible = true;
    bool open = true;
    int seats = 0;  // members plus seats granted and not yet taken
    std::shared_ptr<RoomHandle> handle;
  };

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> rooms_;
  // Per scope, the rooms by age: the matchmaking scans them oldest first.
  std::unordered_map<std::string, std::map<uint64_t, std::string>> byAge_;
  uint64_t nextOrder_ = 1;
};

// True when every key of `expected` is in `lobby` with an equal value (numbers compare by
// value, so 1 and 1.0 are equal; 1 and "1" are not).
bool LobbyMatches(const Json& lobby, const Json& expected);
// The props named by the lobby keys.
Json LobbyOf(const RoomSettings& settings);

}  // namespace truco::rooms
