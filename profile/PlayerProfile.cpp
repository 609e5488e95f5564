/*
 * Keeps an in-memory copy of the user's stored values and moves it to and from two stores. Load
 * builds an object and fills its fields group by group; from then on a field change reaches a
 * store only when a Save or Reset method writes it. The password travels through the credential
 * store and the other fields through the settings. Instance hands out the calling thread's scoped
 * override if one is set, otherwise the process-wide object, made on first demand.
 */
#include "profile/PlayerProfile.h"

#include <memory>
#include <regex>

#include "runtime/CredentialStore.h"
#include "runtime/Runtime.h"
#include "runtime/Settings.h"

namespace {
// A function-local static is built on the first call, so it does not depend on the start-up order
// of other statics. The reference lets Instance fill the pointer and ForgetInstance empty it.
std::unique_ptr<PlayerProfile>& Slot() {
  static std::unique_ptr<PlayerProfile> instance;
  return instance;
}
// Per thread, so an override set on one thread leaves the others with the profile in Slot.
thread_local PlayerProfile* scopedProfile = nullptr;
}  // namespace

// The old override is saved before the body replaces it, which lets scopes nest: with A outside
// and B inside, the end of B brings A back. Scopes must end in reverse order, on the thread that
// opened them, and the profile must outlive its scope.
PlayerProfile::Scoped::Scoped(PlayerProfile& profile) : previous_(scopedProfile) {
  scopedProfile = &profile;
}

PlayerProfile::Scoped::~Scoped() {
  scopedProfile = previous_;
}

// The constructor only keeps the store pointers, so without these calls the fields would stay at
// their class defaults. Each call fills its own group and reads no other, so their order is free.
std::unique_ptr<PlayerProfile> PlayerProfile::Load(truco::runtime::Settings& settings,
                                                   truco::runtime::CredentialStore& credentials) {
  auto profile = std::make_unique<PlayerProfile>(settings, credentials);
  profile->LoadData();
  profile->LoadAuthenticationData();
  profile->LoadMenuStateData();
  profile->LoadGameData();
  profile->LoadBuildVersion();
  profile->LoadTournamentData();
  profile->LoadNotificationData();
  return profile;
}

PlayerProfile::PlayerProfile(truco::runtime::Settings& settings,
                             truco::runtime::CredentialStore& credentials)
    : settings_(&settings), credentials_(&credentials) {}

PlayerProfile& PlayerProfile::Instance(truco::runtime::Settings& settings,
                                       truco::runtime::CredentialStore& credentials) {
  // The override is tested before the slot, so a live Scoped never causes a process-wide profile
  // to be made on its thread.
  if (scopedProfile != nullptr) return *scopedProfile;
  std::unique_ptr<PlayerProfile>& instance = Slot();
  if (!instance) instance = Load(settings, credentials);
  return *instance;
}

PlayerProfile& PlayerProfile::Instance(truco::runtime::Runtime& runtime) {
  return Instance(runtime.settings(), runtime.credentials());
}

bool PlayerProfile::Exists() {
  return scopedProfile != nullptr || Slot() != nullptr;
}

// Field changes not yet saved are lost, and references obtained from the slot dangle afterwards. A
// Scoped override is left alone, so Instance still returns it.
void PlayerProfile::ForgetInstance() {
  Slot().reset();
}

// Only the space character counts as a blank; tabs stay. For example "As   de, oro" first becomes
// "As de, oro" and then "As de oro".
std::string PlayerProfile::CleanNick(const std::string& nick) {
  static const std::regex kBlankRuns("[ ]{2,}");
  std::string cleaned = std::regex_replace(nick, kBlankRuns, " ");
  std::erase(cleaned, ',');
  return cleaned;
}

// --- Loading ----------------------------------------------------------------------------------

void PlayerProfile::LoadData() {
  // The fallback passed with each key equals the field's initialiser in the class, and
  // ResetProfilePlayerData repeats two of them. A changed default has to change in all these
  // places.
  avatarIndx = settings_->GetInt("avatarIndx", 0);
  playerNick = settings_->GetString("playerNick", "Nuevo Nick");
  flor = settings_->GetInt("flor", 0);
  pointsIndx = settings_->GetInt("pointsIndx", 0);
  opponentLevel = settings_->GetInt("opponentLevel", 0);
  sound = settings_->GetInt("sound", 1);
  termsAgreeded = settings_->GetInt("termsAgreeded", 0);
}

