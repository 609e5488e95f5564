#include "app/OnlineRun.h"

#include <chrono>
#include <cstdio>

#include "engine/GameData.h"
#include "engine/support/DeckLoader.h"
#include "online/OnlineSession.h"
#include "profile/PlayerProfile.h"
#include "profile/PlayerProfileObjects.h"
#include "runtime/Runtime.h"

namespace truco::app {

int RunOnlineHeadless(runtime::Headless& headless, online::OnlineSession& session,
                      double maxRealSeconds) {
  using namespace std::chrono_literals;
  runtime::Runtime& rt = headless.runtime();
  PlayerProfile& profile = PlayerProfile::Instance(rt);
  std::optional<PlayerProfileObjects> objects = PlayerProfileObjects::Load(rt.resources().root());
  const int32_t points = objects ? objects->PointsAt(profile.pointsIndx) : 30;

  // Both devices start the same match; when the room is full the master's load of the table
  // brings the other along (no screen is on show to fade first).
  GameData& match = truco::SharedGameData();
  if (!match.trucoDeck()) match.SetTrucoDeck(truco::LoadDeck("TrucoDeck"));
  match.MatchInitialization(0, points, profile.flor, 30.0f);

  const online::NetworkManager& manager = session.network();
  std::string status;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(maxRealSeconds));
  session.Connect();
  int result = 1;
  while (std::chrono::steady_clock::now() < deadline) {
    headless.Step();
    if (manager.connectionStatusText != status) {
      status = manager.connectionStatusText;
      std::fprintf(stderr, "%s\n", status.c_str());
    }
    if (rt.quitRequested()) {
      result = 0;
      break;
    }
    if (!manager.GetIsConnecting() && !manager.GetGameStarting()) break;  // the search ended
    session.client().WaitForActivity(1ms);
  }
  session.Disconnect();
  return result;
}

}  // namespace truco::app
