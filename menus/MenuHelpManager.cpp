/*
 * Keeps no page counter: the first active object in screens is the current page, and ShownPage
 * finds it by scanning. Start fills the pages, hides them and shows one; ButtonNext and ButtonPrev
 * then hide the shown page and hand its neighbour to SlideIn, which refreshes the number and the
 * previous button. Every way out passes through ButtonExit, where leaving_ lets only the first
 * call act and playerSawHelp picks the next scene.
 */
#include "menus/MenuHelpManager.h"

#include "engine/Log.h"
#include "menus/CoverFades.h"
#include "menus/ShellScreens.h"
#include "runtime/Runtime.h"

namespace truco::menus {

void MenuHelpManager::BindMethods() {
  RegisterMethod("ButtonNext", [this] { ButtonNext(); });
  RegisterMethod("ButtonPrev", [this] { ButtonPrev(); });
  RegisterMethod("ButtonExit", [this] { ButtonExit(); });
}

void MenuHelpManager::Start() {
  runtime::Runtime& rt = runtime();
  playerProfile = &PlayerProfile::Instance(rt);
  if (runtime::GameObject* audio = rt.Find("Audio_Menu")) {
    audioMenu = audio->GetComponent<runtime::SoundSource>();
  }
  screens.clear();
  if (runtime::GameObject* pages = rt.Find("Paginas")) screens = pages->Children();
  if (screens.size() < 2) log::Line("MenuHelp: la ayuda necesita al menos dos páginas");

  for (runtime::GameObject* page : screens) {
    FillPageFromText(rt, *page);
    page->SetActive(false);
  }
  // A returning reader begins at index 1. If there is no page at that index, none is shown and
  // ShownPage returns -1, which the callers check for.
  const size_t first = playerProfile->playerSawHelp != 1 ? 0 : 1;
  if (first < screens.size()) screens[first]->SetActive(true);
  UpdatePageNumber();

  exitMenuImage = FindCover(rt);
  if (exitMenuImage != nullptr) StartRoutine(FadeOutExitImage(kUncoverSeconds, *exitMenuImage));
}

void MenuHelpManager::Play(const std::string& clip) const {
  if (audioMenu != nullptr) audioMenu->PlayOneShot(clip);
}

int MenuHelpManager::ShownPage() const {
  for (size_t index = 0; index < screens.size(); ++index) {
    if (screens[index]->activeSelf()) return static_cast<int>(index);
  }
  return -1;
}

void MenuHelpManager::HidePage(size_t page) {
  // A page still sliding stops where it is, so a later slide of it starts clean.
  runtime().tweens().KillTweensOf(*screens[page]);
  screens[page]->SetActive(false);
}

void MenuHelpManager::SlideIn(size_t page, float fromX) {
  runtime::GameObject& next = *screens[page];
  runtime().tweens().KillTweensOf(next);
  next.localPosition = {fromX, 0, 0};
  runtime().tweens().LocalMoveX(next, 0, kSlideSeconds).SetEase(runtime::Ease::OutExpo);
  // The page must be active before UpdatePageNumber runs, because the number is worked out from
  // the active page.
  next.SetActive(true);
  UpdatePageNumber();
}

// "Pagina_Numero" shows where the reader is ("3 / 9"), counted among the pages this reader
// can reach: a returning user never sees the first-use page.
void MenuHelpManager::UpdatePageNumber() {
  UpdatePreviousButton();
  runtime::GameObject* number = runtime().Find("Pagina_Numero");
  if (number == nullptr || playerProfile == nullptr) return;
  auto* text = number->GetComponent<runtime::Text>();
  const int shown = ShownPage();
  if (text == nullptr || shown < 0) return;
  // With nine pages, index 2 reads "3 / 9" for a first-time reader and "2 / 8" for a returning
  // one, since page 0 is left out of both figures.
  const int skipped = playerProfile->playerSawHelp == 1 ? 1 : 0;
  text->text = std::to_string(shown + 1 - skipped) + " / " +
               std::to_string(static_cast<int>(screens.size()) - skipped);
}

void MenuHelpManager::Update() {
  if (runtime().input().GetKeyDown(runtime::Key::Escape)) ButtonExit();
}

void MenuHelpManager::ButtonExit() {
  if (leaving_ || playerProfile == nullptr) return;
  leaving_ = true;
  Play(clipMenuExit);
  std::string next = kMainMenuScene;
  // The destination is chosen by the old value of playerSawHelp, so the test has to come before
  // the field is set to 1 and saved.
  if (playerProfile->playerSawHelp != 1) {
    playerProfile->playerSawHelp = 1;
    playerProfile->SaveMenuStateData();
    next = SceneOrFallback(runtime(), kProfileScene, kMainMenuScene);
  }
  if (exitMenuImage == nullptr) {
    runtime().LoadScene(next);
    return;
  }
  exitMenuImage->gameObject().SetActive(true);
  StartRoutine(FadeInExitImage(kLeaveSeconds, *exitMenuImage, next));
}

bool MenuHelpManager::CanGoBack() const {
  const int shown = ShownPage();
  // Both -1 (no page shown) and 0 fail the first test; for a returning reader index 1 is the
  // floor.
  return shown > 0 &&
         !(shown == 1 && playerProfile != nullptr && playerProfile->playerSawHelp == 1);
}

// The previous button looks unusable (its disabled picture, dimmed label) where it does nothing.
void MenuHelpManager::UpdatePreviousButton() {
  runtime::GameObject* object = runtime().Find("Boton_Anterior");
  if (object == nullptr) return;
  auto* button = object->GetComponent<runtime::Button>();
  if (button == nullptr) return;
  const bool usable = CanGoBack();
  button->interactable = usable;
  for (runtime::GameObject* child : object->Children()) {
    if (auto* label = child->GetComponent<runtime::Text>()) label->SetAlpha(usable ? 1.0f : 0.45f);
  }
}

void MenuHelpManager::ButtonNext() {
  // Without this check an empty list would count as the last page, as ShownPage gives -1 and size
  // - 1 is also -1, and the press would leave the screen.
  if (screens.empty()) return;
  const int shown = ShownPage();
  if (shown == static_cast<int>(screens.size()) - 1) {
    ButtonExit();
    return;
  }
  Play(clipButtonIn);
  const size_t current = shown < 0 ? 0 : static_cast<size_t>(shown);
  if (current + 1 >= screens.size()) return;
  // Hide first, then slide: while the old page is still active, its lower index would make
  // ShownPage report it and the number would not advance.
  HidePage(current);
  SlideIn(current + 1, kSlideFrom);
}

void MenuHelpManager::ButtonPrev() {
  Play(clipButtonIn);
  const int shown = ShownPage();
  if (shown < 0) return;
  if (!CanGoBack()) return;
  HidePage(static_cast<size_t>(shown));
  // The negative offset brings the page in from the side opposite to ButtonNext, from x = -500 to
  // 0.
  SlideIn(static_cast<size_t>(shown - 1), -kSlideFrom);
}

}  // namespace truco::menus
