/*
 * Runs the account requests and turns their answers into profile changes and screen texts. An
 * operation builds `Player` from the stored profile or takes its arguments, hands a command to
 * `executor` and returns; the matching response method later picks its branch by
 * `result.Status.Value`. A successful log-in or account creation sets `authenticated` before
 * calling Finish, because the panels that Finish refreshes follow that flag. With no
 * `MenuProfileReference` the texts are skipped, but the profile is still updated and saved.
 */
#include "profile/PlayerController.h"

#include <utility>

#include "engine/Log.h"
#include "profile/MenuProfileManager.h"
#include "profile/RegistrationChecks.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "services/Commands.h"
#include "services/DTOs.h"
#include "services/ServicesConstants.h"
#include "tools/concurrency/EngineThreadingObject.h"
#include "tools/rest/RestCommandExecutor.h"

namespace truco::profile {

using Tools::REST::Commands::RestCommandExecutor;
using Tools::REST::Commands::ResultCode;

namespace {

// Returns a reference to the pointer itself, so callers both read and assign the slot through this
// one function.
PlayerController*& InstanceSlot() {
  static PlayerController* instance = nullptr;
  return instance;
}

std::shared_ptr<RestCommandExecutor> NewExecutor() {
  return std::make_shared<RestCommandExecutor>(Services::ServicesConstants::SERVICES_BASE_URI());
}

// The part of "Surname, Name" before its first comma (the whole text without one).
std::string TextBeforeFirstComma(const std::string& text) {
  // Without a comma, find gives npos and substr(0, npos) is the whole text. "Pérez, Ana" gives
  // "Pérez".
  return text.substr(0, text.find(','));
}

// The part after the first comma without its first character (the blank); empty without one.
std::string TextAfterFirstComma(const std::string& text) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return {};
  std::string rest = text.substr(comma + 1);
  // For "Pérez, Ana" the rest is " Ana" and becomes "Ana". The guard covers a text that ends in
  // its comma, where there is nothing to erase.
  if (!rest.empty()) rest.erase(0, 1);
  return rest;
}

// A status of 500 reads "Error con servidor", then "(500)" on a second line.
std::string ServerError(int32_t status) {
  return "Error con servidor\n(" + std::to_string(status) + ")";
}

std::string ServerErrorTryLater(int32_t status) {
  return "Error con servidor (" + std::to_string(status) + ")\nIntente más tarde";
}

constexpr const char* kCheckConnection = "Comprueba tu\nconexión a internet";
constexpr const char* kSending = "Enviando información\nal servidor...";

}  // namespace

PlayerController* PlayerController::Instance() {
  return InstanceSlot();
}

PlayerController::PlayerController() : executor(NewExecutor()) {}

// `MenuProfileReference` and `playerProfile` are left out, so a copy starts with both null: it
// reports to no screen until one is set, and Profile() looks the store up again.
PlayerController::PlayerController(const PlayerController& other)
    : ComponentOf(other),
      Player(other.Player),
      PlayerStates(other.PlayerStates),
      executor(NewExecutor()) {}

PlayerController::~PlayerController() {
  // Only the holder empties the slot, so a second controller being destroyed does not take the
  // role from the first. OnDestroy makes the same test; whichever runs second finds nothing to do.
  if (InstanceSlot() == this) InstanceSlot() = nullptr;
}

void PlayerController::Awake() {
  // A later controller leaves the slot alone but still works as a component of its own.
  if (InstanceSlot() == nullptr) InstanceSlot() = this;
  playerProfile = &PlayerProfile::Instance(runtime());
  Tools::Concurrency::EngineThreadingComponent::EnsureCreated(runtime());
}

void PlayerController::OnDestroy() {
  if (InstanceSlot() == this) InstanceSlot() = nullptr;
}

PlayerProfile& PlayerController::Profile() {
  // Covers use before Awake has run and copies, whose pointer starts null.
  if (playerProfile == nullptr) playerProfile = &PlayerProfile::Instance(runtime());
  return *playerProfile;
}

