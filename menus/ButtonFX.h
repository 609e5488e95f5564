// A click sound for buttons: bound to a button's press, it plays the clip of its sound source
// as a one-shot, so quick repeated presses overlap instead of restarting the sound.
#pragma once

#include "runtime/Components.h"

namespace truco::menus {

class ButtonFX : public runtime::ComponentOf<ButtonFX, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "ButtonFX";
  std::string_view TypeName() const override { return kTypeName; }

  runtime::SoundSource* audioFX = nullptr;  // set in the scene; carries the click clip

  void Load(const nlohmann::json& fields, runtime::LoadContext& context) override;
  void RemapReferences(
      const std::unordered_map<const runtime::GameObject*, runtime::GameObject*>& map) override;
  void BindMethods() override {
    RegisterMethod("ClickSound", [this] { ClickSound(); });
  }
  void ClickSound();
};

}  // namespace truco::menus
