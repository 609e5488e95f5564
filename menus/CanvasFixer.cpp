/*
 * Chooses whether the listed layout scalers follow the width or the height of the screen. Loading
 * collects the scalers by object name, remapping moves the pointers to replacement objects, and
 * the fit writes one shared value to them. The list has to be filled before the fit runs, or there
 * is nothing to adjust.
 */
#include "menus/CanvasFixer.h"

#include <nlohmann/json.hpp>

#include "runtime/Runtime.h"
#include "runtime/SceneFormat.h"

namespace truco::menus {

void CanvasFixer::Load(const nlohmann::json& fields, runtime::LoadContext& context) {
  std::vector<std::string> names;
  runtime::format::Read(fields, "canvas", names, context);
  for (const std::string& name : names) {
    context.Reference(name, [this, &context](runtime::GameObject& object) {
      auto* scaler = object.GetComponent<runtime::LayoutScaler>();
      if (scaler == nullptr) context.Fail("un objeto de \"canvas\" no tiene LayoutScaler");
      canvas.push_back(scaler);
    });
  }
}

void CanvasFixer::RemapReferences(
    const std::unordered_map<const runtime::GameObject*, runtime::GameObject*>& map) {
  // Iterates by reference, so the new pointer is written back into the list.
  for (runtime::LayoutScaler*& scaler : canvas) {
    if (auto found = map.find(&scaler->gameObject()); found != map.end()) {
      scaler = found->second->GetComponent<runtime::LayoutScaler>();
    }
  }
}

void CanvasFixer::Fit() {
  const runtime::Vec2 screen = runtime().screenSize();
  // In double: 0.6 exactly (1152 × 1920) must compare equal, not a float's rounding above.
  const double aspect = static_cast<double>(screen.x) / static_cast<double>(screen.y);
  // 1 follows the height and 0 the width: 1080 × 1920 gives 0.5625 and so 0, while 1200 × 1920
  // gives 0.625 and so 1.
  const float match = aspect > kWideAspect ? 1.0f : 0.0f;
  for (runtime::LayoutScaler* scaler : canvas) {
    if (scaler != nullptr) scaler->matchWidthOrHeight = match;
  }
}

}  // namespace truco::menus
