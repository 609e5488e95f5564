// The web pages the terms screen opens, kept by the backend client's settings
// (ServicesConstants): the terms-and-conditions document and the privacy policy, the same page
// the profile screen opens. Their defaults are placeholders until the backend serves the pages.
#pragma once

#include <string>

namespace truco::menus {

std::string TermsDocumentUri();
std::string PrivacyPolicyUri();

}  // namespace truco::menus
