// The local profile: everything the app remembers about its user between runs, over the
// runtime's stored settings (every key is the field's own name) and, for the account password,
// the protected credential store. One object for the whole process, made on first use.
//
// Screens change the public fields directly and then call the Save operation of the group
// they changed. A value written to the store behind the profile's back is not seen: the store is
// read once, when the profile is made.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace truco::runtime {
class Runtime;
class Settings;
class CredentialStore;
}  // namespace truco::runtime

class PlayerProfile {
 public:
  // Casual match settings (SaveData; termsAgreeded has its own save).
  int32_t avatarIndx = 0;
  std::string playerNick = "Nuevo Nick";
  int32_t flor = 0;
  int32_t pointsIndx = 0;
  // The offline opponent: 0 "Fácil" (the bot every profile played before the levels), 1 "Normal",
  // 2 "Difícil". Any other stored value plays as 0.
  int32_t opponentLevel = 0;
  int32_t sound = 1;
  int32_t termsAgreeded = 0;

  // Account (SaveAuthenticationData). The defaults mark a value not given.
  std::string mail = "e-mail";
  std::string realName = "Apellido, Nombre";
  int32_t DNI = -1;
  int32_t birthDateDay = -1;
  int32_t birthDateMonth = -1;
  int32_t birthDateYear = -1;
  std::string province = "Seleccionar Provincia";
  std::string city = "Ciudad";
  std::string phoneNumber = "0";
  std::string registrationCode = "Clave";
  std::string registrationPassword = "Contraseña";  // credential store only
  int32_t authenticated = 0;

  // Menus (SaveMenuStateData).
  int32_t menuState = 0;
  int32_t playerSawHelp = 0;

  // This device's seat, 1 or 2 (SaveGameData).
  int32_t playerNumber = 1;

  std::string buildVersion = "0";

  // The tournament in play (SaveTournamentData).
  std::string tournamentName = "Trivia del torneo";
  int32_t myTournamentState = 0;
  int32_t tournamentID = 0;
  int32_t subTournamentID = 0;
  int32_t tournamentMaxPoints = 0;
  int32_t tournamentFlor = 0;
  int32_t tournamentRound = 0;
  int32_t gameId = 0;

  // An interrupted online match (SaveNotificationData).
  int32_t normalMatchInCourse = 0;
  int32_t tournamentMatchInCourse = 0;
  int32_t mustAnswerTrivia = 0;
  int32_t disconnectTimeYear = 0;
  int32_t disconnectTimeMonth = 0;
  int32_t disconnectTimeDay = 0;
  int32_t disconnectTimeHour = 0;
  int32_t disconnectTimeMinute = 0;
  int32_t disconnectTimeSecond = 0;
  // Sets the six disconnect-time fields from a local calendar time (not saved).
  void SetDisconnectTime(const std::tm& local);

  // The single profile. The first call makes it over the given stores and loads every group;
  // later calls return the same object and ignore their arguments. The stores must outlive it.
  static PlayerProfile& Instance(truco::runtime::Settings& settings,
                                 truco::runtime::CredentialStore& credentials);
  // The same over the runtime's own stores.
  static PlayerProfile& Instance(truco::runtime::Runtime& runtime);
  // Whether the profile has been made.
  static bool Exists();
  // Drops the profile, so the next Instance reads the store again. For tests and for a program
  // that replaces its runtime; nothing in play calls it.
  static void ForgetInstance();

  // While one lives, Instance returns `profile` on this thread: two devices in one test
  // process, each with a profile over its own stores.
  class Scoped {
   public:
    explicit Scoped(PlayerProfile& profile);
    ~Scoped();
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

   private:
    PlayerProfile* previous_;
  };
  // A profile over `settings` and `credentials` loaded like Instance's, owned by the caller.
  static std::unique_ptr<PlayerProfile> Load(truco::runtime::Settings& settings,
                                             truco::runtime::CredentialStore& credentials);

  void SaveData();
  void SaveTermsData();
  void SaveAuthenticationData();
  void SaveMenuStateData();
  void SaveGameData();
  void SaveBuildVersion();
  void SaveMyTournamentName();
  void SaveMyTournamentState();
  void SaveTournamentData();
  void SaveNotificationData();

  void ResetProfilePlayerData();
  void ResetPlayerProfileAuthenticationData();

  // The nick as SaveData stores it: runs of two or more blanks become one, commas go away.
  static std::string CleanNick(const std::string& nick);

  // Credential-store name of the password.
  static constexpr const char* kPasswordKey = "registrationPassword";

  PlayerProfile(truco::runtime::Settings& settings, truco::runtime::CredentialStore& credentials);

 private:
  void LoadData();
  void LoadAuthenticationData();
  void LoadMenuStateData();
  void LoadGameData();
  void LoadBuildVersion();
  void LoadTournamentData();
  void LoadNotificationData();

  void WriteAuthenticationFields();

  truco::runtime::Settings* settings_;
  truco::runtime::CredentialStore* credentials_;
};
