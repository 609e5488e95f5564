/*
 * Runs a profile screen where the player edits nick, avatar, points and flor, logs in or out, and
 * fills in a registration form. Awake finds the scene's controls and Start fills them from the
 * shared PlayerProfile; the small settings then live in working copies until ButtonSave copies
 * them into the profile. Account requests go out through PlayerController, which is given a
 * pointer to this screen for its messages. UpdateUI and UpdateRegistrationMenu redraw the panels
 * from the profile, so the profile must be changed before they run.
 */
#include "profile/MenuProfileManager.h"

#include <utility>

#include "engine/Log.h"
#include "menus/CoverFades.h"
#include "profile/PlayerController.h"
#include "runtime/Animator.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "services/ServicesConstants.h"
#include "tools/rest/SessionStore.h"

namespace truco::profile {

using runtime::Button;
using runtime::Dropdown;
using runtime::GameObject;
using runtime::InputField;
using runtime::Picture;
using runtime::Text;

namespace {

// Texts the profile holds while the player has given nothing; the screen tests for them instead of
// showing them as real data. The comparison is by exact text, so a first name stored as "Nombre"
// also shows as an empty field.
constexpr const char* kNewNick = "Nuevo Nick";
constexpr const char* kNoMail = "e-mail";
constexpr const char* kNoFirstName = "Nombre";
constexpr const char* kNoSurname = "Apellido";
constexpr const char* kNoCity = "Ciudad";
constexpr const char* kNoPhone = "0";
// Marks a DNI or a part of the birth date that has no usable value. NumberOrEmpty turns it into an
// empty field, so the player does not see -1.
constexpr int32_t kNotGiven = -1;

// Captions that follow the account's state: one button swaps INGRESAR and SALIR, another swaps
// recovery and edit. The sign-up button goes from kPrivacyLabel to kRegisterLabel, or shows
// kUpdateLabel for a logged-in account.
constexpr const char* kLogInLabel = "INGRESAR";
constexpr const char* kLogOutLabel = "SALIR";
constexpr const char* kRecoveryLabel = "RECUPERAR\nCONTRASEÑA";
constexpr const char* kEditLabel = "EDITAR\nINFORMACIÓN";
constexpr const char* kUpdateLabel = "ACTUALIZAR";
constexpr const char* kPrivacyLabel = "ACEPTO LAS POLITICAS DE PRIVACIDAD";
constexpr const char* kRegisterLabel = "REGISTRAR";

// Splits at every comma, keeping empty parts: "a,,b" gives "a", "", "b"; "" gives "".
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      // What follows the last comma is a part too, so the result has at least one. For "a," the
      // comma is at 1 and start becomes 2, which equals the length; substr is still valid there
      // and gives "".
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

// Surname and first name as the registration form shows them from a stored "Surname, Name".
struct NameParts {
  std::string surname;
  std::string firstName;
};
// "Pérez, Ana" splits into "Pérez" and " Ana", giving surname "Pérez" and first name "Ana". Text
// without a comma counts as a first name alone, and parts after a second comma are dropped. The
// first character of the second part is removed whatever it is, so code that stores a name must
// write ", " between the two: "Pérez,Ana" would give "na".
NameParts SplitRealName(const std::vector<std::string>& parts) {
  if (parts.size() >= 2) {
    std::string firstName = parts[1];
    if (!firstName.empty()) firstName.erase(0, 1);  // the blank after the comma
    return {parts[0], firstName};
  }
  return {"", parts.empty() ? "" : parts[0]};
}

std::string NumberOrEmpty(int32_t value) {
  return value == kNotGiven ? "" : std::to_string(value);
}

// The tag wins; the name is searched for only when no object carries the tag.
GameObject* TaggedOrNamed(runtime::Runtime& runtime, const char* tag, const char* name) {
  if (GameObject* tagged = runtime.FindWithTag(tag)) return tagged;
  return runtime.Find(name);
}

// A missing object and a missing component end the same way: one log line with the name, and null.
// The screen can then go on without that control, provided the code using it checks the pointer.
template <class T>
T* Control(runtime::Runtime& runtime, const char* name) {
  GameObject* object = runtime.Find(name);
  T* control = object == nullptr ? nullptr : object->GetComponent<T>();
  if (control == nullptr) log::Line("MenuProfile: falta el control ", name);
  return control;
}

}  // namespace

// --- Waking and opening -----------------------------------------------------------------------

void MenuProfileManager::BindMethods() {
  // Handlers are found by these texts, not by the C++ names: Awake hooks the nick field to
  // "NickEdited" by its key here. Renaming a key means changing the places that refer to it as
  // well.
  RegisterMethod("ButtonSave", [this] { ButtonSave(); });
  RegisterMethod("ButtonLinkToPrivacyPolicy", [this] { ButtonLinkToPrivacyPolicy(); });
  RegisterMethod("ButtonNextAvatar", [this] { ButtonNextAvatar(); });
  RegisterMethod("ButtonLogInLogOut", [this] { ButtonLogInLogOut(); });
  RegisterMethod("ButtonRecoveryPassword", [this] { ButtonRecoveryPassword(); });
  RegisterMethod("ButtonToggleFlowerSwap", [this] { ButtonToggleFlowerSwap(); });
  RegisterMethod("ButtonMaxPoints", [this] { ButtonMaxPoints(); });
  RegisterMethod("ButtonRegister", [this] { ButtonRegister(); });
  RegisterMethod("ButtonReturn", [this] { ButtonReturn(); });
  RegisterMethod("ButtonSignInAndUpdateUser", [this] { ButtonSignInAndUpdateUser(); });
  RegisterMethod("ButtonSendAgainCode", [this] { ButtonSendAgainCode(); });
  RegisterMethod("NickEdited", [this] { NickEdited(); });
}

// Only looks things up and hooks the nick field; the profile's values are first shown in Start. A
// control that was not found stays null, which FieldText, SetFieldText, SetButtonText and
// SetButtonDimmed all accept.
void MenuProfileManager::Awake() {
  runtime::Runtime& rt = runtime();
  playerProfile = &PlayerProfile::Instance(rt);

  ui_.profilePanel = TaggedOrNamed(rt, "Profile_Menu", "Panel_Perfil");
  ui_.registrationPanel = TaggedOrNamed(rt, "Player", "Panel_Registro");
  ui_.exitMenuImage = menus::FindCover(rt);
  if (GameObject* holder = rt.FindWithTag("Toggle")) {
    if (auto* mark = holder->GetComponentInChildren<Picture>(true)) {
      // Keeps the object that holds the picture, since the mark is shown and hidden with
      // SetActive.
      ui_.florMark = &mark->gameObject();
    }
  }
  ui_.audio = Control<runtime::SoundSource>(rt, kAudioName);

  ui_.avatarButton = Control<Button>(rt, kAvatarButtonName);
  ui_.nick = Control<InputField>(rt, kNickFieldName);
  if (ui_.nick != nullptr) ui_.nick->onEndEdit.push_back({"", "NickEdited"});
  ui_.pointsButton = Control<Button>(rt, kPointsButtonName);
  ui_.email = Control<InputField>(rt, kEmailFieldName);
  ui_.password = Control<InputField>(rt, kPasswordFieldName);
  ui_.logInButton = Control<Button>(rt, kLogInButtonName);
  ui_.recoveryButton = Control<Button>(rt, kRecoveryButtonName);
  ui_.registerButton = Control<Button>(rt, kRegisterButtonName);
  ui_.saveButton = Control<Button>(rt, kSaveButtonName);
  ui_.statusText = Control<Text>(rt, kStatusTextName);

  ui_.firstName = Control<InputField>(rt, kFirstNameFieldName);
  ui_.surname = Control<InputField>(rt, kSurnameFieldName);
  ui_.dni = Control<InputField>(rt, kDniFieldName);
  ui_.day = Control<InputField>(rt, kDayFieldName);
  ui_.month = Control<InputField>(rt, kMonthFieldName);
  ui_.year = Control<InputField>(rt, kYearFieldName);
  ui_.city = Control<InputField>(rt, kCityFieldName);
  ui_.phone = Control<InputField>(rt, kPhoneFieldName);
  ui_.registrationEmail = Control<InputField>(rt, kRegistrationEmailFieldName);
  ui_.code = Control<InputField>(rt, kCodeFieldName);
  ui_.registrationPassword = Control<InputField>(rt, kRegistrationPasswordFieldName);
  ui_.province = Control<Dropdown>(rt, kProvinceDropdownName);
  ui_.sendCodeButton = Control<Button>(rt, kSendCodeButtonName);
  ui_.signUpButton = Control<Button>(rt, kSignUpButtonName);
  ui_.notificationText = Control<Text>(rt, kNotificationTextName);

  ui_.loadingScreen = rt.Find(kLoadingScreenName);
  ui_.loadingText = Control<Text>(rt, kLoadingTextName);

  if (ui_.nick != nullptr) {
    // Button labels take their colour from the nick field's text. It is stored at full opacity
    // because SetButtonDimmed applies its own alpha each time.
    if (GameObject* shown = ui_.nick->textComponent.Get()) {
      if (auto* text = shown->GetComponent<Text>()) buttonColor = text->color.WithAlpha(1);
    }
  }
}

void MenuProfileManager::Start() {
  runtime::Runtime& rt = runtime();
  PlayerProfile& profile = *playerProfile;

  // 1, 2. Messages of the account operations come here; a logged-in device rebuilds its account.
  if (PlayerController* controller = PlayerController::Instance()) {
    // Set before InitializePlayer, so the controller already knows this screen if that call has
    // something to report.
    controller->MenuProfileReference = this;
    if (profile.authenticated != 0) controller->InitializePlayer();
  } else {
    log::Line("MenuProfile: no hay PlayerController en la escena");
  }

  // 3. The main menu opens on its main panel after this screen.
  profile.menuState = 0;
  profile.SaveMenuStateData();

  // 4. Uncover.
  if (ui_.exitMenuImage != nullptr) {
    StartRoutine(menus::FadeOutExitImage(kUncoverSeconds, *ui_.exitMenuImage));
  }
  if (ui_.loadingScreen != nullptr) ui_.loadingScreen->SetActive(false);

  // 5. The local copy of the casual-match settings.
  if (std::optional<PlayerProfileObjects> objects =
          PlayerProfileObjects::Load(rt.resources().root())) {
    // Loaded before ShowAvatar and ShowPoints run below, because both return without drawing while
    // their list is empty.
    _avatar = objects->avatar;
    _maxPoints = objects->points;
  }
  // From here the avatar, points and flor are edited in these copies. Update compares them with
  // the profile to see whether there is something to save, and leaving without saving discards
  // them.
  _avatarIndx = profile.avatarIndx;
  _playerNick = profile.playerNick;
  _pointsIndx = profile.pointsIndx;
  _flor = profile.flor;
  _realName = SplitAtCommas(profile.realName);
  ShowAvatar(_avatarIndx);
  // The placeholder nick is not written into the field, so the player is not given "Nuevo Nick" as
  // text to edit.
  if (profile.playerNick != kNewNick) SetFieldText(ui_.nick, profile.playerNick);
  ShowPoints();
  if (ui_.florMark != nullptr) ui_.florMark->SetActive(_flor == 1);

  // 6. The account's state.
  if (IsLoggedIn()) {
    SetButtonText(ui_.logInButton, kLogOutLabel);
    SetButtonText(ui_.recoveryButton, kEditLabel);
    // Registering makes no sense with an account open, so the button is both disabled and hidden.
    // UpdateUI applies the same rule after the state changes, and the two places must agree.
    if (ui_.registerButton != nullptr) {
      ui_.registerButton->interactable = false;
      ui_.registerButton->gameObject().SetActive(false);
    }
    SetFieldText(ui_.email, profile.mail);
  } else {
    SetButtonText(ui_.logInButton, kLogInLabel);
    SetButtonText(ui_.recoveryButton, kRecoveryLabel);
    if (ui_.registerButton != nullptr) {
      ui_.registerButton->interactable = true;
      ui_.registerButton->gameObject().SetActive(true);
    }
  }

  // 7.
  UpdateRegistrationMenu();
  // The panel is filled while hidden. ButtonRegister and ButtonRecoveryPassword refill it before
  // they show it.
  if (ui_.registrationPanel != nullptr) ui_.registrationPanel->SetActive(false);
}

// --- The every-frame save look ----------------------------------------------------------------

void MenuProfileManager::Update() {
  // Escape acts as the return button, with three exceptions. It is ignored once Leave has begun,
  // so a second exit cannot start, and while the loading screen is up; with the province list open
  // it only closes the list.
  if (!leaving_ && runtime().input().GetKeyDown(runtime::Key::Escape) && !LoadingScreenShown()) {
    if (ui_.province != nullptr && ui_.province->expanded) {
      ui_.province->expanded = false;
    } else {
      ButtonReturn();
    }
  }
  if (ui_.saveButton == nullptr || playerProfile == nullptr) return;
  const PlayerProfile& profile = *playerProfile;
  // True when the five editable values match the profile. Cycling a setting back to its saved
  // value therefore turns saving off again; no separate "changed" flag is kept.
  const bool unchanged = FieldText(ui_.nick) == profile.playerNick &&
                         _avatarIndx == profile.avatarIndx && _pointsIndx == profile.pointsIndx &&
                         _flor == profile.flor && FieldText(ui_.email) == profile.mail;
  Button& save = *ui_.saveButton;
  // Worked out again on each frame, so a value set by hand elsewhere, as ButtonSave does, lasts
  // only until the next Update.
  save.interactable = !unchanged;
  // Unusable shows the pressed picture; usable, the designer's normal one.
  if (unchanged) {
    save.disabledSprite = save.pressedSprite;
  } else {
    save.normalSprite = saveButtonNormalStateSprite;
  }
  // The button puts the picture of its state up itself, so a press still shows.
  SetButtonDimmed(&save, unchanged);
}

// --- Small settings ---------------------------------------------------------------------------

void MenuProfileManager::ButtonNextAvatar() {
  PlayIn();
  // The last picture is the computer opponent's and is never offered.
  const int32_t offered = static_cast<int32_t>(_avatar.size()) - 1;
  // With 6 pictures, offered is 5 and the valid indexes are 0 to 4: from 4 the index becomes 5 and
  // wraps to 0. The wrap uses >=, so an index already past the end also returns to 0.
  ++_avatarIndx;
  if (_avatarIndx >= offered) _avatarIndx = 0;
  ShowAvatar(_avatarIndx);
  if (ui_.avatarButton != nullptr) {
    if (auto* animator = ui_.avatarButton->gameObject().GetComponent<runtime::Animator>()) {
      animator->SetTrigger("Cambiar");
    }
  }
}

void MenuProfileManager::ButtonMaxPoints() {
  PlayIn();
  ++_pointsIndx;
  // Here the whole list is offered: with 3 entries, 2 becomes 3 and wraps to 0. An empty list also
  // gives 0, and ShowPoints returns before indexing it.
  if (_pointsIndx >= static_cast<int32_t>(_maxPoints.size())) _pointsIndx = 0;
  ShowPoints();
}

void MenuProfileManager::ButtonToggleFlowerSwap() {
  PlayIn();
  // Only 1 means on; any other stored value counts as off and turns into 1.
  _flor = _flor == 1 ? 0 : 1;
  if (ui_.florMark != nullptr) ui_.florMark->SetActive(_flor == 1);
}

void MenuProfileManager::ButtonLinkToPrivacyPolicy() {
  PlayIn();
  const std::string address = Services::ServicesConstants::SERVICES_PRIVACY_URI();
  // Without a browser the panel says where the page is, instead of only the log.
  if (!runtime().OpenURL(address)) {
    RegistrationNotificationText("No se pudo abrir el navegador.\nLa política está en:\n" +
                                 address);
  }
}

// --- Save -------------------------------------------------------------------------------------

// A nick is never stored empty (the save keeps the one there was), so a field left empty says
// so and shows that nick again instead of dropping the edit without a word.
void MenuProfileManager::NickEdited() {
  if (ui_.nick == nullptr || playerProfile == nullptr || !FieldText(ui_.nick).empty()) return;
  const std::string& kept = playerProfile->playerNick;
  if (kept.empty() || kept == kNewNick) return;  // no nick chosen yet: nothing was dropped
  SetFieldText(ui_.nick, kept);
  StatusText(std::string(kEmptyNickText) + "\nSe mantiene \"" + kept + "\"");
}

void MenuProfileManager::CopySettingsIntoProfile() {
  // Changes the profile in memory only; ButtonSave calls SaveData right after. The e-mail field is
  // left out on purpose of this copy, since ButtonSave decides by it whether saving is allowed at
  // all.
  PlayerProfile& profile = *playerProfile;
  profile.avatarIndx = _avatarIndx;
  profile.flor = _flor;
  profile.pointsIndx = _pointsIndx;
  const std::string nick = FieldText(ui_.nick);
  if (!nick.empty()) profile.playerNick = nick;
}

void MenuProfileManager::ButtonSave() {
  PlayIn();
  if (ui_.saveButton != nullptr) {
    ui_.saveButton->interactable = false;
    SetButtonDimmed(ui_.saveButton, true);
  }
  // Three cases. A logged-in player's settings are saved and sent with EditUser, and the screen
  // stays open. Without an account and with no e-mail typed, they are saved on the device and the
  // screen closes. With an e-mail typed but no log-in, nothing is copied or saved and the player
  // is asked to log in first.
  if (IsLoggedIn()) {
    CopySettingsIntoProfile();
    playerProfile->SaveData();
    if (PlayerController* controller = PlayerController::Instance()) controller->EditUser();
  } else if (FieldText(ui_.email).empty()) {
    CopySettingsIntoProfile();
    playerProfile->SaveData();
    Leave();
  } else {
    StatusText("Por favor, primero accede con\nla cuenta de e-mail ingresada");
  }
}

// --- Log in and out ---------------------------------------------------------------------------

void MenuProfileManager::ButtonLogInLogOut() {
  PlayIn();
  PlayerProfile& profile = *playerProfile;
  if (IsLoggedIn()) {
    // The fields are emptied before the refreshes below: UpdateRegistrationMenu copies this e-mail
    // field into the form when the profile has no mail, and the logged-out branch of UpdateUI
    // leaves the nick field alone.
    SetFieldText(ui_.nick, "");
    SetFieldText(ui_.email, "");
    SetFieldText(ui_.password, "");
    profile.ResetPlayerProfileAuthenticationData();
    profile.authenticated = 0;
    profile.SaveAuthenticationData();
    profile.ResetProfilePlayerData();
    // The backend session goes too: the next player on this device starts without it.
    Tools::REST::Commands::CurrentSessionStore()->Erase();
    // Both refreshes read the profile, so they come after it has been reset. UpdateUI also makes
    // the log-in button usable again.
    UpdateRegistrationMenu();
    UpdateUI();
    StatusText("Salida exitosa");
    return;
  }
  const std::string email = FieldText(ui_.email);
  const std::string password = FieldText(ui_.password);
  // A message means the log-in is refused; it is shown before the profile, the button or the
  // loading screen is touched.
  if (std::optional<std::string> message = CheckLogin(email, password)) {
    StatusText(*message);
    return;
  }
  // The lowered form is used both for the comparison with the stored mail and for the request, so
  // typing "Ana@..." for a stored "ana@..." does not count as another account.
  const std::string lowered = LowerCase(email);
  // Another account's registration data must not stay behind, even if this log-in fails.
  if (profile.mail != lowered) profile.ResetPlayerProfileAuthenticationData();
  if (ui_.logInButton != nullptr) {
    // Blocks a second press while the request is under way. EnableButtonLogInLogOut, which
    // UpdateUI calls, undoes it.
    ui_.logInButton->interactable = false;
    SetButtonDimmed(ui_.logInButton, true);
  }
  EnableLoadingScreen();
  profile.SaveData();
  if (PlayerController* controller = PlayerController::Instance()) {
    controller->Login(lowered, password);
  }
}

// --- Recovery and register --------------------------------------------------------------------

void MenuProfileManager::ButtonRecoveryPassword() {
  PlayIn();
  // With an account open this same button carries the edit caption and opens the registration
  // panel, refilled from the profile first.
  if (IsLoggedIn()) {
    UpdateRegistrationMenu();
    if (ui_.registrationPanel != nullptr) ui_.registrationPanel->SetActive(true);
    return;
  }
  if (std::optional<std::string> message = CheckRecoveryEmail(FieldText(ui_.email))) {
    StatusText(*message);
  }
}

void MenuProfileManager::ButtonRegister() {
  if (IsLoggedIn()) return;
  UpdateRegistrationMenu();
  if (ui_.registrationPanel != nullptr) ui_.registrationPanel->SetActive(true);
}

// --- Return -----------------------------------------------------------------------------------

void MenuProfileManager::ButtonReturn() {
  PlayOut();
  // Return goes back one level: from the registration panel to the profile panel, and from there
  // out of the screen. This check also proves the panel is not null for the SetActive call below.
  if (!RegistrationPanelShown()) {
    Leave();
    return;
  }
  // Opening the panel refills it from the profile, so what a player without an account typed
  // survives only if it is stored here. A logged-in player's edits are dropped unless sent with
  // the sign-up button.
  if (!IsLoggedIn()) KeepTypedRegistration();
  ui_.registrationPanel->SetActive(false);
  if (ui_.profilePanel != nullptr) ui_.profilePanel->SetActive(true);
}

// Stores what was typed so far, without the checks of a real registration. An empty field keeps
// the stored value. The e-mail, code and password are not kept here.
void MenuProfileManager::KeepTypedRegistration() {
  PlayerProfile& profile = *playerProfile;
  const NameParts stored = SplitRealName(SplitAtCommas(profile.realName));
  const std::string surname = FieldText(ui_.surname);
  const std::string firstName = FieldText(ui_.firstName);
  // Each half falls back to the stored one. With "Apellido, Nombre" stored and only "Ana" typed as
  // first name, the result is "Apellido, Ana", and the form then shows an empty surname because
  // that half is still the placeholder.
  profile.realName = (surname.empty() ? stored.surname : surname) + ", " +
                     (firstName.empty() ? stored.firstName : firstName);

  const std::string dni = FieldText(ui_.dni);
  // A DNI of fewer than 7 characters is taken as half typed and leaves the stored number as it
  // was; so does one that does not parse.
  if (CharacterCount(dni) >= 7) {
    if (std::optional<int32_t> number = ParseWholeNumber(dni)) profile.DNI = *number;
  }
  const std::string day = FieldText(ui_.day);
  if (!day.empty()) {
    const std::optional<int32_t> number = ParseWholeNumber(day);
    // Text that is present but unusable erases the stored day: "32" gives kNotGiven and the field
    // comes back empty. Only the range is checked, not whether the day exists in the month.
    profile.birthDateDay = number && *number >= 1 && *number <= 31 ? *number : kNotGiven;
  }
  const std::string month = FieldText(ui_.month);
  if (!month.empty()) {
    const std::optional<int32_t> number = ParseWholeNumber(month);
    profile.birthDateMonth = number && *number >= 1 && *number <= 12 ? *number : kNotGiven;
  }
  const std::string year = FieldText(ui_.year);
  if (!year.empty()) {
    const std::optional<int32_t> number = ParseWholeNumber(year);
    // Zero is refused along with text that does not parse; no other limit is applied to the year
    // at this point.
    profile.birthDateYear = number && *number != 0 ? *number : kNotGiven;
  }
  if (const std::string city = FieldText(ui_.city); !city.empty()) profile.city = city;
  if (const std::string phone = FieldText(ui_.phone); !phone.empty()) profile.phoneNumber = phone;
  // Entry 0 stands for no choice, as in UpdateRegistrationMenu, so it does not replace a stored
  // province. The upper bound protects the indexing below.
  if (ui_.province != nullptr && ui_.province->value > 0 &&
      ui_.province->value < static_cast<int>(ui_.province->options.size())) {
    profile.province = ui_.province->options[static_cast<size_t>(ui_.province->value)];
  }
  profile.SaveAuthenticationData();
}

// --- The two refreshes ------------------------------------------------------------------------

void MenuProfileManager::UpdateUI() {
  // Redraws the profile panel after the account's state changed. The avatar's working copy is set
  // from the profile again, so an avatar picked but not saved is lost.
  PlayerProfile& profile = *playerProfile;
  EnableButtonLogInLogOut();
  ShowAvatar(profile.avatarIndx);
  _avatarIndx = profile.avatarIndx;
  if (IsLoggedIn()) {
    SetFieldText(ui_.nick, profile.playerNick);
    SetButtonText(ui_.logInButton, kLogOutLabel);
    SetButtonText(ui_.recoveryButton, kEditLabel);
    SetFieldText(ui_.email, profile.mail);
    // With an account open the player is brought back to the profile panel, wherever the refresh
    // was called from.
    if (ui_.registrationPanel != nullptr) ui_.registrationPanel->SetActive(false);
    if (ui_.profilePanel != nullptr) ui_.profilePanel->SetActive(true);
    if (ui_.registerButton != nullptr) {
      ui_.registerButton->interactable = false;
      ui_.registerButton->gameObject().SetActive(false);
    }
  } else {
    SetButtonText(ui_.logInButton, kLogInLabel);
    SetButtonText(ui_.recoveryButton, kRecoveryLabel);
    if (ui_.registerButton != nullptr) {
      ui_.registerButton->interactable = true;
      ui_.registerButton->gameObject().SetActive(true);
    }
  }
}

// Rebuilds the whole registration panel from the profile, overwriting what is typed in it. Callers
// that want to keep that text must store it first, as ButtonReturn does.
void MenuProfileManager::UpdateRegistrationMenu() {
  const PlayerProfile& profile = *playerProfile;
  // 1.
  _realName = SplitAtCommas(profile.realName);
  const NameParts name = SplitRealName(_realName);
  // 2.
  SetFieldText(ui_.firstName, name.firstName == kNoFirstName ? "" : name.firstName);
  SetFieldText(ui_.surname, name.surname == kNoSurname ? "" : name.surname);
  SetFieldText(ui_.dni, NumberOrEmpty(profile.DNI));
  SetFieldText(ui_.day, NumberOrEmpty(profile.birthDateDay));
  SetFieldText(ui_.month, NumberOrEmpty(profile.birthDateMonth));
  SetFieldText(ui_.year, NumberOrEmpty(profile.birthDateYear));
  SetFieldText(ui_.city, profile.city == kNoCity ? "" : profile.city);
  SetFieldText(ui_.phone, profile.phoneNumber == kNoPhone ? "" : profile.phoneNumber);
  // 3.
  if (profile.mail != kNoMail) {
    SetFieldText(ui_.registrationEmail, profile.mail);
  } else {
    // With no account mail, the form starts from the e-mail typed on the profile panel, so the
    // player need not type it twice.
    SetFieldText(ui_.registrationEmail, FieldText(ui_.email));
  }
  // The password and the code are emptied on each refresh, so neither is carried from one opening
  // of the panel to the next.
  SetFieldText(ui_.registrationPassword, "");
  SetFieldText(ui_.code, "");
  if (ui_.notificationText != nullptr) ui_.notificationText->text.clear();
  // 4.
  if (ui_.province != nullptr) {
    if (profile.province != kNoProvince) {
      const std::vector<std::string>& options = ui_.province->options;
      for (size_t index = 0; index < options.size(); ++index) {
        if (options[index] == profile.province) {
          // The profile stores the province by name, so its index is looked up in the current
          // options. If no option matches, the dropdown keeps the value it had.
          ui_.province->SetValue(static_cast<int>(index));
          break;
        }
      }
    } else {
      ui_.province->SetValue(0);
    }
  }
  // 5, 6.
  const bool locked = IsLoggedIn();
  // The personal data and credentials are locked for a logged-in account. City, phone and province
  // are not in this list, so they stay editable and are what an update can change.
  for (InputField* field : {ui_.firstName, ui_.surname, ui_.dni, ui_.day, ui_.month, ui_.year,
                            ui_.registrationEmail, ui_.code, ui_.registrationPassword}) {
    SetFieldLocked(field, locked);
  }
  if (ui_.sendCodeButton != nullptr) {
    ui_.sendCodeButton->interactable = !locked;
    SetButtonDimmed(ui_.sendCodeButton, locked);
  }
  if (Button* signUp = ui_.signUpButton) {
    signUp->interactable = true;
    SetButtonDimmed(signUp, false);
    Text* label = LabelOf(signUp);
    auto* picture = signUp->gameObject().GetComponent<Picture>();
    // A logged-in account skips the privacy step. The label's font size is more than looks:
    // ButtonSignInAndUpdateUser reads it to know which step the button is in, so it must be set
    // together with the caption.
    if (locked) {
      SetButtonText(signUp, kUpdateLabel);
      signUp->normalSprite = registrationButtonNormalStateSprite;
      if (label != nullptr) label->fontSize = kRegisterStepFontSize;
    } else {
      SetButtonText(signUp, kPrivacyLabel);
      // Usable, but looking unusable until the privacy policy is accepted.
      if (!signUp->disabledSprite.empty()) signUp->normalSprite = signUp->disabledSprite;
      if (label != nullptr) label->fontSize = kPrivacyStepFontSize;
    }
    // Puts the picture up directly as well, so the button shows its new look without waiting for a
    // change of state.
    if (picture != nullptr && !signUp->normalSprite.empty()) picture->sprite = signUp->normalSprite;
  }
}

// --- Send code --------------------------------------------------------------------------------

void MenuProfileManager::ButtonSendAgainCode() {
  PlayIn();
  const std::string email = FieldText(ui_.registrationEmail);
  if (!IsValidEmail(email)) {
    RegistrationNotificationText("El e-mail ingresado\nno es válido");
    return;
  }
  // Each press asks the backend for a new code; it makes the code, mails it, and accepts only the
  // last one. The code sent along is the client's own, which the backend ignores.
  playerProfile->registrationCode = PlayerController::GenerateCode(PlayerController::kCodeLength);
  // The notification says it was sent when the backend's answer says so (PlayerController).
  RegistrationNotificationText(kSendingCodeText);
  if (PlayerController* controller = PlayerController::Instance()) {
    controller->SendActivationCode(email, playerProfile->registrationCode);
  }
  // Only the label is dimmed; interactable is left alone, so the player can press again for
  // another code. UpdateRegistrationMenu restores the look.
  SetButtonDimmed(ui_.sendCodeButton, true);
}

// --- Sign up ----------------------------------------------------------------------------------

RegistrationForm MenuProfileManager::ReadForm() const {
  // Gathers the typed texts unparsed, so CheckRegistration can judge them as entered. The e-mail
  // and password are not part of the form; the sign-up step reads them from their fields.
  RegistrationForm form;
  form.firstName = FieldText(ui_.firstName);
  form.surname = FieldText(ui_.surname);
  form.dni = FieldText(ui_.dni);
  form.day = FieldText(ui_.day);
  form.month = FieldText(ui_.month);
  form.year = FieldText(ui_.year);
  form.city = FieldText(ui_.city);
  form.phone = FieldText(ui_.phone);
  form.code = FieldText(ui_.code);
  form.provinceIndex = ui_.province != nullptr ? ui_.province->value : 0;
  return form;
}

void MenuProfileManager::ButtonSignInAndUpdateUser() {
  PlayIn();
  Button* signUp = ui_.signUpButton;
  Text* label = LabelOf(signUp);
  // The label's font size tells the two steps apart. While it is kPrivacyStepFontSize, a press
  // changes the caption, picture and size and returns, so registering takes a second press. The
  // two size constants must stay different for this to work.
  if (label != nullptr && label->fontSize == kPrivacyStepFontSize) {
    // The privacy step: a press only accepts the privacy policy.
    SetButtonText(signUp, kRegisterLabel);
    signUp->normalSprite = registrationButtonNormalStateSprite;
    if (auto* picture = signUp->gameObject().GetComponent<Picture>()) {
      picture->sprite = registrationButtonNormalStateSprite;
    }
    label->fontSize = kRegisterStepFontSize;
    return;
  }
  PlayerProfile& profile = *playerProfile;
  const RegistrationForm form = ReadForm();
  // Nothing is written to the profile until the whole form passes; the first message returned ends
  // the attempt. The log-in state is passed along because the form serves both registration and
  // update.
  if (std::optional<std::string> message = CheckRegistration(form, IsLoggedIn(), today())) {
    RegistrationNotificationText(*message);
    return;
  }
  // Written as "Surname, Name" with a blank after the comma, the shape SplitRealName expects when
  // it reads it back.
  profile.realName = form.surname + ", " + form.firstName;
  profile.DNI = ParseWholeNumber(form.dni).value_or(kNotGiven);
  profile.birthDateDay = ParseWholeNumber(form.day).value_or(kNotGiven);
  profile.birthDateMonth = ParseWholeNumber(form.month).value_or(kNotGiven);
  profile.birthDateYear = ParseWholeNumber(form.year).value_or(kNotGiven);
  profile.city = form.city;
  profile.phoneNumber = form.phone;
  profile.province = ui_.province->options[static_cast<size_t>(ui_.province->value)];
  // An update leaves the mail, password and code in the profile untouched; only a new registration
  // takes them from the panel.
  if (!IsLoggedIn()) {
    profile.mail = FieldText(ui_.registrationEmail);
    profile.registrationPassword = FieldText(ui_.registrationPassword);
    // The code typed travels inside CreateUser; the backend says whether it is the mailed one.
    profile.registrationCode = form.code;
  }
  // EditUser and CreateUser are called without arguments, so the form's data has to be in the
  // profile before either runs.
  profile.SaveAuthenticationData();
  LoadingScreenText("Enviando información\nal servidor...");
  EnableLoadingScreen();
  // Prevents the form from being sent twice. UpdateRegistrationMenu makes the button usable again.
  if (signUp != nullptr) signUp->interactable = false;
  if (PlayerController* controller = PlayerController::Instance()) {
    if (IsLoggedIn()) {
      controller->EditUser();
    } else {
      controller->CreateUser();
    }
  }
}

// --- The message operations -------------------------------------------------------------------

void MenuProfileManager::FadeInMessage(Text* text, const std::string& message,
                                       RoutineRunner::Id& fading) {
  if (text == nullptr) return;
  // Two fades running on one text would both set its opacity, so the earlier one is stopped first.
  // Each of the three message texts has its own id, so a message in one does not cut off another;
  // 0 means no fade has been started yet.
  if (fading != 0) StopRoutine(fading);
  text->text = message;
  fading = StartRoutine(menus::FadeInText(kTextFadeSeconds, *text));
}

void MenuProfileManager::StatusText(const std::string& text) {
  FadeInMessage(ui_.statusText, text, statusFade_);
}

void MenuProfileManager::RegistrationNotificationText(const std::string& text) {
  FadeInMessage(ui_.notificationText, text, notificationFade_);
}

void MenuProfileManager::LoadingScreenText(const std::string& text) {
  FadeInMessage(ui_.loadingText, text, loadingFade_);
}

// The panel passed as previous is hidden even if the scene has no loading screen. The loading
// screen is made active before its animator gets the trigger.
void MenuProfileManager::EnableLoadingScreen(GameObject* previous) {
  if (previous != nullptr) previous->SetActive(false);
  if (ui_.loadingScreen == nullptr) return;
  ui_.loadingScreen->SetActive(true);
  if (auto* animator = ui_.loadingScreen->GetComponentInChildren<runtime::Animator>()) {
    animator->SetTrigger("Mostrar");
  }
}

Routine MenuProfileManager::DisableLoadingScreen(float timer) {
  // A routine, so it has to be started with StartRoutine to have its effect. Until the wait ends
  // the loading screen stays active, and Update goes on ignoring Escape.
  co_await WaitSeconds{timer};
  PlayOut();
  if (ui_.loadingScreen != nullptr) ui_.loadingScreen->SetActive(false);
}

void MenuProfileManager::EnableButtonLogInLogOut() {
  if (ui_.logInButton == nullptr) return;
  ui_.logInButton->interactable = true;
  SetButtonDimmed(ui_.logInButton, false);
}

bool MenuProfileManager::RegistrationPanelShown() const {
  return ui_.registrationPanel != nullptr && ui_.registrationPanel->activeSelf();
}

bool MenuProfileManager::LoadingScreenShown() const {
  return ui_.loadingScreen != nullptr && ui_.loadingScreen->activeSelf();
}

// --- Helpers ----------------------------------------------------------------------------------

void MenuProfileManager::PlayIn() const {
  if (ui_.audio != nullptr) {
    ui_.audio->PlayOneShot(clipButtonIn);
  } else {
    runtime().PlayOneShot(clipButtonIn, 1);
  }
}

void MenuProfileManager::PlayOut() const {
  if (ui_.audio != nullptr) {
    ui_.audio->PlayOneShot(clipButtonOut);
  } else {
    runtime().PlayOneShot(clipButtonOut, 1);
  }
}

void MenuProfileManager::Leave() {
  // Set before anything else, so Escape cannot call Leave again while the cover fades in.
  leaving_ = true;
  if (ui_.exitMenuImage == nullptr) {
    runtime().LoadScene(kNextScene);
    return;
  }
  // The cover is made active before the fade. The scene name goes to the routine, so the change of
  // scene is left to it instead of being made here, where it would cut the fade short.
  ui_.exitMenuImage->gameObject().SetActive(true);
  StartRoutine(menus::FadeInExitImage(kLeaveSeconds, *ui_.exitMenuImage, kNextScene));
}

void MenuProfileManager::ShowAvatar(int32_t index) {
  // Draws only and does not correct the caller's index. With 6 pictures and a stored index of 9,
  // picture 0 is shown while _avatarIndx stays 9; the next press makes it 10 and wraps it to 0.
  if (ui_.avatarButton == nullptr || _avatar.empty()) return;
  // An index from elsewhere (a backend account) may point past the pictures: show the first.
  const size_t shown =
      index >= 0 && static_cast<size_t>(index) < _avatar.size() ? static_cast<size_t>(index) : 0;
  const std::string& sprite = _avatar[shown];
  ui_.avatarButton->normalSprite = sprite;
  // The pressed picture is the avatar too, so holding the button down does not swap it for another
  // image.
  ui_.avatarButton->pressedSprite = sprite;
  if (auto* picture = ui_.avatarButton->gameObject().GetComponent<Picture>()) {
    picture->sprite = sprite;
  }
}

void MenuProfileManager::ShowPoints() {
  if (_maxPoints.empty()) return;
  // Unlike ShowAvatar, this corrects the working copy itself. If the profile's index was out of
  // range, the copy becomes 0 and differs from the profile, so Update offers to save.
  if (_pointsIndx < 0 || _pointsIndx >= static_cast<int32_t>(_maxPoints.size())) _pointsIndx = 0;
  SetButtonText(ui_.pointsButton, std::to_string(_maxPoints[static_cast<size_t>(_pointsIndx)]));
}

// Finds the text among the button's children; a null button or one without a text gives null,
// which the two setters below ignore.
Text* MenuProfileManager::LabelOf(const Button* button) const {
  return button == nullptr ? nullptr : button->gameObject().GetComponentInChildren<Text>(true);
}

void MenuProfileManager::SetButtonText(Button* button, const std::string& text) const {
  if (Text* label = LabelOf(button)) label->text = text;
}

void MenuProfileManager::SetButtonDimmed(Button* button, bool dimmed) const {
  // Changes the look alone; whether the button can be pressed depends on interactable, which
  // callers set separately. The label's whole colour is replaced, not just its alpha.
  if (Text* label = LabelOf(button))
    label->color = buttonColor.WithAlpha(dimmed ? kDimmedAlpha : 1);
}

void MenuProfileManager::SetFieldLocked(InputField* field, bool locked) const {
  if (field == nullptr) return;
  field->readOnly = locked;
  field->interactable = !locked;
  // A locked field shows through the panel, so it reads as one that cannot be typed in.
  if (auto* backing = field->gameObject().GetComponent<Picture>()) {
    backing->SetAlpha(locked ? kLockedFieldAlpha : 1);
  }
}

// A missing field reads as empty text, so callers treat it like one the player left blank.
std::string MenuProfileManager::FieldText(const InputField* field) {
  return field == nullptr ? std::string() : field->text;
}

void MenuProfileManager::SetFieldText(InputField* field, std::string text) {
  if (field != nullptr) field->SetText(std::move(text));
}

void RegisterMenuProfile() {
  // Ties this screen to its scene's name, and registers the player controller too, since Start
  // looks for its instance.
  runtime::ControllerRegistry::Register<MenuProfileManager>(MenuProfileManager::kSceneName);
  RegisterPlayerController();
}

}  // namespace truco::profile
