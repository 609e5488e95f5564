// Renders the tournament menu to PNG files, for looking at the layout:
//   tournament_screenshots OUTPUT_FOLDER
// Runs headless over a fresh data folder, with a loopback server answering as the backend would.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "menus/LoadScreenCardAnimation.h"
#include "menus/MenuMainManager.h"
#include "menus/ShellScreens.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/sdl/SdlBackend.h"
#include "tests/tools/RecordingServer.h"
#include "tests/tournaments/TournamentBackendAnswers.h"
#include "tools/concurrency/EngineThreading.h"
#include "tools/rest/HttpClient.h"
#include "tournaments/TournamentMenuManager.h"

namespace {

using namespace truco::tournaments::testing;

bool Shoot(truco::runtime::Headless& headless, const std::filesystem::path& file) {
  if (!truco::runtime::sdl::SaveScreenshot(headless.runtime(), file, 540, 960)) {
    std::fprintf(stderr, "no se pudo guardar %s\n", file.c_str());
    return false;
  }
  std::printf("%s\n", file.c_str());
  return true;
}

void PumpUntilAnswered() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((Tools::Concurrency::EngineThreading::PendingRoutines() != 0 ||
          Tools::REST::Commands::HttpClient::Shared()->InFlight() != 0) &&
         std::chrono::steady_clock::now() < deadline) {
    Tools::REST::Commands::HttpClient::Shared()->WaitForActivity(std::chrono::milliseconds(20));
    Tools::Concurrency::EngineThreading::Update(kFrame);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: tournament_screenshots CARPETA\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::filesystem::path data = out / "tournament_screenshots_data";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);

  truco::testing::RecordingServer server;
  server.SetAnswer("GetAvailableTournaments", 200, AvailableBody());
  server.SetAnswer("GetPlayerStates", 200, StatesBody(205, 1));
  Services::ServicesConstants::SetSettingsSource(std::make_shared<BaseUriSource>(server.BaseUri()));
  truco::menus::RegisterMenuComponents();
  truco::menus::RegisterShellScreens();

  bool ok = true;
  {
    truco::runtime::RuntimeOptions options;
    options.dataFolder = data;
    truco::runtime::Headless headless(options, kFrame);
    PlayerProfile& profile = PlayerProfile::Instance(headless.runtime());
    profile.menuState = 1;
    profile.playerSawHelp = 1;
    profile.mail = "ana@correo.com";
    profile.authenticated = 1;
    profile.SaveMenuStateData();
    profile.SaveAuthenticationData();
    // The main menu's play panel, then its tournament menu with the backend's answers.
    auto openTournaments = [&headless]() -> truco::tournaments::TournamentMenuManager& {
      headless.runtime().LoadSceneNow(truco::menus::kMainMenuScene);
      headless.Step();
      auto& main = *dynamic_cast<truco::menus::MenuMainManager*>(headless.runtime().controller());
      auto& menu = *main.tournamentMenuManager;
      menu.clock = [] { return kNow; };
      headless.Advance(3);
      headless.Click("Boton_Torneo");
      PumpUntilAnswered();
      return menu;
    };
    openTournaments();
    headless.Advance(0.5);
    ok &= Shoot(headless, out / "tournaments-loading.png");
    // The reveal, then the notification window coming in with the announcement. The state owes
    // the trivia, so the window's button leaves for it.
    headless.Advance(4.6 + 1.5);
    ok &= Shoot(headless, out / "tournaments-announcement.png");
    // Back from the trivia without answering it: the window asks for it again.
    openTournaments();
    headless.Advance(4.6 + 1.5);
    ok &= Shoot(headless, out / "tournaments-trivia-owed.png");
    // Once it is answered, the menu itself.
    PlayerProfile::Instance(headless.runtime()).mustAnswerTrivia = 0;
    auto& menu = openTournaments();
    headless.Advance(4.6);
    ok &= Shoot(headless, out / "tournaments-menu.png");
    menu.ShowEnrollTournamentMenu(11);
    headless.Step();
    ok &= Shoot(headless, out / "tournaments-enrolment.png");
    headless.Click("Boton_Volver");
    headless.Step();
    menu.ShowPlayTournamentMenu(21);
    headless.Advance(0.1);
    ok &= Shoot(headless, out / "tournaments-play.png");
  }
  PlayerProfile::ForgetInstance();
  Services::ServicesConstants::SetSettingsSource(nullptr);
  std::filesystem::remove_all(data);
  return ok ? 0 : 1;
}
