// Keyboard navigation between input fields with the Tab key. The order always goes forward:
// below, then right, then above, then left (Shift+Tab is not told apart); with `fieldsOnly`,
// from text field to text field in reading order (top to bottom, then left to right), wrapping
// round. A navigation moves only a selection inside its own object, so several forms on one
// screen each keep their own order.
#pragma once

#include "runtime/Components.h"

namespace truco::menus {

class UINavigation : public runtime::ComponentOf<UINavigation, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "UINavigation";
  std::string_view TypeName() const override { return kTypeName; }

  runtime::ObjectRef firstSelectable;  // set in the scene
  bool selectOnEnable = true;          // select firstSelectable when the object is shown
  bool fieldsOnly = false;

  void Load(const nlohmann::json& fields, runtime::LoadContext& context) override;
  void RemapReferences(
      const std::unordered_map<const runtime::GameObject*, runtime::GameObject*>& map) override;
  // Selects firstSelectable.
  void OnEnable() override;
  // Tab handling, in frames where Tab went down and the screen has an event system.
  void Update() override;

 private:
  bool Owns(const runtime::GameObject* selected) const;
};

}  // namespace truco::menus
