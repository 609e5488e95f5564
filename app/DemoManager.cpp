/*
 * Runs one demonstration scene: Start uncovers it, pops the card in and schedules the panel, and
 * each press then counts itself, triggers the panel again and makes the card hop. Scene objects
 * are looked up by name at the moment of use, and a missing one only skips its own effect. The
 * delayed call names ShowPanel by string, so that string has to match the one registered in
 * BindMethods.
 */
#include "app/DemoManager.h"

#include "menus/CoverFades.h"
#include "runtime/Animator.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"

namespace truco::app {

namespace {
constexpr float kUncoverSeconds = 0.5f;
constexpr float kCardPopSeconds = 1.0f;
constexpr double kPanelDelaySeconds = 0.7;
}  // namespace

void DemoManager::BindMethods() {
  RegisterMethod("OnPlay", [this] { OnPlay(); });
  RegisterMethod("ShowPanel", [this] { ShowPanel(); });
}

void DemoManager::Start() {
  runtime::Runtime& rt = runtime();
  if (runtime::Picture* cover = menus::FindCover(rt)) {
    StartRoutine(menus::FadeOutExitImage(kUncoverSeconds, *cover));
  }
  if (runtime::GameObject* card = rt.Find("Carta")) {
    // Flattened here so the elastic tween grows it from nothing; z already has its final 1.
    card->localScale = {0, 0, 1};
    rt.tweens()
        .Scale(*card, runtime::Vec3{1, 1, 1}, kCardPopSeconds)
        .SetEase(runtime::Ease::OutElastic);
  }
  if (runtime::GameObject* accents = rt.Find("Acentos")) {
    if (auto* text = accents->GetComponent<runtime::Text>()) {
      StartRoutine(menus::FadeInText(kCardPopSeconds, *text));
    }
  }
  Invoke("ShowPanel", kPanelDelaySeconds);
}

void DemoManager::ShowPanel() {
  if (runtime::GameObject* panel = runtime().Find("Cartel")) {
    if (auto* animator = panel->GetComponent<runtime::Animator>()) animator->SetTrigger("Mostrar");
  }
}

void DemoManager::OnPlay() {
  ++presses_;
  runtime::Runtime& rt = runtime();
  if (runtime::GameObject* counter = rt.Find("Contador")) {
    if (auto* text = counter->GetComponent<runtime::Text>()) {
      text->text = "Toques: <color=#ffd54a>" + std::to_string(presses_) + "</color>";
    }
  }
  ShowPanel();
  if (runtime::GameObject* card = rt.Find("Carta")) {
    hop_.Kill(true);  // a hop in flight lands first, so the card keeps its place
    // Read after the Kill: taken 50 units into a hop, that height would become the new rest.
    const float restY = card->localPosition.y;
    hop_ = rt.tweens().NewSequence();
    hop_.Append(rt.tweens().LocalMoveY(*card, restY + 80, 0.15f).SetEase(runtime::Ease::OutExpo))
        .Append(rt.tweens().LocalMoveY(*card, restY, 0.35f).SetEase(runtime::Ease::OutElastic));
  }
}

void RegisterDemo() {
  runtime::ControllerRegistry::Register<DemoManager>(DemoManager::kSceneName);
}

}  // namespace truco::app
