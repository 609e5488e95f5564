#include "app/OnlineRun.h"

#include <chrono>
#include <cstdio>

#include "engine/GameData.h"
#include "engine/support/DeckLoader.h"
#include "profile/PlayerProfile.h"
#include "profile/PlayerProfileObjects.h"

namespace truco::app {

void StartOnlineMatch(runtime::Runtime& runtime, online::OnlineSession& session) {
  PlayerProfile& profile = PlayerProfile::Instance(runtime);
  std::optional<PlayerProfileObjects> objects =
      PlayerProfileObjects::Load(runtime.resources().root());
  const int32_t points = objects ? objects->PointsAt(profile.pointsIndx) : 30;
  // Both devices start the same match; the master's first state of each hand carries it on.
  GameData& match = truco::SharedGameData();
  if (!match.trucoDeck()) match.SetTrucoDeck(truco::LoadDeck("TrucoDeck"));
  match.MatchInitialization(0, points, profile.flor, 30.0f);
  std::printf("Partido a %d puntos, %s\n", static_cast<int>(points),
              profile.flor != 0 ? "con flor" : "sin flor");
  std::fflush(stdout);
  session.Connect();
}

OnlineStatusEcho::OnlineStatusEcho(runtime::Runtime& runtime, const online::OnlineSession& session)
    : runtime_(runtime) {
  hook_ = runtime_.AddFrameHook([this, &session] {
    const std::string& status = session.network().connectionStatusText;
    if (status == shown_) return;
    shown_ = status;
    std::fprintf(stderr, "%s\n", status.c_str());
  });
}

OnlineStatusEcho::~OnlineStatusEcho() {
  runtime_.RemoveFrameHook(hook_);
}

int RunOnlineHeadless(runtime::Headless& headless, online::OnlineSession& session,
                      double maxRealSeconds) {
  runtime::Runtime& rt = headless.runtime();
  const OnlineStatusEcho echo(rt, session);
  StartOnlineMatch(rt, session);

  const online::NetworkManager& manager = session.network();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(maxRealSeconds));
  // Game time runs kGameSecondsPerRealSecond times faster than real time, at that pace and no
  // faster (a slow machine runs behind it): the two devices' clocks then keep step as two
  // phones' would, instead of each running as fast as its own loop turns, and a match takes
  // seconds.
  constexpr double kGameSecondsPerRealSecond = 20;
  constexpr double kFrameSeconds = 0.02;
  const auto started = std::chrono::steady_clock::now();
  double gameSeconds = 0;
  int result = 1;
  while (std::chrono::steady_clock::now() < deadline) {
    headless.Step(kFrameSeconds);
    gameSeconds += kFrameSeconds;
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
