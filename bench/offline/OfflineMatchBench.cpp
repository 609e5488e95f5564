// Whole offline matches on the real table screen, headless: the demonstration player against
// the bot, at the fixed step, as `truco --headless --autoplay` plays them. Reports the time of
// one match and of one frame of play.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/Log.h"
#include "engine/Random.h"
#include "match/GameManagerOffline.h"
#include "menus/LoadScreenCardAnimation.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"

namespace {

void BM_OfflineMatch(benchmark::State& state) {
  RegisterOfflineGame();
  truco::menus::RegisterMenuComponents();
  truco::log::SetEnabled(false);
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "truco-offline-bench";
  uint64_t seed = 1;
  int64_t frames = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(data);
    truco::SeededRandom random(seed++);
    truco::ScopedSharedRandom scope(random);
    PlayerProfile::ForgetInstance();
    truco::SharedGameData() = GameData();
    GameManagerOffline::demo.enabled = true;
    GameManagerOffline::demo.quitAtEnd = true;
    truco::runtime::RuntimeOptions options;
    options.dataFolder = data;
    truco::runtime::Headless headless(options, 0.02);
    headless.runtime().LoadSceneNow(GameManagerOffline::kSceneName);
    while (!headless.runtime().quitRequested() && headless.runtime().time().time < 3600) {
      headless.Step();
      ++frames;
    }
    PlayerProfile::ForgetInstance();
  }
  state.counters["frames_per_match"] =
      benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
  state.counters["us_per_frame"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  std::filesystem::remove_all(data);
}
BENCHMARK(BM_OfflineMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
