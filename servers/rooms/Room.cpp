/*
 * Runs one room: who is in it, which player is master, and when slots and the room itself expire.
 * Requests change members_ or settings_, then answer the sender and broadcast the event to active
 * members, while the directory hears of seats taken and released. A departure either frees the
 * slot or keeps it for a rejoin, then goes through AfterDeparture, which picks the master and
 * starts the empty countdown. Time enters only through arguments, so the owner must call Expire
 * when NextDeadline is due. No lock is taken here, so calls must not overlap.
 */
#include "servers/rooms/Room.h"

#include <algorithm>

namespace truco::rooms {

namespace {
Clock::time_point After(Clock::time_point now, int64_t milliseconds) {
  return now + std::chrono::milliseconds(milliseconds);
}
}  // namespace

Room::Room(std::string name, RoomSettings settings, DirectoryHooks& directory)
    : name_(std::move(name)), settings_(std::move(settings)), directory_(directory) {}

// Counts connected players; members_.size() also includes kept slots.
int Room::ActivePlayers() const {
  return static_cast<int>(
      std::count_if(members_.begin(), members_.end(), [](const Member& m) { return m.active; }));
}

// The pointer is into members_ and is valid only until a member is added or erased.
Room::Member* Room::FindActive(const Peer* peer) {
  for (auto& member : members_) {
    if (member.active && member.peer.get() == peer) return &member;
  }
  return nullptr;
}

void Room::Broadcast(const Frame& frame, const Peer* except) {
  for (auto& member : members_) {
    if (member.active && member.peer.get() != except) member.peer->Deliver(frame);
  }
}

Json Room::PlayerJson(const Member& member) {
  return {{"actor", member.actor}, {"nickname", member.nickname}, {"active", member.active}};
}

Json Room::RoomJson() const {
  return {{"name", name_},
          {"maxPlayers", settings_.maxPlayers},
          {"props", settings_.props},
          {"lobbyKeys", settings_.lobbyKeys},
          {"emptyTtlMs", settings_.emptyTtlMs},
          {"playerTtlMs", settings_.playerTtlMs},
          {"visible", settings_.visible},
          {"open", settings_.open},
          {"master", master_},
          {"scene", scene_},
          {"sceneSeq", sceneSeq_}};
}

// Lists kept slots too, and the joiner itself, who must be in members_ by now.
Json Room::JoinedJson(const Member& joiner, bool rejoined, const Json& rid) const {
  Json frame = {{"op", "joined"}};
  if (!rid.is_null()) frame["rid"] = rid;
  frame["actor"] = joiner.actor;
  frame["rejoined"] = rejoined;
  frame["room"] = RoomJson();
  Json players = Json::array();
  for (const auto& member : members_) players.push_back(PlayerJson(member));
  frame["players"] = std::move(players);
  return frame;
}

// The active member with the lowest actor number is master, and 0 means nobody is active. With
// actors 1, 2 and 3, the departure of 1 makes 2 master, and a rejoin by 1 takes the role back.
void Room::UpdateMaster() {
  int lowest = 0;
  for (const auto& member : members_) {
    if (member.active && (lowest == 0 || member.actor < lowest)) lowest = member.actor;
  }
  if (lowest == master_) return;
  master_ = lowest;
  if (master_ != 0)
    Broadcast(MakeFrame(Json{{"op", "masterChanged"}, {"master", master_}}), nullptr);
}

// Each path ends in JoinFinished, with 0 for a refusal and the actor number for success.
void Room::Join(Joiner joiner) {
  auto refuse = [&](const char* code, const char* detail) {
    // A new player's granted seat goes back to the directory.
    if (!joiner.rejoinToken) directory_.GrantDropped(name_, joiner.grant);
    joiner.peer->Deliver(MakeFrame(ErrorJson(joiner.rid, joiner.re, code, detail)));
    joiner.peer->JoinFinished(0);
  };
  if (gone_) return refuse("NotFound", "room is gone");

  // Both the token and the user key must match a slot.
  if (joiner.rejoinToken) {
    auto slot = std::find_if(members_.begin(), members_.end(), [&](const Member& m) {
      return m.token == *joiner.rejoinToken && m.userKey == joiner.userKey;
    });
    if (slot == members_.end()) return refuse("NoSlot", "no slot is kept for this token");
    if (slot->active) {
      // The old connection is still up (half-open): it gives way, as if it had dropped.
      auto old = std::move(slot->peer);
      // Cleared before the old session is ended, so a Leave from that peer finds no active member
      // and cannot disturb the slot.
      slot->active = false;
      old->EndSession("Replaced", "the slot was taken back by a newer session");
      Broadcast(MakeFrame(Json{{"op", "playerLeft"}, {"actor", slot->actor}, {"inactive", true}}),
                nullptr);
    }
    slot->active = true;
    slot->peer = joiner.peer;
    // The earlier token stops matching; the next rejoin must present this one.
    slot->token = joiner.sessionToken;
    slot->nickname = joiner.nickname;
    emptyUntil_.reset();
    Broadcast(
        MakeFrame(Json{{"op", "playerEntered"}, {"player", PlayerJson(*slot)}, {"rejoined", true}}),
        joiner.peer.get());
    // Runs before the joined frame is built, so that frame names the current master.
    UpdateMaster();
    joiner.peer->Deliver(MakeFrame(JoinedJson(*slot, true, joiner.rid)));
    joiner.peer->JoinFinished(slot->actor);
    return;
  }

  if (static_cast<int>(members_.size()) >= settings_.maxPlayers) {
    // The directory granted a seat the room does not have.
    return refuse("Full", "room is full");
  }
  Member member;
  // Numbers only go up, so a departed player's number does not pass to a newcomer.
  member.actor = nextActor_++;
  member.nickname = std::move(joiner.nickname);
  member.userKey = std::move(joiner.userKey);
  member.token = std::move(joiner.sessionToken);
  member.active = true;
  member.peer = joiner.peer;
  emptyUntil_.reset();
  // One is added because the member is not in the list yet: with 2 present, 3 is reported.
  directory_.SeatTaken(name_, joiner.grant, static_cast<int>(members_.size()) + 1);
  // Sent before the newcomer is appended, so it reaches only those already there.
  Broadcast(
      MakeFrame(Json{{"op", "playerEntered"}, {"player", PlayerJson(member)}, {"rejoined", false}}),
      nullptr);
  members_.push_back(std::move(member));
  UpdateMaster();
  const auto& added = members_.back();
  joiner.peer->Deliver(MakeFrame(JoinedJson(added, false, joiner.rid)));
  joiner.peer->JoinFinished(added.actor);
}

// Later indexes shift down by one. For a slot that was kept, this is the second playerLeft, now
// with `inactive` false.
void Room::Remove(size_t index) {
  int actor = members_[index].actor;
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(index));
  directory_.SeatReleased(name_, static_cast<int>(members_.size()));
  Broadcast(MakeFrame(Json{{"op", "playerLeft"}, {"actor", actor}, {"inactive", false}}), nullptr);
}