// --- Building the account ---------------------------------------------------------------------

Model::PlayerUser PlayerController::BuildPlayer(const PlayerProfile& profile, bool withPassword,
                                                bool withActivation) {
  Model::PlayerUser player;
  player.Email = profile.mail;
  player.Name = profile.realName;
  player.Nick = profile.playerNick;
  player.Avatar = profile.avatarIndx;
  player.DNI = profile.DNI;
  // A date not given (or not a real one) stays at tick 0, the date that was never set.
  if (profile.birthDateMonth >= 1 && profile.birthDateMonth <= 12 && profile.birthDateDay >= 1 &&
      profile.birthDateDay <= 31) {
    // The range tests come before this call because the casts to unsigned would turn a negative
    // month or day into a huge number. They let 31/2 through; a date FromCivil cannot build comes
    // back empty and BirthDate keeps its default.
    if (std::optional<Model::DateTime> birth = Model::DateTime::FromCivil(
            profile.birthDateYear, static_cast<unsigned>(profile.birthDateMonth),
            static_cast<unsigned>(profile.birthDateDay))) {
      player.BirthDate = *birth;
    }
  }
  player.ContactInformation.Province = profile.province;
  player.ContactInformation.City = profile.city;
  player.ContactInformation.PhoneNumber = profile.phoneNumber;
  // Left out, the password stays at the default of a new PlayerUser, which is what an edit sends.
  if (withPassword) player.Password = profile.registrationPassword;
  if (withActivation) {
    player.ActivationCode = profile.registrationCode;
    player.IsActive = true;
  }
  return player;
}

// Leaves `authenticated`, the registration password and the registration code as they were; the
// caller decides about the log-in flag.
void PlayerController::CopyIntoProfile(const Model::PlayerUser& user, PlayerProfile& profile) {
  profile.mail = user.Email;
  profile.realName = user.Name;
  profile.playerNick = user.Nick;
  profile.avatarIndx = user.Avatar;
  profile.DNI = user.DNI;
  profile.birthDateDay = static_cast<int32_t>(user.BirthDate.Day());
  profile.birthDateMonth = static_cast<int32_t>(user.BirthDate.Month());
  profile.birthDateYear = user.BirthDate.Year();
  profile.province = user.ContactInformation.Province;
  profile.city = user.ContactInformation.City;
  profile.phoneNumber = user.ContactInformation.PhoneNumber;
}

// --- Operations -------------------------------------------------------------------------------

void PlayerController::Login(const std::string& email, const std::string& password) {
  // Shown before the request starts, so that the text of the answer replaces this one and not the
  // reverse.
  ShowOnStatusAndLoading(kSending);
  executor->Execute(Services::Commands::LoginCommand(email, password),
                    [this](const UserResult& result) { OnLoginResponse(result); });
}

void PlayerController::CreateUser() {
  Player = BuildPlayer(Profile(), true, true);
  // Has to be built while Player still holds the password, since the next statement wipes it.
  CreateUserCommand command(Model::DTOs::PlayerUserDTO::FromPlayerUser(Player));
  // The password goes out with this request only.
  Player.Password.clear();
  executor->Execute(command, [this](const UserResult& result) { OnCreateUserResponse(result); });
}

void PlayerController::EditUser() {
  Player = BuildPlayer(Profile(), false, false);
  if (MenuProfileReference != nullptr) {
    MenuProfileReference->LoadingScreenText("Enviando los cambios\nal servidor...");
  }
  executor->Execute(EditUserCommand(Player),
                    [this](const UserResult& result) { OnEditUserResponse(result); });
}

void PlayerController::InitializePlayer() {
  Player = BuildPlayer(Profile(), false, true);
}

std::string PlayerController::GenerateCode(int longitud) {
  // The `profile::` qualifier picks the free function; without it the name would mean this method,
  // which would call itself forever.
  return profile::GenerateCode(longitud);
}

