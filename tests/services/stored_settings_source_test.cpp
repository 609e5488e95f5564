// The backend addresses taken from the runtime's stored settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "runtime/Settings.h"
#include "services/ServicesConstants.h"
#include "services/StoredSettingsSource.h"

namespace {

// These tests put a settings store and environment variables behind the static ServicesConstants
// lookups and read the addresses back as those sources change. The order of lines matters, because
// each expected address depends on what was set above it. The lookup's source is static while the
// store behind it is local to the test, so the source is detached and the variable unset before
// the body ends.
TEST(StoredSettingsSourceTest, AStoredAddressWinsOverTheEnvironment) {
  const auto folder = std::filesystem::path(::testing::TempDir()) /
                      ("stored_settings_source_" + std::to_string(::getpid()));
  // Process ids get reused, so a folder left by an earlier run is removed first; an old
  // settings.db could already hold the key.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  truco::runtime::Settings settings(folder / "settings.db");
  ASSERT_TRUE(settings.ok());
  setenv("TRUCO_SERVICES_BASE_URI", "https://entorno.example/truco/api/Services", 1);
  using Services::ServicesConstants;
  ServicesConstants::SetSettingsSource(std::make_shared<Services::StoredSettingsSource>(settings));

  // The store is attached but has no such key yet, so the environment answers.
  EXPECT_EQ(ServicesConstants::SERVICES_BASE_URI(), "https://entorno.example/truco/api/Services");
  ASSERT_TRUE(
      settings.SetString("SERVICES_BASE_URI", "https://guardada.example/truco/api/Services"));
  EXPECT_EQ(ServicesConstants::SERVICES_BASE_URI(), "https://guardada.example/truco/api/Services");
  // Storing one key leaves the other addresses alone.
  EXPECT_EQ(ServicesConstants::SERVICES_PRIVACY_URI(), ServicesConstants::kDefaultPrivacyUri);

  ServicesConstants::SetSettingsSource(nullptr);
  unsetenv("TRUCO_SERVICES_BASE_URI");
}

TEST(StoredSettingsSourceTest, TheRoomsServerComesFromTheStoreThenTheEnvironmentThenTheDefault) {
  const auto folder = std::filesystem::path(::testing::TempDir()) /
                      ("stored_rooms_source_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  truco::runtime::Settings settings(folder / "settings.db");
  ASSERT_TRUE(settings.ok());
  using Services::ServicesConstants;
  ServicesConstants::SetSettingsSource(std::make_shared<Services::StoredSettingsSource>(settings));

  EXPECT_EQ(ServicesConstants::ROOMS_SERVER_URI(), "ws://127.0.0.1:7350");
  EXPECT_EQ(ServicesConstants::ROOMS_APP_ID(), "truco");
  setenv("TRUCO_ROOMS_SERVER_URI", "ws://127.0.0.1:9000", 1);
  EXPECT_EQ(ServicesConstants::ROOMS_SERVER_URI(), "ws://127.0.0.1:9000");
  // The variable stays set, so the stored value has to win over it and not merely over the
  // default.
  ASSERT_TRUE(settings.SetString("ROOMS_SERVER_URI", "wss://salas.example"));
  ASSERT_TRUE(settings.SetString("ROOMS_APP_ID", "truco-pruebas"));
  EXPECT_EQ(ServicesConstants::ROOMS_SERVER_URI(), "wss://salas.example");
  EXPECT_EQ(ServicesConstants::ROOMS_APP_ID(), "truco-pruebas");

  ServicesConstants::SetSettingsSource(nullptr);
  unsetenv("TRUCO_ROOMS_SERVER_URI");
}

}  // namespace
