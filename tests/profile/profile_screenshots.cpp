// Renders the profile screen's panels to PNG files, for looking at the layout:
//   profile_screenshots OUTPUT_FOLDER
// Runs headless over a fresh data folder (a temporary one under the output folder).
#include <cstdio>
#include <filesystem>
#include <string>

#include "menus/LoadScreenCardAnimation.h"
#include "profile/MenuProfileManager.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/sdl/SdlBackend.h"

namespace {

using truco::profile::MenuProfileManager;

// Saves the current frame as a 540 by 960 image and prints its path on standard output. A failed
// save is reported on standard error and returned as false, so main can carry on with the
// remaining pictures.
bool Shoot(truco::runtime::Headless& headless, const std::filesystem::path& file) {
  if (!truco::runtime::sdl::SaveScreenshot(headless.runtime(), file, 540, 960)) {
    std::fprintf(stderr, "no se pudo guardar %s\n", file.c_str());
    return false;
  }
  std::printf("%s\n", file.c_str());
  return true;
}

// Call this only while the profile scene is loaded: the cast gives null for a controller of
// another type, and the result is dereferenced at once.
MenuProfileManager& Manager(truco::runtime::Headless& headless) {
  return *dynamic_cast<MenuProfileManager*>(headless.runtime().controller());
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 when the scene does not load or a picture cannot be
// saved, and 0 otherwise. Two sessions run one after the other, each starting from an empty data
// folder.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: profile_screenshots CARPETA\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  // Both registrations have to come before the scene loads, because a scene that names an
  // unregistered component type is refused.
  truco::menus::RegisterMenuComponents();
  truco::profile::RegisterMenuProfile();

  truco::runtime::RuntimeOptions options;
  options.dataFolder = out / "datos-temporales";
  // An earlier run that returned early leaves its data behind, which would change what the first
  // session shows.
  std::filesystem::remove_all(options.dataFolder);
  bool ok = true;
  {
    truco::runtime::Headless headless(options, 0.02);
    // A player who chose a nick, another avatar and flor.
    PlayerProfile& profile = PlayerProfile::Instance(headless.runtime());
    // The profile is filled and saved before the scene loads, so the screen starts up with these
    // values.
    profile.playerNick = "El Pibe";
    profile.avatarIndx = 2;
    profile.flor = 1;
    profile.SaveData();
    if (!headless.runtime().LoadSceneNow(MenuProfileManager::kSceneName)) return 1;
    headless.Advance(1.0);
    // The click comes first because typed text goes to the focused field.
    auto type = [&](const char* field, const char* text) {
      headless.Click(field);
      headless.Type(text);
    };
    // Typing: the focused field's caret and highlight, under a mouse resting on a button.
    type(MenuProfileManager::kEmailFieldName, "juan");
    // Moving the pointer without pressing keeps the focus in the e-mail field; the frames that
    // follow let the button notice the hover.
    headless.runtime().input().PointerMoved({870, 180});
    headless.Advance(0.1);
    ok &= Shoot(headless, out / "profile-typing.png");
    headless.Click(MenuProfileManager::kRecoveryButtonName);
    headless.Advance(0.6);
    ok &= Shoot(headless, out / "profile-panel.png");

    // The registration panel, half filled, after asking for the code.
    headless.Click(MenuProfileManager::kRegisterButtonName);
    headless.Advance(0.1);
    type(MenuProfileManager::kFirstNameFieldName, "Juan");
    type(MenuProfileManager::kSurnameFieldName, "Pérez");
    type(MenuProfileManager::kCityFieldName, "Rosario");
    type(MenuProfileManager::kDniFieldName, "30123456");
    type(MenuProfileManager::kPhoneFieldName, "3415551234");
    type(MenuProfileManager::kDayFieldName, "10");
    type(MenuProfileManager::kMonthFieldName, "5");
    type(MenuProfileManager::kYearFieldName, "2009");
    type(MenuProfileManager::kRegistrationEmailFieldName, ".perez@correo.com");
    type(MenuProfileManager::kRegistrationPasswordFieldName, "secreta");
    // The value is set directly instead of through the open list. It must not be 0, which the form
    // checks treat as no province chosen.
    headless.runtime()
        .Find(MenuProfileManager::kProvinceDropdownName)
        ->GetComponent<truco::runtime::Dropdown>()
        ->SetValue(21);
    headless.Click(MenuProfileManager::kSignUpButtonName);  // the privacy step
    headless.Click(MenuProfileManager::kSignUpButtonName);
    headless.Advance(0.6);
    ok &= Shoot(headless, out / "profile-registration.png");

    // The privacy link where no browser opens.
    headless.runtime().SetUrlOpener([](const std::string&) { return false; });
    headless.Click("Boton_Politicas");
    headless.Advance(0.6);
    ok &= Shoot(headless, out / "profile-no-browser.png");

    // The province list open.
    headless.Click(MenuProfileManager::kProvinceDropdownName);
    headless.Advance(0.1);
    ok &= Shoot(headless, out / "profile-provinces.png");
    // Closes the list again, since an open list takes the next press even over another control.
    headless.Click(MenuProfileManager::kProvinceDropdownName);

    // The loading screen while a request runs (no backend answers here).
    Manager(headless).LoadingScreenText("Enviando información\nal servidor...");
    Manager(headless).EnableLoadingScreen();
    headless.Advance(1.0);
    ok &= Shoot(headless, out / "profile-loading.png");
  }
  // The profile outlives the block above, so it is dropped here; otherwise the second session
  // could start with the first player's values.
  PlayerProfile::ForgetInstance();
  std::filesystem::remove_all(options.dataFolder);
  {
    // Logged in.
    truco::runtime::Headless headless(options, 0.02);
    PlayerProfile& profile = PlayerProfile::Instance(headless.runtime());
    profile.playerNick = "Anita";
    profile.avatarIndx = 4;
    profile.pointsIndx = 1;
    profile.SaveData();
    profile.mail = "ana.gomez@correo.com";
    profile.realName = "Gomez, Ana";
    profile.DNI = 28111222;
    profile.birthDateDay = 3;
    profile.birthDateMonth = 9;
    profile.birthDateYear = 1985;
    profile.province = "Córdoba";
    profile.city = "Villa María";
    profile.phoneNumber = "3534123456";
    profile.authenticated = 1;
    // The personal data and the authenticated flag are saved by this separate call, so they must
    // be set before it.
    profile.SaveAuthenticationData();
    if (!headless.runtime().LoadSceneNow(MenuProfileManager::kSceneName)) return 1;
    headless.Advance(1.0);
    ok &= Shoot(headless, out / "profile-logged-in.png");
    // For a logged-in player the same button leads to the edit picture.
    headless.Click(MenuProfileManager::kRecoveryButtonName);
    headless.Advance(0.5);
    ok &= Shoot(headless, out / "profile-edit.png");
  }
  PlayerProfile::ForgetInstance();
  std::filesystem::remove_all(options.dataFolder);
  return ok ? 0 : 1;
}
