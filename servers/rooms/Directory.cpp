/*
 * Keeps the in-memory register of rooms and hands out their seats. Rooms are stored by name, and a
 * second map lists the names of each scope by creation number for matchmaking; both maps change
 * together under one mutex. Creating or newly joining a room counts a seat before the caller gets
 * the handle, and the release hooks give it back. The free functions build the scope key and
 * compare lobby properties.
 */
#include "servers/rooms/Directory.h"

namespace truco::rooms {

// The separator keeps the pairs "ab" + "c" and "a" + "bc" from giving the same key.
std::string Scope(const std::string& appId, const std::string& gameVersion) {
  return appId + '\x1f' + gameVersion;
}

namespace {
// Two integers are compared without going through double, which could not tell 2^53 from 2^53 + 1.
// An integer and a float do meet as doubles, so 1 equals 1.0.
bool SameValue(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_integer() && b.is_number_integer()) {
      if (a.is_number_unsigned() || b.is_number_unsigned()) return a == b;
      return a.get<int64_t>() == b.get<int64_t>();
    }
    return a.get<double>() == b.get<double>();
  }
  return a == b;
}
}  // namespace

// An empty `expected` matches every lobby, and extra lobby keys are ignored. A key expected as
// null must still be present.
bool LobbyMatches(const Json& lobby, const Json& expected) {
  for (const auto& [key, value] : expected.items()) {
    auto it = lobby.find(key);
    if (it == lobby.end() || !SameValue(*it, value)) return false;
  }
  return true;
}

Json LobbyOf(const RoomSettings& settings) {
  Json lobby = Json::object();
  for (const auto& key : settings.lobbyKeys) {
    auto it = settings.props.find(key);
    if (it != settings.props.end()) lobby[key] = *it;
  }
  return lobby;
}

Admission MemoryDirectory::Create(const std::string& scope, const std::optional<std::string>& name,
                                  const RoomSettings& settings, const RoomFactory& factory) {
  std::lock_guard lock(mutex_);
  std::string roomName = name ? *name : RandomId();
  while (!name && rooms_.count(roomName) > 0) roomName = RandomId();
  // Names are unique across scopes, because rooms_ is keyed by the name alone.
  if (rooms_.count(roomName) > 0)
    return Admission::Refuse("NameTaken", "a room of that name exists");
  Entry entry;
  entry.scope = scope;
  entry.order = nextOrder_++;
  entry.maxPlayers = settings.maxPlayers;
  entry.lobby = LobbyOf(settings);
  entry.visible = settings.visible;
  entry.open = settings.open;
  entry.seats = 1;
  // Runs under the lock, so the factory must not call back into this directory: the mutex is not
  // recursive. Neither map has changed yet if it throws.
  entry.handle = factory(roomName, settings);
  auto handle = entry.handle;
  byAge_[scope][entry.order] = roomName;
  rooms_.emplace(roomName, std::move(entry));
  return Admission::Local(std::move(handle), roomName);
}

Admission MemoryDirectory::JoinRandom(const std::string& scope, const Json& expected,
                                      int maxPlayers) {
  std::lock_guard lock(mutex_);
  auto ages = byAge_.find(scope);
  if (ages != byAge_.end()) {
    for (const auto& [order, roomName] : ages->second) {
      auto& entry = rooms_.at(roomName);
      if (!entry.visible || !entry.open || entry.seats >= entry.maxPlayers) continue;
      if (maxPlayers != 0 && entry.maxPlayers != maxPlayers) continue;
      if (!LobbyMatches(entry.lobby, expected)) continue;
      // Counted under the same lock as the check, so two joiners cannot both get the last seat:
      // with 3 of 4 taken, the first makes it 4 and the second passes this room over.
      ++entry.seats;
      return Admission::Local(entry.handle, roomName);
    }
  }
  return Admission::Refuse("NoMatch", "no open room matches");
}

Admission MemoryDirectory::JoinByName(const std::string& scope, const std::string& name,
                                      bool rejoin, const std::string& /*claim*/) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(name);
  // A room in another scope gets the same answer as a missing one.
  if (it == rooms_.end() || it->second.scope != scope) {
    return Admission::Refuse("NotFound", "no room of that name");
  }
  auto& entry = it->second;
  if (!rejoin) {
    if (!entry.open) return Admission::Refuse("Closed", "room is closed");
    if (entry.seats >= entry.maxPlayers) return Admission::Refuse("Full", "room is full");
    ++entry.seats;
  }
  return Admission::Local(entry.handle, name);
}

size_t MemoryDirectory::RoomCount() const {
  std::lock_guard lock(mutex_);
  return rooms_.size();
}

// The rooms are swapped out and destroyed after the unlock, so a handle whose destruction calls a
// hook here does not deadlock.
void MemoryDirectory::Clear() {
  std::unordered_map<std::string, Entry> rooms;
  {
    std::lock_guard lock(mutex_);
    rooms.swap(rooms_);
    byAge_.clear();
  }
}

void MemoryDirectory::GrantDropped(const std::string& room, const std::string&) {
  SeatReleased(room, 0);
}

// Here the seats also count the grants not yet taken, so one is given back rather than the
// room's count written: in memory the release cannot be lost.
void MemoryDirectory::SeatReleased(const std::string& room, int /*members*/) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(room);
  // A late release for a room already gone is ignored, and the count stops at zero.
  if (it != rooms_.end() && it->second.seats > 0) --it->second.seats;
}

void MemoryDirectory::RoomChanged(const std::string& room, bool visible, bool open) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return;
  it->second.visible = visible;
  it->second.open = open;
}

void MemoryDirectory::RoomGone(const std::string& room) {
  std::shared_ptr<RoomHandle> last;  // released after the lock
  // Locals are destroyed in reverse order, so the lock must be declared after `last` to be
  // released before it.
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return;
  last = std::move(it->second.handle);
  auto ages = byAge_.find(it->second.scope);
  if (ages != byAge_.end()) {
    // Must come before the erase from rooms_, as the scope and order are read from that entry.
    ages->second.erase(it->second.order);
    if (ages->second.empty()) byAge_.erase(ages);
  }
  rooms_.erase(it);
}

}  // namespace truco::rooms
