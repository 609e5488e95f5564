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
  std::printf("Partido a %d puntos, %s\n", static_cast<int>(points),
              profile.flor != 0 ? "con flor" : "sin flor");
  std::fflush(stdout);

  const online::NetworkManager& manager = session.network();
  std::string status;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(maxRealSeconds));
  session.Connect();
  // Game time runs kGameSecondsPerRealSecond times faster than real time, at that pace and no
  // faster: the two devices' clocks then keep step as two phones' would, so neither starts the
  // next hand while the other is still adding the last one's points, and a match takes
  // seconds.
  constexpr double kGameSecondsPerRealSecond = 20;
  constexpr double kFrameSeconds = 0.02;
  const auto started = std::chrono::steady_clock::now();
  double gameSeconds = 0;
  int result = 1;
  while (std::chrono::steady_clock::now() < deadline) {
    headless.Step(kFrameSeconds);
    gameSeconds += kFrameSeconds;
    if (manager.connectionStatusText != status) {
      status = manager.connectionStatusText;
      std::fprintf(stderr, "%s\n", status.c_str());
    }
    if (rt.quitRequested()) {
      result = 0;
      break;
    }
    if (!manager.GetIsConnecting() && !manager.GetGameStarting()) break;  // the search ended
    const auto due =
        started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(gameSeconds / kGameSecondsPerRealSecond));
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    if (wait.count() > 0) session.client().WaitForActivity(wait);
  }
  session.Disconnect();
  return result;
}

}  // namespace truco::app