// A peer without an active slot is ignored and gets no reply. A kept slot still occupies its seat,
// so the directory is not told until Remove.
void Room::Leave(const Peer* peer, bool inactive, const Json& rid, bool reply,
                 Clock::time_point now) {
  auto it = std::find_if(members_.begin(), members_.end(),
                         [&](const Member& m) { return m.active && m.peer.get() == peer; });
  if (it == members_.end()) return;
  // The reply goes out before the peer is forgotten: the leaver sees it after every earlier event.
  if (reply) it->peer->Deliver(MakeFrame(OkJson(rid, "leave")));
  if (inactive && settings_.playerTtlMs > 0) {
    it->active = false;
    it->peer.reset();
    // With playerTtlMs at 30000, the slot can be reclaimed for 30 seconds from `now`.
    it->keptUntil = After(now, settings_.playerTtlMs);
    Broadcast(MakeFrame(Json{{"op", "playerLeft"}, {"actor", it->actor}, {"inactive", true}}),
              nullptr);
  } else {
    Remove(static_cast<size_t>(it - members_.begin()));
  }
  AfterDeparture(now);
}

void Room::AfterDeparture(Clock::time_point now) {
  UpdateMaster();
  if (ActivePlayers() > 0 || gone_) return;
  // A TTL of 0 ends the room at once, along with any kept slots. Otherwise a countdown already
  // running is not restarted.
  if (settings_.emptyTtlMs == 0) {
    Finish();
  } else if (!emptyUntil_) {
    emptyUntil_ = After(now, settings_.emptyTtlMs);
  }
}

