/*
 * Translates between the online table and the rooms client: requests go out through the client,
 * and its callbacks are handed to the table. The link keeps no match state, so its answers follow
 * the client's current room and players. The running controller is looked up when each callback
 * arrives, and the event is dropped if that is not an online table.
 */
#include "online/RoomsPeerLink.h"

#include "online/GameManagerOnline.h"

namespace truco::online {

using runtime::net::CallTarget;

RoomsPeerLink::RoomsPeerLink(runtime::net::RoomsClient& client, runtime::Runtime& runtime)
    : client_(client), runtime_(runtime) {
  client_.AddListener(this);
}

// Unregistering here keeps the client from calling a destroyed listener, so the client must still
// exist at this point.
RoomsPeerLink::~RoomsPeerLink() {
  client_.RemoveListener(this);
}

bool RoomsPeerLink::IsMaster() const {
  return client_.IsMaster();
}

std::string RoomsPeerLink::OtherNickname() const {
  // Takes the first remote player listed, active or not, so the nickname stays available while
  // that player is listed as away; with none listed the result is empty.
  for (const runtime::net::RoomPlayer& player : client_.players()) {
    if (!player.isLocal) return player.nickname;
  }
  return {};
}

void RoomsPeerLink::Call(std::string_view method, PeerTarget target, const nlohmann::json& args) {
  const CallTarget to = target == PeerTarget::OTHERS ? CallTarget::Others
                        : target == PeerTarget::ALL  ? CallTarget::All
                                                     : CallTarget::AllViaServer;
  // For ALL the client runs the local copy itself (OnRemoteCall) before it returns.
  client_.Call(std::string(method), to, args);
}

void RoomsPeerLink::LoadSceneForBoth(const std::string& scene) {
  if (client_.IsMaster()) client_.LoadScene(scene);
}

void RoomsPeerLink::CloseRoom() {
  if (client_.InRoom() && client_.IsMaster()) client_.SetRoomOpen(false);
}

void RoomsPeerLink::Disconnect() {
  client_.Disconnect();
}

bool RoomsPeerLink::Disconnected() const {
  return client_.state() == runtime::net::RoomsClient::State::Disconnected;
}

bool RoomsPeerLink::InRoom() const {
  return client_.state() == runtime::net::RoomsClient::State::InRoom;
}

bool RoomsPeerLink::OtherPlayerInRoom() const {
  if (!client_.InRoom()) return false;
  for (const runtime::net::RoomPlayer& player : client_.players()) {
    if (!player.isLocal && player.isActive) return true;
  }
  return false;
}

namespace {
GameManagerOnline* RunningTable(runtime::Runtime& runtime) {
  // The cast gives nullptr both for no controller and for another screen's.
  return dynamic_cast<GameManagerOnline*>(runtime.controller());
}
}  // namespace

void RoomsPeerLink::OnRemoteCall(const runtime::net::RemoteCall& call) {
  if (GameManagerOnline* table = RunningTable(runtime_)) table->OnPeerCall(call.name, call.args);
}

// The table gets the same call whatever the inactive flag says; this device's own departure is
// filtered out.
void RoomsPeerLink::OnPlayerLeft(const runtime::net::RoomPlayer& player, bool /*inactive*/) {
  if (player.isLocal) return;
  if (GameManagerOnline* table = RunningTable(runtime_)) table->OnOtherPlayerLeftRoom();
}

void RoomsPeerLink::OnDisconnected(const runtime::net::Failure& cause) {
  // The session this device ended itself is not a lost connection.
  if (cause.code == "ClientDisconnect") return;
  if (GameManagerOnline* table = RunningTable(runtime_)) table->OnConnectionLost();
}

}  // namespace truco::online
