// The backend addresses taken from the runtime's stored settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "runtime/Settings.h"
#include "services/ServicesConstants.h"
#include "services/StoredSettingsSource.h"

namespace {

TEST(StoredSettingsSourceTest, AStoredAddressWinsOverTheEnvironment) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / "stored_settings_source";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  truco::runtime::Settings settings(folder / "settings.db");
  ASSERT_TRUE(settings.ok());
  setenv("TRUCO_SERVICES_BASE_URI", "https://entorno.example/truco/api/Services", 1);
  using Services::ServicesConstants;
  ServicesConstants::SetSettingsSource(std::make_shared<Services::StoredSettingsSource>(settings));

  EXPECT_EQ(ServicesConstants::SERVICES_BASE_URI(), "https://entorno.example/truco/api/Services");
  ASSERT_TRUE(
      settings.SetString("SERVICES_BASE_URI", "https://guardada.example/truco/api/Services"));
  EXPECT_EQ(ServicesConstants::SERVICES_BASE_URI(), "https://guardada.example/truco/api/Services");
  EXPECT_EQ(ServicesConstants::SERVICES_PRIVACY_URI(), ServicesConstants::kDefaultPrivacyUri);

  ServicesConstants::SetSettingsSource(nullptr);
  unsetenv("TRUCO_SERVICES_BASE_URI");
}

}  // namespace
