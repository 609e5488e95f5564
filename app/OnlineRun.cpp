#include "app/OnlineRun.h"

#include <chrono>
#include <cstdio>

#include "engine/GameData.h"
#include "engine/support/DeckLoader.h"
#include "online/GameManagerOnline.h"
#include "online/NetworkManager.h"
#include "online/RoomsPeerLink.h"
#include "profile/PlayerProfile.h"
#include "profile/PlayerProfileObjects.h"
#include "runtime/Runtime.h"
#include "runtime/net/RoomsClient.h"
#include "services/ServicesConstants.h"

namespace truco::app {

int RunOnlineHeadless(runtime::Headless& headless, const std::string& roomsAddress,
                      double maxRealSeconds) {
  using namespace std::chrono_literals;
  runtime::Runtime& rt = headless.runtime();
  PlayerProfile& profile = PlayerProfile::Instance(rt);
  std::optional<PlayerProfileObjects> objects = PlayerProfileObjects::Load(rt.resources().root());
  const int32_t points = objects ? objects->PointsAt(profile.pointsIndx) : 30;

  runtime::net::RoomsClient client;
  client.SetCredentialStore(&rt.credentials());
  auto attachment = runtime::net::AttachToFrameLoop(rt, client);
  online::NetworkManager::Seeker seeker;
  seeker.avatarIndx = profile.avatarIndx;
  seeker.playerNick = profile.playerNick;
  seeker.mail = profile.mail;
  seeker.pointsIndx = profile.pointsIndx;
  seeker.flor = profile.flor;
  seeker.deviceIdentifier = rt.deviceIdentifier();
  const std::string address =
      roomsAddress.empty() ? Services::ServicesConstants::ROOMS_SERVER_URI() : roomsAddress;
  online::NetworkManager manager(client, rt.settings(), address, seeker);
  online::RoomsPeerLink link(client, rt);
  online::SetProcessPeerLink(&link);
  manager.onStart = [&] {
    // Both devices start the same match; the master's load brings the other along.
    GameData& match = truco::SharedGameData();
    if (!match.trucoDeck()) match.SetTrucoDeck(truco::LoadDeck("TrucoDeck"));
    match.MatchInitialization(0, points, profile.flor, 30.0f);
    if (client.IsMaster()) client.LoadScene(GameManagerOnline::kSceneName);
  };

  std::string status;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(maxRealSeconds));
  double now = 0;
  manager.Connect(now);
  int result = 1;
  while (std::chrono::steady_clock::now() < deadline) {
    headless.Step();
    now += 0.02;
    manager.Update(now);
    if (manager.connectionStatusText != status) {
      status = manager.connectionStatusText;
      std::fprintf(stderr, "%s\n", status.c_str());
    }
    if (rt.quitRequested()) {
      result = 0;
      break;
    }
    if (!manager.GetIsConnecting() && !manager.GetGameStarting()) break;  // the search ended
    client.WaitForActivity(1ms);
  }
  online::SetProcessPeerLink(nullptr);
  manager.Disconnect();
  return result;
}

}  // namespace truco::app
