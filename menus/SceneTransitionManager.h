// Gives any screen a "back to the main menu" action behind the cover fade.
#pragma once

#include <string>

#include "runtime/Components.h"

namespace truco::menus {

class SceneTransitionManager
    : public runtime::ComponentOf<SceneTransitionManager, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "SceneTransitionManager";
  static constexpr float kLeaveSeconds = 0.35f;
  std::string_view TypeName() const override { return kTypeName; }

  runtime::SoundSource* audioMenu = nullptr;  // set in the scene
  std::string clipMenuExit;                   // set in the scene
  runtime::Picture* exitMenuImage = nullptr;  // the cover, found at start

  void Load(const nlohmann::json& fields, runtime::LoadContext& context) override;
  void RemapReferences(
      const std::unordered_map<const runtime::GameObject*, runtime::GameObject*>& map) override;
  void BindMethods() override;
  // Finds the cover under "Finish" and hides it.
  void Start() override;
  // Bound to a screen button: the exit sound, then cover and leave to "Menu_Main".
  void ReturnToMainMenu();
};

}  // namespace truco::menus
