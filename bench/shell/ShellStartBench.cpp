// The start of the app up to the first frame of the main menu, split into what the shell does
// (profile read, terms screen, main menu scene) and what drawing that first frame costs with
// nothing cached (pictures decoded, texts laid out) in the software renderer. The window
// system's own start-up is outside: `truco --timing` reports the whole.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "menus/LoadScreenCardAnimation.h"
#include "menus/ShellScreens.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Settings.h"
#include "runtime/sdl/SdlBackend.h"
#include "scorekeeper/ScoreboardManager.h"

namespace {

namespace fs = std::filesystem;

// A data folder in which the terms were accepted: a later start.
fs::path LaterStartFolder() {
  const fs::path folder = fs::temp_directory_path() / "truco_shell_bench";
  fs::create_directories(folder);
  truco::runtime::Settings settings(folder / "settings.db");
  settings.SetInt("termsAgreeded", 1);
  return folder;
}

void Register() {
  truco::menus::RegisterMenuComponents();
  truco::menus::RegisterShellScreens();
  truco::scorekeeper::RegisterScoreboard();
}

// Terms screen → main menu applied and its first frame run (no drawing).
void BM_LaterStartToMainMenuFrame(benchmark::State& state) {
  Register();
  const fs::path data = LaterStartFolder();
  for (auto _ : state) {
    PlayerProfile::ForgetInstance();
    truco::runtime::RuntimeOptions options;
    options.dataFolder = data;
    truco::runtime::Headless headless(options, 1.0 / 60.0);
    headless.runtime().LoadSceneNow(truco::menus::kTermsScene);
    headless.Step();
    if (headless.runtime().sceneName() != truco::menus::kMainMenuScene) {
      state.SkipWithError("the later start did not reach the main menu");
      break;
    }
    benchmark::DoNotOptimize(headless.runtime().BuildDrawList());
  }
  PlayerProfile::ForgetInstance();
}
BENCHMARK(BM_LaterStartToMainMenuFrame)->Unit(benchmark::kMillisecond);

// The main menu's first frame (its cover still on) and the menu once uncovered, drawn with a
// cold picture cache at the window's size and at the phone's full size.
void BM_MainMenuFirstDrawCold(benchmark::State& state) {
  Register();
  const fs::path data = LaterStartFolder();
  PlayerProfile::ForgetInstance();
  truco::runtime::RuntimeOptions options;
  options.dataFolder = data;
  truco::runtime::Headless headless(options, 1.0 / 60.0);
  headless.runtime().LoadSceneNow(truco::menus::kMainMenuScene);
  headless.Advance(state.range(2) != 0 ? 1.5 : 1.0 / 60.0);
  const truco::runtime::DrawList list = headless.runtime().BuildDrawList();
  for (auto _ : state) {
    truco::runtime::sdl::Offscreen screen(headless.runtime().resources(),
                                          static_cast<int>(state.range(0)),
                                          static_cast<int>(state.range(1)), {1080, 1920});
    screen.Draw(list);
    benchmark::DoNotOptimize(screen.PixelAt(10, 10));
  }
  PlayerProfile::ForgetInstance();
}
BENCHMARK(BM_MainMenuFirstDrawCold)
    ->ArgNames({"width", "height", "uncovered"})
    ->Args({540, 960, 0})
    ->Args({540, 960, 1})
    ->Args({1080, 1920, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
