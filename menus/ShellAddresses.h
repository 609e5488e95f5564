// The web pages the terms screen opens. Placeholders until the backend serves the real pages;
// each can be changed without a build through its environment variable.
//   terms document   TRUCO_TERMS_URI, default kDefaultTermsUri
//   privacy policy   TRUCO_SERVICES_PRIVACY_URI, default kDefaultPrivacyUri (the same page the
//                    profile screen opens)
#pragma once

#include <string>
#include <string_view>

namespace truco::menus {

inline constexpr std::string_view kDefaultTermsUri =
    "https://truco-backend.example/truco/terminos-y-condiciones";
inline constexpr std::string_view kDefaultPrivacyUri =
    "https://truco-backend.example/privacypolicy/tabirel/";

std::string TermsDocumentUri();
std::string PrivacyPolicyUri();

}  // namespace truco::menus
