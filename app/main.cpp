// truco: the game on the desktop (see kUsage for the flags).
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/DemoManager.h"
#include "app/OnlineRun.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "match/GameManagerOffline.h"
#include "menus/LoadScreenCardAnimation.h"
#include "menus/ShellScreens.h"
#include "online/GameManagerOnline.h"
#include "online/OnlineSession.h"
#include "online/TournamentReports.h"
#include "profile/MenuProfileManager.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/sdl/SdlBackend.h"
#include "scorekeeper/ScoreboardManager.h"
#include "services/StoredSettingsSource.h"
#include "tools/rest/CredentialSessionStore.h"
#include "trivia/TriviaManager.h"

namespace {

// The first screen of the game: the terms screen, which passes straight on to the main menu
// once the terms were accepted.
constexpr const char* kFirstScene = truco::menus::kTermsScene;

// Defaults are what a run without flags uses. The seed and the renderer are optional because "not
// given" has to differ from every legal value: 0 is a seed like any other.
struct Arguments {
  std::string scene = kFirstScene;
  bool headless = false;
  double seconds = 1;
  std::string screenshot;
  std::string dataDir;
  bool timing = false;
  bool autoplay = false;
  bool online = false;
  std::string rooms;
  std::optional<uint64_t> seed;
  std::optional<truco::runtime::sdl::RendererChoice> renderer;
};

// The limits quoted here, 3600 seconds and the largest 64-bit seed, are repeated in Parse's checks
// and messages, so a change to one has to reach the others.
constexpr const char* kUsage =
    "uso: truco [opciones]\n"
    "  --scene ESCENA        la pantalla con la que empieza (por defecto Menu_Terms)\n"
    "  --data-dir CARPETA    la carpeta de datos (por defecto $XDG_DATA_HOME/truco)\n"
    "  --headless            sin ventana, con reloj manual; con --seconds y --screenshot\n"
    "  --seconds S           segundos de juego que corre sin ventana, de 0 a 3600\n"
    "                        (por defecto 1)\n"
    "  --screenshot ARCHIVO  sin ventana: guarda el último cuadro como PNG de 540 x 960\n"
    "  --renderer MODO       auto, software o accelerated: cómo se dibuja la ventana\n"
    "                        (por defecto auto, o la variable TRUCO_RENDERER; auto usa\n"
    "                        el dibujo por software cuando no hay GPU)\n"
    "  --timing              escribe cuánto tardó en mostrar el primer cuadro (sin ventana:\n"
    "                        en terminar)\n"
    "  --autoplay            en Offline_Game, un jugador simple toma el asiento 1 y el\n"
    "                        partido se juega solo (sin ventana: lo más rápido posible,\n"
    "                        con el resultado de cada mano y el final)\n"
    "  --online              busca un rival en el servidor de salas y juega el partido en\n"
    "                        línea con los puntos, la flor y el apodo del perfil (con\n"
    "                        --autoplay se juega solo; sin ventana, el reloj del juego\n"
    "                        corre 20 veces más rápido)\n"
    "  --rooms ws://HOST:PUERTO  el servidor de salas para esta vez (si no, el guardado)\n"
    "  --seed N              repite los repartos y las decisiones del bot\n"
    "                        (0 a 18446744073709551615)\n"
    "  --help, -h            esta ayuda\n"
    "ejemplos:\n"
    "  truco --headless --scene Menu_Main --seconds 2 --screenshot menu.png\n"
    "  truco --scene Offline_Game --autoplay --headless --seed 7\n"
    "  truco --online --autoplay --headless --rooms ws://127.0.0.1:7350\n";

// Game time a headless run may advance: an hour covers any screen and a whole match.
constexpr double kMaxHeadlessSeconds = 3600;

// In main, Run goes on, Help prints the usage and exits 0, and Error prints the message and exits
// 2.
enum class ParseResult { Run, Help, Error };

// Reads the arguments left to right into `out`, so a repeated flag keeps its last value. The first
// --help or error ends the parse at once: "--help --bogus" shows the help, "--bogus --help" is an
// error. On Error, `error` holds the message and `out` may be half filled.
ParseResult Parse(int argc, char** argv, Arguments& out, std::string& error) {
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    // Takes the next argument as the flag's value and moves `index`, captured by reference, past
    // it so the loop doesn't read it as a flag. The value isn't inspected: "--scene --headless"
    // asks for a scene called "--headless".
    auto value = [&](std::string& target) {
      if (index + 1 >= argc) {
        error = "falta el valor de " + argument;
        return false;
      }
      target = argv[++index];
      return true;
    };
    std::string number;
    if (argument == "--help" || argument == "-h") {
      return ParseResult::Help;
    } else if (argument == "--scene") {
      if (!value(out.scene)) return ParseResult::Error;
    } else if (argument == "--headless") {
      out.headless = true;
    } else if (argument == "--seconds") {
      if (!value(number)) return ParseResult::Error;
      char* end = nullptr;
      const double seconds = std::strtod(number.c_str(), &end);
      // `end` still at the start means no number was read ("" or "abc"), and a leftover character
      // means trailing text ("5s"). strtod also accepts "nan" and "inf"; isfinite has to refuse
      // NaN because it compares false with both bounds and would pass them.
      if (end == number.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
          seconds > kMaxHeadlessSeconds) {
        error = "--seconds espera un número de segundos entre 0 y 3600, no \"" + number + "\"";
        return ParseResult::Error;
      }
      out.seconds = seconds;
    } else if (argument == "--screenshot") {
      if (!value(out.screenshot)) return ParseResult::Error;
    } else if (argument == "--data-dir") {
      if (!value(out.dataDir)) return ParseResult::Error;
    } else if (argument == "--renderer") {
      if (!value(number)) return ParseResult::Error;
      out.renderer = truco::runtime::sdl::ParseRendererChoice(number);
      if (!out.renderer) {
        error = "--renderer espera auto, software o accelerated, no \"" + number + "\"";
        return ParseResult::Error;
      }
    } else if (argument == "--timing") {
      out.timing = true;
    } else if (argument == "--autoplay") {
      out.autoplay = true;
    } else if (argument == "--online") {
      out.online = true;
    } else if (argument == "--rooms") {
      if (!value(out.rooms)) return ParseResult::Error;
    } else if (argument == "--seed") {
      if (!value(number)) return ParseResult::Error;
      // strtoull alone would skip leading spaces and accept a sign, turning "-1" into the largest
      // seed, so only plain digits get through to it.
      const bool digits =
          !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
      // strtoull sets errno on overflow but doesn't clear it on success, so an old ERANGE would
      // refuse a good seed. 18446744073709551616, one past the maximum, is caught this way.
      errno = 0;
      char* end = nullptr;
      const unsigned long long seed = digits ? std::strtoull(number.c_str(), &end, 10) : 0;
      // `digits` has to be tested first: when it is false strtoull never ran and `end` is still
      // null, so *end must not be reached.
      if (!digits || errno == ERANGE || *end != '\0') {
        error =
            "--seed espera un número entero entre 0 y 18446744073709551615, no \"" + number + "\"";
        return ParseResult::Error;
      }
      out.seed = seed;
    } else {
      error = "opción desconocida: " + argument;
      return ParseResult::Error;
    }
  }
  return ParseResult::Run;
}

}  // namespace