void PlayerProfile::LoadAuthenticationData() {
  mail = settings_->GetString("mail", "e-mail");
  realName = settings_->GetString("realName", "Apellido, Nombre");
  DNI = settings_->GetInt("DNI", -1);
  birthDateDay = settings_->GetInt("birthDateDay", -1);
  birthDateMonth = settings_->GetInt("birthDateMonth", -1);
  birthDateYear = settings_->GetInt("birthDateYear", -1);
  province = settings_->GetString("province", "Seleccionar Provincia");
  city = settings_->GetString("city", "Ciudad");
  phoneNumber = settings_->GetString("phoneNumber", "0");
  registrationCode = settings_->GetString("registrationCode", "Clave");
  // The placeholder replaces only an absent entry; if the credential store hands back an empty
  // string, the field stays empty.
  registrationPassword = credentials_->Load(kPasswordKey).value_or("Contraseña");
  authenticated = settings_->GetInt("authenticated", 0);
}

void PlayerProfile::LoadMenuStateData() {
  menuState = settings_->GetInt("menuState", 0);
  playerSawHelp = settings_->GetInt("playerSawHelp", 0);
}

void PlayerProfile::LoadGameData() {
  playerNumber = settings_->GetInt("playerNumber", 1);
}

void PlayerProfile::LoadBuildVersion() {
  buildVersion = settings_->GetString("buildVersion", "0");
}

void PlayerProfile::LoadTournamentData() {
  tournamentName = settings_->GetString("tournamentName", "Trivia del torneo");
  myTournamentState = settings_->GetInt("myTournamentState", 0);
  tournamentID = settings_->GetInt("tournamentID", 0);
  subTournamentID = settings_->GetInt("subTournamentID", 0);
  gameId = settings_->GetInt("gameId", 0);
  tournamentMaxPoints = settings_->GetInt("tournamentMaxPoints", 0);
  tournamentFlor = settings_->GetInt("tournamentFlor", 0);
  tournamentRound = settings_->GetInt("tournamentRound", 0);
}

void PlayerProfile::LoadNotificationData() {
  normalMatchInCourse = settings_->GetInt("normalMatchInCourse", 0);
  tournamentMatchInCourse = settings_->GetInt("tournamentMatchInCourse", 0);
  mustAnswerTrivia = settings_->GetInt("mustAnswerTrivia", 0);
  // SetDisconnectTime counts months from 1, and calendar days start at 1 too, so a zero month or
  // day means no time was recorded.
  disconnectTimeYear = settings_->GetInt("disconnectTimeYear", 0);
  disconnectTimeMonth = settings_->GetInt("disconnectTimeMonth", 0);
  disconnectTimeDay = settings_->GetInt("disconnectTimeDay", 0);
  disconnectTimeHour = settings_->GetInt("disconnectTimeHour", 0);
  disconnectTimeMinute = settings_->GetInt("disconnectTimeMinute", 0);
  disconnectTimeSecond = settings_->GetInt("disconnectTimeSecond", 0);
}

// --- Saving -----------------------------------------------------------------------------------

void PlayerProfile::SaveData() {
  // Cleans the field as well as the stored text, so memory matches what the next run loads.
  playerNick = CleanNick(playerNick);
  settings_->SetInt("avatarIndx", avatarIndx);
  settings_->SetString("playerNick", playerNick);
  settings_->SetInt("flor", flor);
  settings_->SetInt("pointsIndx", pointsIndx);
  settings_->SetInt("opponentLevel", opponentLevel);
  settings_->SetInt("sound", sound);
}

void PlayerProfile::SaveTermsData() {
  settings_->SetInt("termsAgreeded", termsAgreeded);
}