// Both callers have checked that nobody is active, so no event is sent. Setting gone_ makes later
// joins fail.
void Room::Finish() {
  gone_ = true;
  members_.clear();
  emptyUntil_.reset();
  directory_.RoomGone(name_);
}

void Room::SetRoom(const Peer* peer, const RoomPatch& patch, const Json& rid) {
  auto* member = FindActive(peer);
  if (member == nullptr) return;
  if (member->actor != master_) {
    member->peer->Deliver(
        MakeFrame(ErrorJson(rid, "setRoom", "NotMaster", "only the master may change the room")));
    return;
  }
  // New TTLs apply to later departures; deadlines already set stay as they are.
  if (patch.visible) settings_.visible = *patch.visible;
  if (patch.open) settings_.open = *patch.open;
  if (patch.emptyTtlMs) settings_.emptyTtlMs = *patch.emptyTtlMs;
  if (patch.playerTtlMs) settings_.playerTtlMs = *patch.playerTtlMs;
  // Only these two settings are passed on to the directory.
  if (patch.visible || patch.open) directory_.RoomChanged(name_, settings_.visible, settings_.open);
  member->peer->Deliver(MakeFrame(OkJson(rid, "setRoom")));
  Broadcast(MakeFrame(Json{{"op", "roomChanged"}, {"room", RoomJson()}}), nullptr);
}

void Room::LoadScene(const Peer* peer, const std::string& scene, const Json& rid) {
  auto* member = FindActive(peer);
  if (member == nullptr) return;
  if (member->actor != master_) {
    member->peer->Deliver(
        MakeFrame(ErrorJson(rid, "loadScene", "NotMaster", "only the master may load a scene")));
    return;
  }
  scene_ = scene;
  // Rises even when the same scene is loaded again.
  ++sceneSeq_;
  Broadcast(MakeFrame(Json{{"op", "loadScene"}, {"scene", scene_}, {"sceneSeq", sceneSeq_}}), peer);
}

void Room::SetNickname(const Peer* peer, const std::string& nickname, const Json& rid) {
  auto* member = FindActive(peer);
  if (member == nullptr) return;
  member->nickname = nickname;
  member->peer->Deliver(MakeFrame(OkJson(rid, "setNickname")));
  Broadcast(MakeFrame(Json{{"op", "playerChanged"}, {"player", PlayerJson(*member)}}), peer);
}

void Room::Call(const Peer* peer, CallTarget target, const Frame& frame, const Json& rid) {
  auto* member = FindActive(peer);
  if (member == nullptr) {
    // The session believed it was in this room, but the room let it go meanwhile.
    return;
  }
  (void)rid;
  // The frame is passed on unchanged; AllViaServer also returns it to the sender, in the same
  // order as the others get it.
  Broadcast(frame, target == CallTarget::AllViaServer ? nullptr : peer);
}

// A deadline equal to `now` has passed, so waking exactly at NextDeadline is enough.
void Room::Expire(Clock::time_point now) {
  if (gone_) return;
  for (size_t i = 0; i < members_.size();) {
    if (!members_[i].active && members_[i].keptUntil <= now) {
      // `i` stays put because the next member moves into this place.
      Remove(i);
    } else {
      ++i;
    }
  }
  if (emptyUntil_ && *emptyUntil_ <= now && ActivePlayers() == 0) Finish();
}

// The earliest of the empty countdown and the kept slots' deadlines, or nullopt when nothing is
// waiting.
std::optional<Clock::time_point> Room::NextDeadline() const {
  std::optional<Clock::time_point> next = emptyUntil_;
  for (const auto& member : members_) {
    if (!member.active && (!next || member.keptUntil < *next)) next = member.keptUntil;
  }
  return next;
}

}  // namespace truco::rooms