namespace {

// While alive, the backend and rooms server addresses may come from the runtime's stored
// settings (keys "SERVICES_BASE_URI", "SERVICES_PRIVACY_URI", "ROOMS_SERVER_URI", ...), and the
// backend session lives in the runtime's credential store; both are unplugged before the
// runtime goes.
class StoredBackendAddresses {
 public:
  // Plugs in the session store first, through the member, and then the settings source.
  // Destruction runs the other way round. Both are process-wide, so keep one of these alive at a
  // time and declare it after its runtime, which makes it go first.
  explicit StoredBackendAddresses(truco::runtime::Runtime& runtime) : session_(runtime) {
    Services::ServicesConstants::SetSettingsSource(
        std::make_shared<Services::StoredSettingsSource>(runtime.settings()));
  }
  ~StoredBackendAddresses() { Services::ServicesConstants::SetSettingsSource(nullptr); }
  StoredBackendAddresses(const StoredBackendAddresses&) = delete;
  StoredBackendAddresses& operator=(const StoredBackendAddresses&) = delete;

 private:
  // The backend session that Login hands out, kept in the protected credential store so the
  // player's commands carry it from one run to the next.
  struct KeptSession {
    explicit KeptSession(truco::runtime::Runtime& runtime) {
      Tools::REST::Commands::SetSessionStore(
          std::make_shared<Tools::REST::Commands::CredentialSessionStore>(runtime.credentials()));
    }
    ~KeptSession() { Tools::REST::Commands::SetSessionStore(nullptr); }
  } session_;
};

}  // namespace

