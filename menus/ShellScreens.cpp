/*
 * Holds what the shell screens share: the two page addresses, a check that a scene exists, the
 * filling of text pages, and the table from scene name to controller. The functions keep no state
 * of their own. RegisterShellScreens ties each controller to the same scene constant the screens
 * use to move between each other.
 */
#include "menus/ShellScreens.h"

#include <optional>

#include "engine/Log.h"
#include "menus/MenuHelpManager.h"
#include "menus/MenuMainManager.h"
#include "menus/MenuTermsManager.h"
#include "menus/ShellAddresses.h"
#include "runtime/Resources.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "services/ServicesConstants.h"

namespace truco::menus {

std::string TermsDocumentUri() {
  return Services::ServicesConstants::SERVICES_TERMS_URI();
}

std::string PrivacyPolicyUri() {
  return Services::ServicesConstants::SERVICES_PRIVACY_URI();
}

std::string SceneOrFallback(const runtime::Runtime& runtime, const std::string& wanted,
                            const std::string& fallback) {
  // Only `wanted` is looked up. The fallback is returned unchecked, so callers must pass a scene
  // that exists.
  if (runtime.resources().Find(runtime::AssetKind::Scene, wanted)) return wanted;
  log::Line("Menus: la escena ", wanted, " todavía no existe; se abre ", fallback);
  return fallback;
}

bool FillPageFromText(runtime::Runtime& runtime, runtime::GameObject& page) {
  std::optional<std::string> content =
      runtime.resources().LoadText(runtime::AssetKind::Text, page.name());
  if (!content) return false;
  // Without a newline the whole asset is the title and the body is empty.
  // "Reglas\r\nUno\r\nDos\r\n" gives the title "Reglas" and the body "Uno\r\nDos": the carriage
  // return before the first newline and the trailing line ends are dropped, inner ones stay.
  std::string title = *content;
  std::string body;
  if (const size_t newline = content->find('\n'); newline != std::string::npos) {
    title = content->substr(0, newline);
    body = content->substr(newline + 1);
  }
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  if (!title.empty() && title.back() == '\r') title.pop_back();
  if (runtime::GameObject* titleObject = page.FindChild("Titulo")) {
    if (auto* text = titleObject->GetComponent<runtime::Text>()) text->text = title;
  }
  if (runtime::GameObject* bodyObject = page.FindChild("Cuerpo")) {
    if (auto* text = bodyObject->GetComponent<runtime::Text>()) text->text = body;
  }
  // True means the asset was read, even if the page has no object to show the title or body.
  return true;
}

void RegisterShellScreens() {
  runtime::ControllerRegistry::Register<MenuTermsManager>(kTermsScene);
  runtime::ControllerRegistry::Register<MenuHelpManager>(kHelpScene);
  runtime::ControllerRegistry::Register<MenuMainManager>(kMainMenuScene);
}

}  // namespace truco::menus
