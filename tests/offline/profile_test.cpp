// The local profile store over a real settings file and credential file in a fresh folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "profile/PlayerProfile.h"
#include "profile/PlayerProfileObjects.h"
#include "runtime/CredentialStore.h"
#include "runtime/Settings.h"

namespace {

using truco::runtime::CredentialStore;
using truco::runtime::Settings;

// Runs the profile against real stores in a folder of its own for each test. Profile() returns the
// single shared instance, built over the fixture's settings and credentials, and Open drops it and
// reopens both stores to imitate a restart. Tests change fields, call one of the save or reset
// methods, and then look at the stores directly or through a reopened profile. The last test needs
// none of this and loads the designer's assets.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and the process id keep tests and simultaneous runs apart. Anything left under
    // the same name is removed below, so a test starts with empty stores.
    folder_ =
        std::filesystem::temp_directory_path() /
        ("truco-profile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
         std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    Open();
  }
  void TearDown() override {
    // The shared instance works on these stores, so it is dropped before they are destroyed, and
    // the folder goes last, when nothing uses its files.
    PlayerProfile::ForgetInstance();
    settings_.reset();
    credentials_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Opens the stores again, as a new run of the program would.
  void Open() {
    PlayerProfile::ForgetInstance();
    // Without this reset the new Settings would be built while the old one still had settings.db
    // open, since make_unique runs before the assignment releases the old object.
    settings_.reset();
    settings_ = std::make_unique<Settings>(folder_ / "settings.db");
    // The file backend is chosen explicitly so that the credentials land in the test's folder and
    // disappear with it.
    credentials_ = std::make_unique<CredentialStore>(folder_, CredentialStore::Backend::File);
  }
  PlayerProfile& Profile() { return PlayerProfile::Instance(*settings_, *credentials_); }

  std::filesystem::path folder_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<CredentialStore> credentials_;
};

TEST_F(ProfileTest, FreshInstallHasEveryDefault) {
  const PlayerProfile& p = Profile();
  EXPECT_EQ(p.avatarIndx, 0);
  EXPECT_EQ(p.playerNick, "Nuevo Nick");
  EXPECT_EQ(p.flor, 0);
  EXPECT_EQ(p.pointsIndx, 0);
  EXPECT_EQ(p.opponentLevel, 0);
  EXPECT_EQ(p.sound, 1);
  EXPECT_EQ(p.termsAgreeded, 0);
  // Text fields that were never set hold a placeholder and not an empty string, so code checking
  // for emptiness would take them as filled in.
  EXPECT_EQ(p.mail, "e-mail");
  EXPECT_EQ(p.realName, "Apellido, Nombre");
  EXPECT_EQ(p.DNI, -1);
  EXPECT_EQ(p.birthDateDay, -1);
  EXPECT_EQ(p.birthDateMonth, -1);
  EXPECT_EQ(p.birthDateYear, -1);
  EXPECT_EQ(p.province, "Seleccionar Provincia");
  EXPECT_EQ(p.city, "Ciudad");
  EXPECT_EQ(p.phoneNumber, "0");
  EXPECT_EQ(p.registrationCode, "Clave");
  EXPECT_EQ(p.registrationPassword, "Contraseña");
  EXPECT_EQ(p.authenticated, 0);
  EXPECT_EQ(p.menuState, 0);
  EXPECT_EQ(p.playerSawHelp, 0);
  EXPECT_EQ(p.playerNumber, 1);
  EXPECT_EQ(p.buildVersion, "0");
  EXPECT_EQ(p.tournamentName, "Trivia del torneo");
  EXPECT_EQ(p.myTournamentState, 0);
  EXPECT_EQ(p.subTournamentID, 0);
  EXPECT_EQ(p.normalMatchInCourse, 0);
  EXPECT_EQ(p.disconnectTimeSecond, 0);
  // Reading the default "0" must not store it: the key stays absent until something saves it.
  EXPECT_FALSE(settings_->HasKey("buildVersion"));
}

TEST_F(ProfileTest, EachGroupSurvivesARestartAndOnlyItsOwnKeysAreWritten) {
  PlayerProfile& p = Profile();
  p.avatarIndx = 3;
  p.flor = 1;
  p.pointsIndx = 1;
  p.opponentLevel = 2;
  p.termsAgreeded = 1;  // not part of SaveData
  p.SaveData();
  // SaveData leaves this field out, so its value of 1 is lost at the restart and reads 0 again
  // below.
  EXPECT_FALSE(settings_->HasKey("termsAgreeded"));
  p.playerNumber = 2;
  p.SaveGameData();
  p.tournamentID = 77;
  // Differs from the default of 0, so reading -1 back shows that a negative value was really
  // stored.
  p.subTournamentID = -1;
  p.tournamentFlor = 1;
  p.SaveTournamentData();
  p.myTournamentState = 105;
  p.SaveMyTournamentState();
  p.disconnectTimeMinute = 42;
  p.mustAnswerTrivia = 1;
  p.SaveNotificationData();
  p.menuState = 1;
  p.SaveMenuStateData();

  // The same object is returned without reading the store again.
  settings_->SetInt("avatarIndx", 5);
  EXPECT_EQ(Profile().avatarIndx, 3);

  Open();
  const PlayerProfile& q = Profile();
  // Gives 5, the value put straight into the settings, and not the 3 the old instance held, so the
  // reopened profile did read the store.
  EXPECT_EQ(q.avatarIndx, 5);
  EXPECT_EQ(q.flor, 1);
  EXPECT_EQ(q.pointsIndx, 1);
  EXPECT_EQ(q.opponentLevel, 2);
  EXPECT_EQ(q.termsAgreeded, 0);
  EXPECT_EQ(q.playerNumber, 2);
  EXPECT_EQ(q.tournamentID, 77);
  EXPECT_EQ(q.subTournamentID, -1);
  EXPECT_EQ(q.tournamentFlor, 1);
  EXPECT_EQ(q.myTournamentState, 105);
  EXPECT_EQ(q.disconnectTimeMinute, 42);
  EXPECT_EQ(q.mustAnswerTrivia, 1);
  EXPECT_EQ(q.menuState, 1);
}

// Commas are dropped and each run of spaces becomes one, but the ends are not trimmed: "  Juan
// Pérez,  ok " keeps one space at the front and one at the back.
TEST_F(ProfileTest, NickCleanUp) {
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"  Juan  Pérez,  ok ", " Juan Pérez ok "},
      {",,,", ""},
      {"Sin cambios", "Sin cambios"},
      {"a     b", "a b"},
  };
  PlayerProfile& p = Profile();
  for (const Case& c : cases) {
    p.playerNick = c.typed;
    p.SaveData();
    // SaveData also rewrites the field in memory, so the profile and the store agree without a
    // reload.
    EXPECT_EQ(p.playerNick, c.stored) << c.typed;
    EXPECT_EQ(settings_->GetString("playerNick"), c.stored) << c.typed;
  }
}