// Shared by the save and the reset of the account. It leaves the password out, which keeps that
// value from reaching the plain settings.
void PlayerProfile::WriteAuthenticationFields() {
  settings_->SetString("mail", mail);
  settings_->SetString("realName", realName);
  settings_->SetInt("DNI", DNI);
  settings_->SetInt("birthDateDay", birthDateDay);
  settings_->SetInt("birthDateMonth", birthDateMonth);
  settings_->SetInt("birthDateYear", birthDateYear);
  settings_->SetString("province", province);
  settings_->SetString("city", city);
  settings_->SetString("phoneNumber", phoneNumber);
  settings_->SetString("registrationCode", registrationCode);
  settings_->SetInt("authenticated", authenticated);
}

void PlayerProfile::SaveAuthenticationData() {
  WriteAuthenticationFields();
  credentials_->Store(kPasswordKey, registrationPassword);
}

void PlayerProfile::SaveMenuStateData() {
  settings_->SetInt("menuState", menuState);
  settings_->SetInt("playerSawHelp", playerSawHelp);
}

void PlayerProfile::SaveGameData() {
  settings_->SetInt("playerNumber", playerNumber);
}

void PlayerProfile::SaveBuildVersion() {
  settings_->SetString("buildVersion", buildVersion);
}

void PlayerProfile::SaveMyTournamentName() {
  settings_->SetString("tournamentName", tournamentName);
}

void PlayerProfile::SaveMyTournamentState() {
  settings_->SetInt("myTournamentState", myTournamentState);
}

void PlayerProfile::SaveTournamentData() {
  settings_->SetString("tournamentName", tournamentName);
  settings_->SetInt("myTournamentState", myTournamentState);
  settings_->SetInt("tournamentID", tournamentID);
  settings_->SetInt("subTournamentID", subTournamentID);
  settings_->SetInt("gameId", gameId);
  settings_->SetInt("tournamentMaxPoints", tournamentMaxPoints);
  settings_->SetInt("tournamentFlor", tournamentFlor);
  settings_->SetInt("tournamentRound", tournamentRound);
}

// std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes year
// 2024, month 1. Call this before SaveNotificationData, or the earlier time is written again.
void PlayerProfile::SetDisconnectTime(const std::tm& local) {
  disconnectTimeYear = local.tm_year + 1900;
  disconnectTimeMonth = local.tm_mon + 1;
  disconnectTimeDay = local.tm_mday;
  disconnectTimeHour = local.tm_hour;
  disconnectTimeMinute = local.tm_min;
  disconnectTimeSecond = local.tm_sec;
}

void PlayerProfile::SaveNotificationData() {
  settings_->SetInt("normalMatchInCourse", normalMatchInCourse);
  settings_->SetInt("tournamentMatchInCourse", tournamentMatchInCourse);
  settings_->SetInt("mustAnswerTrivia", mustAnswerTrivia);
  settings_->SetInt("disconnectTimeYear", disconnectTimeYear);
  settings_->SetInt("disconnectTimeMonth", disconnectTimeMonth);
  settings_->SetInt("disconnectTimeDay", disconnectTimeDay);
  settings_->SetInt("disconnectTimeHour", disconnectTimeHour);
  settings_->SetInt("disconnectTimeMinute", disconnectTimeMinute);
  settings_->SetInt("disconnectTimeSecond", disconnectTimeSecond);
}

// Writes its two keys at once, so no SaveData call is needed. The match settings, such as flor and
// sound, keep their values.
void PlayerProfile::ResetProfilePlayerData() {
  avatarIndx = 0;
  playerNick = "Nuevo Nick";
  settings_->SetInt("avatarIndx", avatarIndx);
  settings_->SetString("playerNick", playerNick);
}

void PlayerProfile::ResetPlayerProfileAuthenticationData() {
  DNI = -1;
  birthDateDay = -1;
  birthDateMonth = -1;
  birthDateYear = -1;
  mail = "e-mail";
  realName = "Apellido, Nombre";
  province = "Seleccionar Provincia";
  city = "Ciudad";
  phoneNumber = "0";
  registrationCode = "Clave";
  authenticated = 0;
  registrationPassword.clear();
  // The password itself is written (empty) by the next SaveAuthenticationData.
  WriteAuthenticationFields();
}
