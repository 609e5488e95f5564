/*
 * Runs the terms screen until it leaves by one of three exits: straight to the main menu when
 * acceptance is already stored, to the help scene after accepting, or out of the app. Awake sets
 * the profile, sound and cover pointers that the button handlers share, so it has to run before
 * them. Sound and cover may be null and are tested at each use, so a screen without them still
 * works, silently or without a fade.
 */
#include "menus/MenuTermsManager.h"

#include "menus/CoverFades.h"
#include "menus/ShellAddresses.h"
#include "menus/ShellScreens.h"
#include "runtime/Runtime.h"

namespace truco::menus {

void MenuTermsManager::BindMethods() {
  RegisterMethod("ButtonAgreeTerms", [this] { ButtonAgreeTerms(); });
  RegisterMethod("ButtonRefuseTerms", [this] { ButtonRefuseTerms(); });
  RegisterMethod("LinkToTermsAndConditions", [this] { LinkToTermsAndConditions(); });
}

void MenuTermsManager::Awake() {
  runtime::Runtime& rt = runtime();
  playerProfile = &PlayerProfile::Instance(rt);
  if (runtime::GameObject* audio = rt.Find("Audio_Menu")) {
    audioMainMenu = audio->GetComponent<runtime::SoundSource>();
  }
  exitMenuImage = FindCover(rt);
  if (exitMenuImage != nullptr) exitMenuImage->gameObject().SetActive(false);

  // The main menu always opens on its main panel after a start.
  playerProfile->menuState = 0;
  playerProfile->SaveMenuStateData();

  // Returning here skips the page text, which is needed only when the terms stay on screen.
  if (playerProfile->termsAgreeded == 1) {
    rt.LoadScene(kMainMenuScene);
    return;
  }
  if (runtime::GameObject* terms = rt.Find("terminos")) FillPageFromText(rt, *terms);
}

void MenuTermsManager::Play(const std::string& clip) const {
  if (audioMainMenu != nullptr) audioMainMenu->PlayOneShot(clip);
}

void MenuTermsManager::ButtonAgreeTerms() {
  Play(clipButtonIn);
  // Acceptance is saved before the fade starts, so it does not depend on the fade reaching its
  // end.
  playerProfile->termsAgreeded = 1;
  playerProfile->SaveTermsData();
  if (exitMenuImage == nullptr) {
    runtime().LoadScene(kHelpScene);
    return;
  }
  exitMenuImage->gameObject().SetActive(true);
  StartRoutine(FadeInExitImage(kLeaveSeconds, *exitMenuImage, kHelpScene));
}

void MenuTermsManager::ButtonRefuseTerms() {
  Play(clipButtonOut);
  runtime().Quit();
}

void MenuTermsManager::LinkToTermsAndConditions() {
  Play(clipButtonIn);
  // Both pages on every press, the terms first.
  const bool termsOpened = runtime().OpenURL(TermsDocumentUri());
  const bool privacyOpened = runtime().OpenURL(PrivacyPolicyUri());
  // Without a browser the player is told where the pages are, on the screen itself.
  runtime::GameObject* notice = runtime().Find(kNoticeName);
  auto* text = notice != nullptr ? notice->GetComponent<runtime::Text>() : nullptr;
  if (text == nullptr) return;
  // Stays empty when both pages opened, so a successful press wipes the notice left by an earlier
  // failure. If only the privacy page fails, the text is the heading plus that one address.
  std::string shown;
  if (!termsOpened || !privacyOpened) {
    shown = "No se pudo abrir el navegador. Las páginas están en:";
    if (!termsOpened) shown += "\n" + TermsDocumentUri();
    if (!privacyOpened) shown += "\n" + PrivacyPolicyUri();
  }
  text->text = shown;
}

}  // namespace truco::menus
