// The terms screen, the first screen of every start. A user who has not accepted the terms and
// conditions accepts them here (then reads the help and registers) or refuses them (the app
// quits, and the screen comes back on the next start). A user who accepted them before passes
// straight to the main menu, before the screen is ever drawn.
#pragma once

#include <string>

#include "profile/PlayerProfile.h"
#include "runtime/Components.h"

namespace truco::menus {

class MenuTermsManager : public runtime::ComponentOf<MenuTermsManager, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "MenuTermsManager";
  static constexpr float kLeaveSeconds = 0.5f;
  std::string_view TypeName() const override { return kTypeName; }

  // Designer content: the sound source is the object "Audio_Menu"; the text "Texto_Aviso" says
  // where the pages are when no browser could open them.
  static constexpr const char* kNoticeName = "Texto_Aviso";
  runtime::SoundSource* audioMainMenu = nullptr;
  std::string clipButtonIn = "button_click";
  std::string clipButtonOut = "menu_exit";

  PlayerProfile* playerProfile = nullptr;
  runtime::Picture* exitMenuImage = nullptr;

  void BindMethods() override;
  // When the screen is created.
  void Awake() override;

  void ButtonAgreeTerms();
  void ButtonRefuseTerms();
  void LinkToTermsAndConditions();

 private:
  void Play(const std::string& clip) const;
};

}  // namespace truco::menus
