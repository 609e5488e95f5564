/*
 * Null-tolerant helpers through which the table code reads and changes its scene objects: buttons
 * with their labels, cards with their face pictures, and sliding panels. A missing object, label
 * or component turns a setter into a no-op and a query into null, false or an empty string, so
 * callers can chain them without checks. No state is kept here; whether a panel is open lives in a
 * bool on its animator, set together with the trigger that moves it.
 */
#include "table/TableObjects.h"

namespace truco::table {

runtime::GameObject* At(const ButtonList& list, size_t index) {
  return index < list.size() ? list[index] : nullptr;
}

runtime::Text* LabelOf(const runtime::GameObject* button) {
  return button == nullptr ? nullptr : button->GetComponentInChildren<runtime::Text>(true);
}

void SetLabelAlpha(runtime::GameObject* object, float alpha) {
  if (runtime::Text* label = LabelOf(object)) label->SetAlpha(alpha);
}

void SetInteractable(runtime::GameObject* button, bool interactable) {
  if (button == nullptr) return;
  if (auto* control = button->GetComponent<runtime::Selectable>()) {
    control->interactable = interactable;
  }
}

// A button without a Selectable counts as not interactable, the same answer as for a null one.
bool IsInteractable(const runtime::GameObject* button) {
  if (button == nullptr) return false;
  auto* control = button->GetComponent<runtime::Selectable>();
  return control != nullptr && control->interactable;
}

void EnableButton(runtime::GameObject* button) {
  SetInteractable(button, true);
  SetLabelAlpha(button, 1.0f);
}

void DisableButton(runtime::GameObject* button) {
  SetInteractable(button, false);
  SetLabelAlpha(button, kDisabledLabelAlpha);
}

void Show(runtime::GameObject* object, bool shown) {
  if (object != nullptr) object->SetActive(shown);
}

bool IsShown(const runtime::GameObject* object) {
  return object != nullptr && object->activeSelf();
}

// The background follows the text both ways, so giving a retired button a non-empty label draws it
// again.
void SetLabel(runtime::GameObject* button, const std::string& text) {
  if (runtime::Text* label = LabelOf(button)) label->text = text;
  // A button left without a label is retired until the next hand (the hand or the match is over):
  // it stays in place for the flow but draws no empty background and takes no touches.
  if (button == nullptr) return;
  if (auto* background = button->GetComponent<runtime::Picture>()) {
    background->SetEnabled(!text.empty());
  }
}

runtime::Picture* FacePicture(const runtime::GameObject* card) {
  return card == nullptr ? nullptr : card->GetComponentInChildren<runtime::Picture>(true);
}

std::string CardSprite(std::string_view image) {
  return "cards/" + std::string(image);
}

// Undoes CardSprite by cutting through the last slash: "cards/x" gives "x", which callers can
// compare with a card's image. A sprite name without a slash comes back whole.
std::string ShownCardImage(const runtime::GameObject* card) {
  const runtime::Picture* face = FacePicture(card);
  if (face == nullptr) return {};
  std::string_view sprite = face->sprite;
  if (const size_t slash = sprite.rfind('/'); slash != std::string_view::npos) {
    sprite.remove_prefix(slash + 1);
  }
  return std::string(sprite);
}

bool PanelIsIn(const runtime::Animator* panel) {
  return panel != nullptr && panel->GetBool("PanelIsIn");
}

void OpenPanel(runtime::Animator* panel) {
  if (panel == nullptr) return;
  panel->SetTrigger("PanelIn");
  panel->SetBool("PanelIsIn", true);
}

void ClosePanel(runtime::Animator* panel) {
  if (panel == nullptr) return;
  panel->SetTrigger("PanelOut");
  panel->SetBool("PanelIsIn", false);
}

// The check keeps PanelOut from being triggered on a panel that is already closed; ClosePanel
// alone fires it regardless.
void ClosePanelIfOpen(runtime::Animator* panel) {
  if (PanelIsIn(panel)) ClosePanel(panel);
}

void Toggle(runtime::Animator* animator, const std::string& flag, const std::string& openTrigger,
            const std::string& closeTrigger) {
  if (animator == nullptr) return;
  if (animator->GetBool(flag)) {
    animator->SetTrigger(closeTrigger);
    animator->SetBool(flag, false);
  } else {
    animator->SetTrigger(openTrigger);
    animator->SetBool(flag, true);
  }
}

}  // namespace truco::table