bool PlayerController::SendActivationCode(const std::string& email, const std::string& code) {
  executor->Execute(Services::Commands::SendCodeCommand(email, code),
                    [this](const UserResult& result) { OnSendCodeResponse(result); });
  // True means only that the request was handed over. Whether the backend took the code is known
  // in OnSendCodeResponse, which tells the user.
  return true;
}

// --- Answers ----------------------------------------------------------------------------------

void PlayerController::OnLoginResponse(const UserResult& result) {
  const int32_t status = result.Status.Value;
  PlayerProfile& profile = Profile();
  if (status == ResultCode::AUTH_ERROR) {
    LogStatus("Login", result.Status);
    ShowOnStatusAndLoading("La contraseña ingresada\nes incorrecta");
    Finish(kShortFinishSeconds);
  } else if (status == ResultCode::INVALID_EMAIL) {
    LogStatus("Login", result.Status);
    if (MenuProfileReference != nullptr) {
      MenuProfileReference->StatusText("Los datos son incorrectos");
      // This branch sets its texts one by one because the log-in button is also enabled between
      // them.
      MenuProfileReference->EnableButtonLogInLogOut();
      MenuProfileReference->LoadingScreenText("Los datos son incorrectos");
    }
    Finish(kShortFinishSeconds);
  } else if (status == ResultCode::OK) {
    // An OK status alone does not log the user in: the payload and its user may each be absent,
    // and the payload is tested first because the user is read through it.
    if (!result.Payload || !result.Payload->User) {
      ShowOnStatusAndLoading(ServerError(status));
      Finish(kLongFinishSeconds);
    } else if (result.Payload->User->Id <= 0) {
      // An answer with Id 0 or below counts as a failed log-in even with status OK, and the stored
      // profile is left untouched.
      ShowOnStatusAndLoading("Error al ingresar\nIntente más tarde");
      Finish(kLongFinishSeconds);
    } else {
      Player = result.Payload->User->ToPlayerUser();
      CopyIntoProfile(Player, profile);
      profile.SaveData();
      // Set after the received fields are in the profile and before SaveAuthenticationData, so the
      // call that saves the log-in state sees the new value.
      profile.authenticated = 1;
      profile.SaveAuthenticationData();
      ShowOnStatusAndLoading("¡Hola nuevamente,\n" + TextBeforeFirstComma(profile.realName) + "!");
      Finish(kShortFinishSeconds);
    }
  } else if (status == Tools::REST::Commands::kTransportFailure) {
    LogStatus("Login", result.Status);
    ShowOnStatusAndLoading(kCheckConnection);
    Finish(kLongFinishSeconds);
  } else {
    LogStatus("Login", result.Status);
    ShowOnStatusAndLoading(ServerError(status));
    Finish(kLongFinishSeconds);
  }
}

void PlayerController::OnCreateUserResponse(const UserResult& result) {
  const int32_t status = result.Status.Value;
  PlayerProfile& profile = Profile();
  std::string text;
  if (status == ResultCode::OK && result.Payload && result.Payload->User) {
    // Greets with the name held in the profile, not the one in the answer. Unlike a log-in,
    // nothing received is copied into the profile here; only Player takes the returned account.
    text = "¡Te damos la bienvenida,\n" + TextAfterFirstComma(profile.realName) + "!";
    profile.authenticated = 1;
    profile.SaveAuthenticationData();
    Player = result.Payload->User->ToPlayerUser();
  } else if (status == ResultCode::USER_ALREADY_EXIST) {
    LogStatus("CreateUser", result.Status);
    text = "El e-mail ingresado ya se encuentra registrado";
  } else if (status == ResultCode::NOT_ALLOWED) {
    // The code typed is not the one e-mailed, or its tries are used up.
    LogStatus("CreateUser", result.Status);
    text = "La clave ingresada es incorrecta";
  } else if (status == ResultCode::OUT_OF_TIME) {
    LogStatus("CreateUser", result.Status);
    text = "La clave ingresada venció.\nPedí una clave nueva";
  } else {
    LogStatus("CreateUser", result.Status);
    // An OK status without a user also ends here, so the number shown can be that of OK.
    text = ServerError(status);
  }
  // The panels are refreshed before the texts go up: the refresh empties the registration
  // panel's notification, which must keep this answer once the loading screen has gone.
  Finish(kLongFinishSeconds);
  if (MenuProfileReference != nullptr) {
    MenuProfileReference->RegistrationNotificationText(text);
    MenuProfileReference->LoadingScreenText(text);
  }
}

