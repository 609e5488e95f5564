/*
 * Ties a button press to a sound source named in the scene data. Loading resolves the name to a
 * component, remapping redirects that pointer when objects are replaced by others, and a click
 * plays the source's own clip.
 */
#include "menus/ButtonFX.h"

#include <nlohmann/json.hpp>

#include "runtime/Runtime.h"
#include "runtime/SceneFormat.h"

namespace truco::menus {

void ButtonFX::Load(const nlohmann::json& fields, runtime::LoadContext& context) {
  std::string audioName;
  runtime::format::Read(fields, "audioFX", audioName, context);
  context.Reference(audioName, [this, &context](runtime::GameObject& object) {
    audioFX = object.GetComponent<runtime::SoundSource>();
    if (audioFX == nullptr) context.Fail("\"audioFX\" no tiene un SoundSource");
  });
}

void ButtonFX::RemapReferences(
    const std::unordered_map<const runtime::GameObject*, runtime::GameObject*>& map) {
  if (audioFX == nullptr) return;
  // A source whose object is not in the map keeps its current target.
  if (auto found = map.find(&audioFX->gameObject()); found != map.end()) {
    audioFX = found->second->GetComponent<runtime::SoundSource>();
  }
}

void ButtonFX::ClickSound() {
  if (audioFX != nullptr) audioFX->PlayOneShot(audioFX->clip);
}

}  // namespace truco::menus
