// Fits the screen layout to the device's aspect ratio: a screen wider than 0.6 (width over
// height) fits its scalers to the height, a narrower one (a portrait phone) to the width.
#pragma once

#include <vector>

#include "runtime/Components.h"

namespace truco::menus {

class CanvasFixer : public runtime::ComponentOf<CanvasFixer> {
 public:
  static constexpr std::string_view kTypeName = "CanvasFixer";
  static constexpr double kWideAspect = 0.6;
  std::string_view TypeName() const override { return kTypeName; }

  std::vector<runtime::LayoutScaler*> canvas;  // set in the scene

  void Load(const nlohmann::json& fields, runtime::LoadContext& context) override;
  void RemapReferences(
      const std::unordered_map<const runtime::GameObject*, runtime::GameObject*>& map) override;
  // When the screen is created.
  void Awake() override { Fit(); }
  void Fit();
};

}  // namespace truco::menus
