// Holds the start and end placement of the card shown on a loading screen. Nothing in the
// game reads or changes them; they are designer content.
#pragma once

#include "runtime/Components.h"

namespace truco::menus {

class LoadScreenCardAnimation : public runtime::ComponentOf<LoadScreenCardAnimation> {
 public:
  static constexpr std::string_view kTypeName = "LoadScreenCardAnimation";
  std::string_view TypeName() const override { return kTypeName; }

  runtime::Vec3 initialPosition, initialRotation, endPosition, endRotation;

  void Load(const nlohmann::json& fields, runtime::LoadContext& context) override;
};

// Registers the components of this folder with the scene-file registry.
void RegisterMenuComponents();

}  // namespace truco::menus
