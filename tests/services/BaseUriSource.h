// A settings source for tests that points the game's backend client at a local server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "services/ServicesConstants.h"

namespace truco::test_support {

struct BaseUriSource : Services::ServicesConstants::SettingsSource {
  explicit BaseUriSource(std::string uri) : baseUri(std::move(uri)) {}
  std::optional<std::string> Get(std::string_view key) const override {
    if (key == "SERVICES_BASE_URI") return baseUri;
    return std::nullopt;
  }
  std::string baseUri;
};

}  // namespace truco::test_support