int main(int argc, char** argv) {
  // Taken before anything else so that the times --timing prints include parsing, registration and
  // loading.
  const auto started = std::chrono::steady_clock::now();
  Arguments arguments;
  std::string error;
  switch (Parse(argc, argv, arguments, error)) {
    case ParseResult::Help:
      std::fputs(kUsage, stdout);
      return 0;
    case ParseResult::Error:
      std::fprintf(stderr, "truco: %s (ver truco --help)\n", error.c_str());
      return 2;
    case ParseResult::Run:
      break;
  }
  // The registrations come before any runtime is built, so the controllers are known by the time a
  // scene is loaded by name.
  truco::app::RegisterDemo();
  truco::menus::RegisterMenuComponents();
  truco::menus::RegisterShellScreens();
  truco::scorekeeper::RegisterScoreboard();
  truco::profile::RegisterMenuProfile();
  truco::trivia::RegisterTriviaScreen();
  RegisterOfflineGame();
  RegisterOnlineGame();
  truco::online::InstallTournamentReports();

  // The offline table's demonstration player and repeatable draws.
  std::optional<truco::SeededRandom> seeded;
  // Declared after `seeded` so that it is destroyed first and the shared generator is put back
  // while the seeded one still exists. Both are declared ahead of the runtime and therefore
  // outlast it.
  std::optional<truco::ScopedSharedRandom> seededScope;
  if (arguments.seed) {
    seeded.emplace(*arguments.seed);
    seededScope.emplace(*seeded);
  }
  if (arguments.autoplay) {
    GameManagerOffline::demo.enabled = true;
    // Without a window the end of the match has to request the quit that the loop below waits for;
    // with one, the result stays on screen.
    GameManagerOffline::demo.quitAtEnd = arguments.headless;
    // Flushed line by line so that a pipe or a log file shows each report as it comes.
    GameManagerOffline::demo.report = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
  }

  truco::runtime::RuntimeOptions options;
  if (!arguments.dataDir.empty()) options.dataFolder = arguments.dataDir;

  // This branch hands the whole run to RunOnlineHeadless and returns its code, so --scene,
  // --seconds, --screenshot and --timing have no effect here. The three locals are destroyed in
  // reverse: session, addresses, then the runtime inside `headless`.
  if (arguments.online && arguments.headless) {
    truco::runtime::Headless headless(options, 0.02);
    const StoredBackendAddresses addresses(headless.runtime());
    truco::online::OnlineSession session(headless.runtime(), arguments.rooms);
    // Ten minutes of real time cover the search and a whole match.
    return truco::app::RunOnlineHeadless(headless, session, 600);
  }
  if (arguments.headless) {
    // Autoplay takes coarser steps, 50 to a game second instead of 60, so a whole match needs
    // fewer frames.
    truco::runtime::Headless headless(options, arguments.autoplay ? 0.02 : 1.0 / 60.0);
    const StoredBackendAddresses addresses(headless.runtime());
    truco::online::OnlineSession session(headless.runtime(), arguments.rooms);
    if (!headless.runtime().LoadSceneNow(arguments.scene)) return 1;
    if (arguments.autoplay) {
      // Until the match result is on screen, at most an hour of game time.
      constexpr double kMaxMatchSeconds = 3600;
      double played = 0;
      // The quit is looked at once per game second, so the run may go on for up to a second after
      // the request, and it gives up after 3600 rounds.
      while (!headless.runtime().quitRequested() && played < kMaxMatchSeconds) {
        headless.Advance(1.0);
        played += 1.0;
      }
      // Still no result after the hour: the run fails here, before a screenshot or a time is
      // written.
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

  // Order matters from here on: what is declared later uses the runtime and is destroyed before
  // it, including the status echo, which removes its frame hook from a runtime that still exists.
  truco::runtime::Runtime runtime(options);
  const StoredBackendAddresses addresses(runtime);
  // The online session outlives every scene: the menu's search, the match, the way back.
  truco::online::OnlineSession session(runtime, arguments.rooms);
  // --online: the search runs over the main menu, and the table opens when the room is full.
  if (!runtime.LoadSceneNow(arguments.online ? std::string("Menu_Main") : arguments.scene)) {
    return 1;
  }
  std::optional<truco::app::OnlineStatusEcho> onlineStatus;
  // The hook needs its own id to remove itself, but the id exists only once AddFrameHook returns.
  // It is therefore captured by reference and read on the second frame. Both counters belong to
  // main, so they last as long as the window runs.
  int onlineStart = 0;
  int onlineFrames = 0;
  if (arguments.online) {
    onlineStatus.emplace(runtime, session);
    // From the second frame: the menu's start (the first frame) ends any search left open.
    onlineStart = runtime.AddFrameHook([&runtime, &session, &onlineStart, &onlineFrames] {
      // The first call raises the count to 1 and leaves; the second reaches 2, unhooks and starts
      // the match, so the start happens once.
      if (++onlineFrames < 2) return;
      runtime.RemoveFrameHook(onlineStart);
      truco::app::StartOnlineMatch(runtime, session);
    });
  }
  truco::runtime::sdl::WindowOptions window;
  if (arguments.renderer) window.renderer = *arguments.renderer;
  if (arguments.timing) {
    // `started` is copied into the callback, which RunWindow calls later with the name of the
    // renderer in use.
    window.onFirstFrame = [started](const std::string& renderer) {
      const auto elapsed = std::chrono::steady_clock::now() - started;
      std::printf("primer cuadro: %.1f ms (%s)\n",
                  std::chrono::duration<double, std::milli>(elapsed).count(), renderer.c_str());
      std::fflush(stdout);
    };
  }
  return truco::runtime::sdl::RunWindow(runtime, window);
}
