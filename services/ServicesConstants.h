// The backend's addresses. Each is a setting with a default: a value given by the settings
// source wins, then the environment variable of the same name, then the default.
//
//   SERVICES_BASE_URI     default "https://truco-backend.example/truco/api/Services"
//   SERVICES_PRIVACY_URI  default "https://truco-backend.example/truco/privacidad"
//   SERVICES_TERMS_URI    default "https://truco-backend.example/truco/terminos-y-condiciones"
//                         (the terms-and-conditions document the terms screen opens)
//
// Environment variables: TRUCO_SERVICES_BASE_URI, TRUCO_SERVICES_PRIVACY_URI and
// TRUCO_SERVICES_TERMS_URI. The runtime's stored settings plug in through SetSettingsSource
// (keys "SERVICES_BASE_URI", "SERVICES_PRIVACY_URI" and "SERVICES_TERMS_URI"); without one,
// only the environment and the defaults count.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Services {

class ServicesConstants {
 public:
  static constexpr std::string_view kDefaultBaseUri =
      "https://truco-backend.example/truco/api/Services";
  static constexpr std::string_view kDefaultPrivacyUri =
      "https://truco-backend.example/truco/privacidad";
  static constexpr std::string_view kDefaultTermsUri =
      "https://truco-backend.example/truco/terminos-y-condiciones";

  // A place that may hold a value for a key.
  class SettingsSource {
   public:
    virtual ~SettingsSource() = default;
    virtual std::optional<std::string> Get(std::string_view key) const = 0;
  };

  static std::string SERVICES_BASE_URI();
  static std::string SERVICES_PRIVACY_URI();
  static std::string SERVICES_TERMS_URI();

  // Replaces the settings source (nullptr: none). Main thread.
  static void SetSettingsSource(std::shared_ptr<const SettingsSource> source);
};

}  // namespace Services
