/*
 * Reads the start and end position and rotation of a card animation from scene data, and registers
 * the menu component types with the runtime's registry.
 */
#include "menus/LoadScreenCardAnimation.h"

#include <nlohmann/json.hpp>

#include "menus/ButtonFX.h"
#include "menus/CanvasFixer.h"
#include "menus/SceneTransitionManager.h"
#include "menus/UINavigation.h"
#include "runtime/SceneFormat.h"

namespace truco::menus {

void LoadScreenCardAnimation::Load(const nlohmann::json& fields, runtime::LoadContext& context) {
  runtime::format::Read(fields, "initialPosition", initialPosition, context);
  runtime::format::Read(fields, "initialRotation", initialRotation, context);
  runtime::format::Read(fields, "endPosition", endPosition, context);
  runtime::format::Read(fields, "endRotation", endRotation, context);
}

// Nothing here discovers types by itself, so a new menu component needs its own line in this list
// to be registered along with the others.
void RegisterMenuComponents() {
  using runtime::ComponentRegistry;
  ComponentRegistry::Register<SceneTransitionManager>();
  ComponentRegistry::Register<UINavigation>();
  ComponentRegistry::Register<ButtonFX>();
  ComponentRegistry::Register<CanvasFixer>();
  ComponentRegistry::Register<LoadScreenCardAnimation>();
}

}  // namespace truco::menus
