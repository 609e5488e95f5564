/*
 * Plays an exit sound, raises the cover and leaves for the main menu when its bound method is
 * called. The sound comes from the scene data in Load and is redirected by RemapReferences, while
 * the cover is looked up in Start. Either may be missing: without a sound the exit is silent, and
 * without a cover the scene changes at once.
 */
#include "menus/SceneTransitionManager.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "menus/CoverFades.h"
#include "runtime/Runtime.h"
#include "runtime/SceneFormat.h"

namespace truco::menus {

void SceneTransitionManager::Load(const nlohmann::json& fields, runtime::LoadContext& context) {
  std::string audioName;
  runtime::format::Read(fields, "audioMenu", audioName, context);
  runtime::format::Read(fields, "clipMenuExit", clipMenuExit, context);
  // The callback holds `context` by reference, so it must run while the load context is still
  // alive.
  context.Reference(audioName, [this, &context](runtime::GameObject& object) {
    audioMenu = object.GetComponent<runtime::SoundSource>();
    if (audioMenu == nullptr) context.Fail("\"audioMenu\" no tiene un SoundSource");
  });
}

void SceneTransitionManager::RemapReferences(
    const std::unordered_map<const runtime::GameObject*, runtime::GameObject*>& map) {
  if (audioMenu == nullptr) return;
  // An object absent from the map leaves the pointer as it was.
  if (auto found = map.find(&audioMenu->gameObject()); found != map.end()) {
    audioMenu = found->second->GetComponent<runtime::SoundSource>();
  }
}

void SceneTransitionManager::BindMethods() {
  RegisterMethod("ReturnToMainMenu", [this] { ReturnToMainMenu(); });
}

void SceneTransitionManager::Start() {
  exitMenuImage = FindCover(runtime());
  if (exitMenuImage == nullptr) {
    log::Line("SceneTransitionManager: la pantalla no tiene cubierta (\"Finish\")");
    return;
  }
  exitMenuImage->gameObject().SetActive(false);
}

void SceneTransitionManager::ReturnToMainMenu() {
  if (audioMenu != nullptr) audioMenu->PlayOneShot(clipMenuExit);
  if (exitMenuImage == nullptr) {
    runtime().LoadScene("Menu_Main");
    return;
  }
  // Start left the cover inactive, so it is switched on before the fade works on it.
  exitMenuImage->gameObject().SetActive(true);
  StartRoutine(FadeInExitImage(kLeaveSeconds, *exitMenuImage, "Menu_Main"));
}

}  // namespace truco::menus
