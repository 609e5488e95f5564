/*
 * Looks up the service addresses and the rooms id by trying the installed settings source, then an
 * environment variable, then the built-in default. Nothing is cached, so a new source takes effect
 * at the next call.
 */
#include "services/ServicesConstants.h"

#include <cstdlib>

namespace Services {

namespace {
// A function-local static is created at first use, so the order in which other files initialise
// their globals does not matter.
std::shared_ptr<const ServicesConstants::SettingsSource>& Source() {
  static std::shared_ptr<const ServicesConstants::SettingsSource> source;
  return source;
}

std::string Setting(std::string_view key, const char* environmentName, std::string_view fallback) {
  if (const auto& source = Source()) {
    // An empty value counts as not set and falls through to the environment, where the same rule
    // applies.
    if (std::optional<std::string> value = source->Get(key); value && !value->empty()) {
      return *value;
    }
  }
  if (const char* value = std::getenv(environmentName); value && *value) return value;
  return std::string(fallback);
}
}  // namespace

std::string ServicesConstants::SERVICES_BASE_URI() {
  return Setting("SERVICES_BASE_URI", "TRUCO_SERVICES_BASE_URI", kDefaultBaseUri);
}

std::string ServicesConstants::SERVICES_PRIVACY_URI() {
  return Setting("SERVICES_PRIVACY_URI", "TRUCO_SERVICES_PRIVACY_URI", kDefaultPrivacyUri);
}

std::string ServicesConstants::SERVICES_TERMS_URI() {
  return Setting("SERVICES_TERMS_URI", "TRUCO_SERVICES_TERMS_URI", kDefaultTermsUri);
}

std::string ServicesConstants::ROOMS_SERVER_URI() {
  return Setting("ROOMS_SERVER_URI", "TRUCO_ROOMS_SERVER_URI", kDefaultRoomsServerUri);
}

std::string ServicesConstants::ROOMS_APP_ID() {
  return Setting("ROOMS_APP_ID", "TRUCO_ROOMS_APP_ID", kDefaultRoomsAppId);
}

void ServicesConstants::SetSettingsSource(std::shared_ptr<const SettingsSource> source) {
  // Passing null removes the source and leaves the environment and the defaults.
  Source() = std::move(source);
}

}  // namespace Services
