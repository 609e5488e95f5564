// truco: the game on the desktop.
//   truco [--scene NAME] [--data-dir DIR]
//   truco --headless --scene NAME --seconds S --screenshot FILE.png [--data-dir DIR]
//   --timing prints the time from start to the first frame on screen (headless: to the end)
//   truco --scene Offline_Game --autoplay [--headless] [--seed N]
//   --autoplay lets a simple player take seat 1 of the offline table, so a whole match plays
//   by itself (headless: as fast as the manual clock allows, printing each hand's result and
//   the final score); --seed N repeats the deals and the bot's draws
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/DemoManager.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "match/GameManagerOffline.h"
#include "menus/LoadScreenCardAnimation.h"
#include "menus/ShellScreens.h"
#include "profile/MenuProfileManager.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/sdl/SdlBackend.h"
#include "scorekeeper/ScoreboardManager.h"
#include "services/StoredSettingsSource.h"
#include "trivia/TriviaManager.h"

namespace {

// The first screen of the game: the terms screen, which passes straight on to the main menu
// once the terms were accepted.
constexpr const char* kFirstScene = truco::menus::kTermsScene;

struct Arguments {
  std::string scene = kFirstScene;
  bool headless = false;
  double seconds = 1;
  std::string screenshot;
  std::string dataDir;
  bool timing = false;
  bool autoplay = false;
  std::optional<uint64_t> seed;
};

void Usage() {
  std::fprintf(stderr,
               "uso: truco [--scene ESCENA] [--data-dir CARPETA] [--timing]\n"
               "     truco --headless --scene ESCENA --seconds S --screenshot ARCHIVO.png\n"
               "  --timing escribe cuánto tardó en mostrar el primer cuadro (o en terminar)\n"
               "     truco --scene Offline_Game --autoplay [--headless] [--seed N]\n");
}

bool Parse(int argc, char** argv, Arguments& out) {
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    auto value = [&](std::string& target) {
      if (index + 1 >= argc) return false;
      target = argv[++index];
      return true;
    };
    std::string number;
    if (argument == "--scene") {
      if (!value(out.scene)) return false;
    } else if (argument == "--headless") {
      out.headless = true;
    } else if (argument == "--seconds") {
      if (!value(number)) return false;
      char* end = nullptr;
      out.seconds = std::strtod(number.c_str(), &end);
      if (end == number.c_str() || *end != '\0' || out.seconds < 0) return false;
    } else if (argument == "--screenshot") {
      if (!value(out.screenshot)) return false;
    } else if (argument == "--data-dir") {
      if (!value(out.dataDir)) return false;
    } else if (argument == "--timing") {
      out.timing = true;
    } else if (argument == "--autoplay") {
      out.autoplay = true;
    } else if (argument == "--seed") {
      if (!value(number)) return false;
      char* end = nullptr;
      const unsigned long long seed = std::strtoull(number.c_str(), &end, 10);
      if (end == number.c_str() || *end != '\0') return false;
      out.seed = seed;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

// While alive, the backend and rooms server addresses may come from the runtime's stored
// settings (keys "SERVICES_BASE_URI", "SERVICES_PRIVACY_URI", "ROOMS_SERVER_URI", ...); the
// source is cleared before the store goes.
class StoredBackendAddresses {
 public:
  explicit StoredBackendAddresses(truco::runtime::Runtime& runtime) {
    Services::ServicesConstants::SetSettingsSource(
        std::make_shared<Services::StoredSettingsSource>(runtime.settings()));
  }
  ~StoredBackendAddresses() { Services::ServicesConstants::SetSettingsSource(nullptr); }
  StoredBackendAddresses(const StoredBackendAddresses&) = delete;
  StoredBackendAddresses& operator=(const StoredBackendAddresses&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  Arguments arguments;
  if (!Parse(argc, argv, arguments)) {
    Usage();
    return 2;
  }
  truco::app::RegisterDemo();
  truco::menus::RegisterMenuComponents();
  truco::menus::RegisterShellScreens();
  truco::scorekeeper::RegisterScoreboard();
  truco::profile::RegisterMenuProfile();
  truco::trivia::RegisterTriviaScreen();
  RegisterOfflineGame();

  // The offline table's demonstration player and repeatable draws.
  std::optional<truco::SeededRandom> seeded;
  std::optional<truco::ScopedSharedRandom> seededScope;
  if (arguments.seed) {
    seeded.emplace(*arguments.seed);
    seededScope.emplace(*seeded);
  }
  if (arguments.autoplay) {
    GameManagerOffline::demo.enabled = true;
    GameManagerOffline::demo.quitAtEnd = arguments.headless;
    GameManagerOffline::demo.report = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
  }

  truco::runtime::RuntimeOptions options;
  if (!arguments.dataDir.empty()) options.dataFolder = arguments.dataDir;

  if (arguments.headless) {
    truco::runtime::Headless headless(options, arguments.autoplay ? 0.02 : 1.0 / 60.0);
    const StoredBackendAddresses addresses(headless.runtime());
    if (!headless.runtime().LoadSceneNow(arguments.scene)) return 1;
    if (arguments.autoplay) {
      // Until the match result is on screen, at most an hour of game time.
      constexpr double kMaxMatchSeconds = 3600;
      double played = 0;
      while (!headless.runtime().quitRequested() && played < kMaxMatchSeconds) {
        headless.Advance(1.0);
        played += 1.0;
      }
      if (!headless.runtime().quitRequested()) return 1;
    } else {
      headless.Advance(arguments.seconds);
    }
    if (!arguments.screenshot.empty() &&
        !truco::runtime::sdl::SaveScreenshot(headless.runtime(), arguments.screenshot)) {
      return 1;
    }
    if (arguments.timing) {
      const auto elapsed = std::chrono::steady_clock::now() - started;
      std::printf("total: %.1f ms\n", std::chrono::duration<double, std::milli>(elapsed).count());
    }
    return 0;
  }

  truco::runtime::Runtime runtime(options);
  const StoredBackendAddresses addresses(runtime);
  if (!runtime.LoadSceneNow(arguments.scene)) return 1;
  truco::runtime::sdl::WindowOptions window;
  if (arguments.timing) {
    window.onFirstFrame = [started] {
      const auto elapsed = std::chrono::steady_clock::now() - started;
      std::printf("primer cuadro: %.1f ms\n",
                  std::chrono::duration<double, std::milli>(elapsed).count());
      std::fflush(stdout);
    };
  }
  return truco::runtime::sdl::RunWindow(runtime, window);
}
