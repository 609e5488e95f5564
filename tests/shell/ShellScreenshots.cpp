// shell_screenshots OUTDIR [ROOMS_ADDRESS]: renders the app shell's screens headless, in the
// states worth looking at, to docs/screenshots-style PNG files (terms.png, help-*.png,
// menu-*.png, scoreboard-*.png). Each screen runs over a fresh data folder under OUTDIR/data.
// With the address of a running truco-rooms, also the main menu's online search
// (menu-online-search.png). The notices of an interrupted online match (menu-notice-*.png)
// read the wall clock.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "menus/LoadScreenCardAnimation.h"
#include "menus/MenuHelpManager.h"
#include "menus/ShellScreens.h"
#include "online/NotificationWindowManager.h"
#include "online/OnlineSession.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/sdl/SdlBackend.h"
#include "scorekeeper/ScoreboardManager.h"

namespace {

namespace fs = std::filesystem;
using truco::runtime::Headless;

struct Shooter {
  fs::path out;
  int failures = 0;

  // A fresh run: new data folder, profile prepared by `prepare`, then `scene` opened.
  std::unique_ptr<Headless> Open(const std::string& name, const std::string& scene,
                                 const std::function<void(PlayerProfile&)>& prepare) {
    const fs::path data = out / "data" / name;
    fs::remove_all(data);
    fs::create_directories(data);
    PlayerProfile::ForgetInstance();
    truco::runtime::RuntimeOptions options;
    options.dataFolder = data;
    auto headless = std::make_unique<Headless>(options, 0.02);
    prepare(PlayerProfile::Instance(headless->runtime()));
    if (!headless->runtime().LoadSceneNow(scene)) ++failures;
    return headless;
  }
  void Save(Headless& headless, const std::string& file) {
    const fs::path target = out / file;
    if (!truco::runtime::sdl::SaveScreenshot(headless.runtime(), target)) {
      std::fprintf(stderr, "no se pudo guardar %s\n", target.string().c_str());
      ++failures;
      return;
    }
    std::printf("%s\n", target.string().c_str());
  }
};

void Nothing(PlayerProfile&) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "uso: shell_screenshots CARPETA [ws://HOST:PUERTO]\n");
    return 2;
  }
  truco::menus::RegisterMenuComponents();
  truco::menus::RegisterShellScreens();
  truco::scorekeeper::RegisterScoreboard();
  Shooter shooter{argv[1]};
  fs::create_directories(shooter.out);

  {  // The terms screen on a first start.
    auto headless = shooter.Open("terms", truco::menus::kTermsScene, Nothing);
    headless->Advance(0.5);
    shooter.Save(*headless, "terms.png");
    // "Ver términos" on a machine where no browser opens.
    headless->runtime().SetUrlOpener([](const std::string&) { return false; });
    headless->Click("Boton_Ver");
    headless->Advance(0.1);
    shooter.Save(*headless, "terms-no-browser.png");
  }
  {  // Every help page, as a first-time reader leafs through them.
    auto headless = shooter.Open("help", truco::menus::kHelpScene, Nothing);
    headless->Advance(0.6);
    auto* help = dynamic_cast<truco::menus::MenuHelpManager*>(headless->runtime().controller());
    const size_t pages = help == nullptr ? 0 : help->screens.size();
    for (size_t page = 0; page < pages; ++page) {
      if (page > 0) {
        headless->Click("Boton_Siguiente");
        headless->Advance(0.5);
      }
      shooter.Save(*headless, "help-" + std::to_string(page + 1) + "-" +
                                  help->screens[page]->name().substr(6) + ".png");
    }
  }
  {  // The main menu: mid-appearance, complete, then the play panel.
    auto headless = shooter.Open("menu", truco::menus::kMainMenuScene, [](PlayerProfile& profile) {
      profile.termsAgreeded = 1;
      profile.authenticated = 1;
    });
    headless->Advance(0.75);
    shooter.Save(*headless, "menu-appearing.png");
    headless->Advance(1.5);
    shooter.Save(*headless, "menu-main.png");
    headless->Click("Boton_Jugar");
    headless->Advance(1.6);
    shooter.Save(*headless, "menu-play.png");
    headless->Click("Boton_Online");
    headless->Advance(1.0);
    shooter.Save(*headless, "menu-read-help-first.png");
  }
  // The notice of an interrupted online match: 80 s after the disconnection (a return offered,
  // counting down), and past the limit (the match lost).
  for (const auto& [ago, file] :
       {std::pair{80, "menu-notice-return.png"}, std::pair{120, "menu-notice-lost.png"}}) {
    const int seconds = ago;
    auto headless =
        shooter.Open(file, truco::menus::kMainMenuScene, [seconds](PlayerProfile& profile) {
          profile.termsAgreeded = 1;
          profile.menuState = 1;
          profile.normalMatchInCourse = 1;
          truco::online::NotificationWindowManager::StoreDisconnectMoment(
              profile, truco::online::NotificationWindowManager::Clock::now() -
                           std::chrono::seconds(seconds));
          profile.SaveNotificationData();
        });
    headless->Advance(2.2);
    shooter.Save(*headless, file);
  }
  if (argc == 3) {  // The online search, alone on the server for a while.
    auto headless =
        shooter.Open("search", truco::menus::kMainMenuScene, [](PlayerProfile& profile) {
          profile.termsAgreeded = 1;
          profile.playerSawHelp = 1;
          profile.menuState = 1;
        });
    truco::online::OnlineSession session(headless->runtime(), argv[2]);
    headless->Advance(2.0);
    headless->Click("Boton_Online");
    // Real time for the link, game time for the timer.
    for (int frame = 0; frame < 3300; ++frame) {
      headless->Step();
      session.client().WaitForActivity(std::chrono::milliseconds(1));
    }
    shooter.Save(*headless, "menu-online-search.png");
  }
  {  // The score keeper on both boards.
    auto headless = shooter.Open("board15", truco::scorekeeper::ScoreboardManager::kSceneName,
                                 [](PlayerProfile& profile) { profile.pointsIndx = 0; });
    headless->Advance(0.6);
    shooter.Save(*headless, "scoreboard-empty.png");
    for (int point = 0; point < 12; ++point) headless->Click("Boton_MasMio");
    for (int point = 0; point < 7; ++point) headless->Click("Boton_MasRival");
    headless->Advance(0.5);
    shooter.Save(*headless, "scoreboard-15.png");
    for (int point = 0; point < 3; ++point) headless->Click("Boton_MasMio");
    headless->Advance(0.5);
    shooter.Save(*headless, "scoreboard-15-won.png");
    headless->Click("Boton_Reiniciar");
    headless->Advance(0.2);
    shooter.Save(*headless, "scoreboard-restart-question.png");

    auto board30 = shooter.Open("board30", truco::scorekeeper::ScoreboardManager::kSceneName,
                                [](PlayerProfile& profile) { profile.pointsIndx = 1; });
    board30->Advance(0.6);
    for (int point = 0; point < 22; ++point) board30->Click("Boton_MasMio");
    for (int point = 0; point < 9; ++point) board30->Click("Boton_MasRival");
    board30->Advance(0.5);
    shooter.Save(*board30, "scoreboard-30.png");
  }
  PlayerProfile::ForgetInstance();
  return shooter.failures == 0 ? 0 : 1;
}
