// The other device of an online match as the online table sees it: the room's numbering, the
// other player's nickname, remote calls by name and the master's scene loads. The realtime
// client stands behind it in the game; tests wire two tables to each other directly.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/Constants.h"

namespace truco::online {

enum class PeerTarget {
  OTHERS,          // the other device only
  ALL,             // the other device, and this device's own copy at once
  ALL_VIA_SERVER,  // both devices, in the order the service relays them
};

class PeerLink {
 public:
  virtual ~PeerLink() = default;
  // Whether this device is the room's master (it deals every hand).
  virtual bool IsMaster() const = 0;
  // The other player's nickname: "<avatar index>,<name>" and, from the online session, the
  // device key and the e-mail after further commas.
  virtual std::string OtherNickname() const = 0;
  // A remote call of `method` on the other device's table (and on this one's for ALL and
  // ALL_VIA_SERVER), with `args` as a JSON array.
  virtual void Call(std::string_view method, PeerTarget target, const nlohmann::json& args) = 0;
  // The master's load of `scene` on both devices; a non-master's request is ignored (the
  // master's load brings it along).
  virtual void LoadSceneForBoth(const std::string& scene) = 0;
  // Closes the room to new players. Only the master may; another device's request is dropped.
  // A kept slot can still be taken back by its player.
  virtual void CloseRoom() {}
  // Ends this device's session with the service (the room keeps its slot for a return);
  // Disconnected turns true once the session is over. A link with no session is always
  // disconnected.
  virtual void Disconnect() {}
  virtual bool Disconnected() const { return true; }
  // Whether this device is in the room now (not between rooms, not disconnected).
  virtual bool InRoom() const { return true; }
  // Whether the other player is in the room now (not away, not gone).
  virtual bool OtherPlayerInRoom() const { return true; }
};

// The link an online table screen uses: the process's (set by the online session), or the one
// a ScopedPeerLink names on the current thread (two tables in one process, as tests run them).
PeerLink* CurrentPeerLink();
void SetProcessPeerLink(PeerLink* link);

class ScopedPeerLink {
 public:
  explicit ScopedPeerLink(PeerLink* link);
  ~ScopedPeerLink();
  ScopedPeerLink(const ScopedPeerLink&) = delete;
  ScopedPeerLink& operator=(const ScopedPeerLink&) = delete;

 private:
  PeerLink* previous_;
};

}  // namespace truco::online
