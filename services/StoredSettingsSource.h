// The runtime's stored settings as the source of the backend and rooms server addresses: a
// string stored under one of ServicesConstants' keys ("SERVICES_BASE_URI", "ROOMS_SERVER_URI",
// ...) overrides the environment and the defaults.
//
//   Services::ServicesConstants::SetSettingsSource(
//       std::make_shared<Services::StoredSettingsSource>(runtime.settings()));
//
// The source reads the store it was given, so the program clears it
// (SetSettingsSource(nullptr)) before that store goes away.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/Settings.h"
#include "services/ServicesConstants.h"

namespace Services {

class StoredSettingsSource : public ServicesConstants::SettingsSource {
 public:
  explicit StoredSettingsSource(const truco::runtime::Settings& settings) : settings_(settings) {}

  std::optional<std::string> Get(std::string_view key) const override {
    const std::string name(key);
    if (!settings_.HasKey(name)) return std::nullopt;
    return settings_.GetString(name);
  }

 private:
  const truco::runtime::Settings& settings_;
};

}  // namespace Services