void PlayerController::OnEditUserResponse(const UserResult& result) {
  const int32_t status = result.Status.Value;
  MenuProfileManager* menu = MenuProfileReference;
  // The payload's user is not needed: the profile already holds the values that were sent, and
  // nothing is copied back.
  if (status == ResultCode::OK && result.Payload) {
    if (menu != nullptr) {
      menu->StatusText("¡Perfil actualizado!");
      menu->ButtonReturn();
    }
  } else {
    LogStatus("EditUser", result.Status);
    // Status OK gets this far only when the payload is missing, and is then reported as a server
    // error.
    const std::string text = status == ResultCode::OK ? ServerErrorTryLater(status)
                             : status == Tools::REST::Commands::kTransportFailure
                                 ? std::string(kCheckConnection)
                                 : ServerErrorTryLater(status);
    if (menu != nullptr) menu->StatusText(text);
  }
  // Used instead of Finish: the registration panel is not refreshed, and the wait is 3 seconds for
  // success and failure alike.
  if (menu != nullptr) {
    menu->UpdateUI();
    menu->StartRoutine(menu->DisableLoadingScreen(kShortFinishSeconds));
  }
}

// The registration panel says the code was sent only once the backend has taken it: a request
// that failed must not read as a success.
void PlayerController::OnSendCodeResponse(const UserResult& result) {
  // Logged for every outcome, success included, and before the test for a screen, so the log has
  // the answer even when nobody can be told.
  LogStatus("SendCode", result.Status);
  if (MenuProfileReference == nullptr) return;
  const int32_t status = result.Status.Value;
  std::string text;
  if (status == ResultCode::OK) {
    text = MenuProfileManager::kCodeSentText;
  } else if (status == Tools::REST::Commands::kTransportFailure) {
    text = kCheckConnection;
  } else {
    text = ServerError(status);
  }
  // Goes to the registration panel only. Finish is not called, so neither the loading screen nor
  // the panels change.
  MenuProfileReference->RegistrationNotificationText(text);
}

// --- Helpers ----------------------------------------------------------------------------------

void PlayerController::ShowOnStatusAndLoading(const std::string& text) {
  if (MenuProfileReference == nullptr) return;
  MenuProfileReference->StatusText(text);
  MenuProfileReference->LoadingScreenText(text);
}

// The routine waits on its own, so both panels are refreshed at once while the loading screen is
// still up. UpdateRegistrationMenu empties the notification, so a caller that wants a text there
// must set it after this call.
void PlayerController::Finish(float seconds) {
  MenuProfileManager* menu = MenuProfileReference;
  if (menu == nullptr) return;
  menu->StartRoutine(menu->DisableLoadingScreen(seconds));
  menu->UpdateRegistrationMenu();
  menu->UpdateUI();
}

void PlayerController::LogStatus(const char* operation,
                                 const Tools::REST::Commands::ResultStatus& status) {
  log::Line("PlayerController | ", operation, " Valor: ", status.Value, " Nombre: ", status.Name,
            " Descripcion: ", status.Description);
}

void RegisterPlayerController() {
  runtime::ComponentRegistry::Register<PlayerController>();
}

}  // namespace truco::profile
