// The backend's addresses. Each is a setting with a default: a value given by the settings
// source wins, then the environment variable of the same name, then the default.
//
//   SERVICES_BASE_URI     default "https://truco-backend.example/truco/api/Services"
//   SERVICES_PRIVACY_URI  default "https://truco-backend.example/truco/privacidad"
//   SERVICES_TERMS_URI    default "https://truco-backend.example/truco/terminos-y-condiciones"
//                         (the terms-and-conditions document the terms screen opens)
//   ROOMS_SERVER_URI      default "ws://127.0.0.1:7350" (the realtime rooms server, truco-rooms;
//                         ws:// or wss://, which checks the server's certificate)
//   ROOMS_APP_ID          default "truco" (rooms are matched only within one application id)
//
// Environment variables: TRUCO_SERVICES_BASE_URI, TRUCO_SERVICES_PRIVACY_URI,
// TRUCO_SERVICES_TERMS_URI, TRUCO_ROOMS_SERVER_URI and TRUCO_ROOMS_APP_ID. The runtime's stored
// settings plug in through SetSettingsSource (keys "SERVICES_BASE_URI", "SERVICES_PRIVACY_URI",
// "SERVICES_TERMS_URI", "ROOMS_SERVER_URI" and "ROOMS_APP_ID"); without one, only the
// environment and the defaults count.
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
  static constexpr std::string_view kDefaultRoomsServerUri = "ws://127.0.0.1:7350";
  static constexpr std::string_view kDefaultRoomsAppId = "truco";

  // A place that may hold a value for a key.
  class SettingsSource {
   public:
    virtual ~SettingsSource() = default;
    virtual std::optional<std::string> Get(std::string_view key) const = 0;
  };

  static std::string SERVICES_BASE_URI();
  static std::string SERVICES_PRIVACY_URI();
  static std::string SERVICES_TERMS_URI();
  static std::string ROOMS_SERVER_URI();
  static std::string ROOMS_APP_ID();

  // Replaces the settings source (nullptr: none). Main thread.
  static void SetSettingsSource(std::shared_ptr<const SettingsSource> source);
};

}  // namespace Services