TEST_F(ProfileTest, PasswordGoesToTheCredentialStoreOnly) {
  PlayerProfile& p = Profile();
  p.mail = "ana@example.com";
  p.registrationPassword = "s3creta";
  p.authenticated = 1;
  p.SaveAuthenticationData();
  EXPECT_FALSE(settings_->HasKey("registrationPassword"));
  // The password is looked up in the credential store itself, so the check does not depend on the
  // copy the profile holds in memory.
  EXPECT_EQ(credentials_->Load(PlayerProfile::kPasswordKey).value_or(""), "s3creta");

  Open();
  EXPECT_EQ(Profile().registrationPassword, "s3creta");
  EXPECT_EQ(Profile().mail, "ana@example.com");
}

TEST_F(ProfileTest, ResetsWriteTheirDefaultsAndLeaveThePasswordForTheNextSave) {
  PlayerProfile& p = Profile();
  p.avatarIndx = 4;
  p.playerNick = "Ana";
  p.flor = 1;
  p.mail = "ana@example.com";
  p.DNI = 30111222;
  p.registrationPassword = "s3creta";
  p.authenticated = 1;
  p.SaveData();
  p.SaveAuthenticationData();

  p.ResetProfilePlayerData();
  p.ResetPlayerProfileAuthenticationData();
  // The target player reset covers the avatar and the nick but not the game options, so flor keeps
  // its 1, also after the restart.
  EXPECT_EQ(p.flor, 1);
  EXPECT_EQ(p.registrationPassword, "");
  // The authentication reset clears the password in memory only. The stored one stays until
  // SaveAuthenticationData runs.
  EXPECT_EQ(credentials_->Load(PlayerProfile::kPasswordKey).value_or(""), "s3creta");
  p.SaveAuthenticationData();
  // The fallback differs from the expected text, so a missing entry fails here too.
  EXPECT_EQ(credentials_->Load(PlayerProfile::kPasswordKey).value_or("x"), "");

  Open();
  const PlayerProfile& q = Profile();
  // No SaveData follows the reset, so finding the defaults after a restart shows that the reset
  // wrote them itself.
  EXPECT_EQ(q.avatarIndx, 0);
  EXPECT_EQ(q.playerNick, "Nuevo Nick");
  EXPECT_EQ(q.flor, 1);
  EXPECT_EQ(q.mail, "e-mail");
  EXPECT_EQ(q.DNI, -1);
  EXPECT_EQ(q.authenticated, 0);
}

TEST(ProfileObjectsTest, DesignerAssetsHavePairedAvatarsAndBothTargets) {
  auto objects = PlayerProfileObjects::Load(TRUCO_ASSET_DIR_FOR_TESTS);
  ASSERT_TRUE(objects.has_value());
  EXPECT_GE(objects->avatar.size(), 7u);
  // Equal sizes let one avatar index serve both lists.
  EXPECT_EQ(objects->avatar.size(), objects->avatarBlancoYNegro.size());
  EXPECT_EQ(objects->points, (std::vector<int32_t>{15, 30}));
  EXPECT_EQ(objects->PointsAt(1), 30);
  // An index outside the list falls back to the first target: 7 gives 15, while 1 gives the
  // second, 30.
  EXPECT_EQ(objects->PointsAt(7), 15);
  // A folder that does not exist gives an empty optional, so callers have to check the result
  // before using it.
  EXPECT_FALSE(PlayerProfileObjects::Load("/nonexistent").has_value());
}

}  // namespace
