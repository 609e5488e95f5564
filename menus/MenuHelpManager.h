// The help ("Help"): the rules and the use of the game as a row of pages leafed through with
// next and previous. Page 0 is for first-time users only; a returning user starts on page 1 and
// cannot go back to it. Leaving the last page goes on to the profile screen the first time (so
// a new user registers next), and back to the main menu afterwards.
//
// Presses are not queued: a press during a slide hides the sliding page at once and slides the
// following one in.
//
// Every page has a way out: the exit button ("Boton_Salir") and Escape (the phone's back key)
// leave as the last page's next button does. A previous button that cannot go back is dimmed.
#pragma once

#include <string>
#include <vector>

#include "profile/PlayerProfile.h"
#include "runtime/Components.h"

namespace truco::menus {

class MenuHelpManager : public runtime::ComponentOf<MenuHelpManager, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "MenuHelpManager";
  static constexpr float kUncoverSeconds = 0.5f;
  static constexpr float kLeaveSeconds = 0.35f;
  static constexpr float kSlideSeconds = 0.35f;
  static constexpr float kSlideFrom = 500;
  std::string_view TypeName() const override { return kTypeName; }

  // Designer content: the sound source is "Audio_Menu"; the pages are the children of
  // "Paginas", in reading order.
  runtime::SoundSource* audioMenu = nullptr;
  std::string clipButtonIn = "page_turn";
  std::string clipMenuExit = "menu_exit";
  std::vector<runtime::GameObject*> screens;
  runtime::Picture* exitMenuImage = nullptr;
  PlayerProfile* playerProfile = nullptr;

  void BindMethods() override;
  void Start() override;

  void ButtonNext();
  void ButtonPrev();
  // Leaves from any page, to where the last page's next button goes.
  void ButtonExit();
  // Escape leaves.
  void Update() override;

  // The first page shown, or -1.
  int ShownPage() const;

 private:
  void Play(const std::string& clip) const;
  void SlideIn(size_t page, float fromX);
  void HidePage(size_t page);
  void UpdatePageNumber();
  void UpdatePreviousButton();
  bool CanGoBack() const;

  bool leaving_ = false;
};

}  // namespace truco::menus
