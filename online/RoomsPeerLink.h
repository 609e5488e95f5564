// The online table's link to the other device over the rooms service: the room's master
// deals, calls go through the rooms client, and calls that arrive go to the table screen that
// is running.
#pragma once

#include <string>
#include <string_view>

#include "online/PeerLink.h"
#include "runtime/Runtime.h"
#include "runtime/net/RoomsClient.h"

namespace truco::online {

class RoomsPeerLink final : public PeerLink, public runtime::net::RoomsListener {
 public:
  // `client` must be in the room of the match; it and `runtime` outlive the link.
  RoomsPeerLink(runtime::net::RoomsClient& client, runtime::Runtime& runtime);
  ~RoomsPeerLink() override;
  RoomsPeerLink(const RoomsPeerLink&) = delete;
  RoomsPeerLink& operator=(const RoomsPeerLink&) = delete;

  bool IsMaster() const override;
  std::string OtherNickname() const override;
  void Call(std::string_view method, PeerTarget target, const nlohmann::json& args) override;
  void LoadSceneForBoth(const std::string& scene) override;
  void CloseRoom() override;
  void Disconnect() override;
  bool Disconnected() const override;
  bool InRoom() const override;
  bool OtherPlayerInRoom() const override;

  // What the service says reaches the table screen that is running.
  void OnRemoteCall(const runtime::net::RemoteCall& call) override;
  void OnPlayerLeft(const runtime::net::RoomPlayer& player, bool inactive) override;
  void OnDisconnected(const runtime::net::Failure& cause) override;

 private:
  runtime::net::RoomsClient& client_;
  runtime::Runtime& runtime_;
};

}  // namespace truco::online
