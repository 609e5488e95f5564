// Small helpers over the table's screen objects: the look of a call button (usable or not),
// shown/hidden, labels, face pictures, and the open/closed flag of an animated panel. Every
// helper accepts a missing object and then does nothing, so a scene without an optional
// control still plays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/Card.h"
#include "runtime/Animator.h"
#include "runtime/Components.h"
#include "runtime/Object.h"

namespace truco::table {

using ButtonList = std::vector<runtime::GameObject*>;

// The label alpha of a button that cannot be used.
inline constexpr float kDisabledLabelAlpha = 0.45f;

runtime::GameObject* At(const ButtonList& list, size_t index);

// Usable: interactable and label alpha 1. Unusable: not interactable and label alpha 0.45.
void EnableButton(runtime::GameObject* button);
void DisableButton(runtime::GameObject* button);
// Only the interactable flag; the label keeps its alpha.
void SetInteractable(runtime::GameObject* button, bool interactable);
bool IsInteractable(const runtime::GameObject* button);
void Show(runtime::GameObject* object, bool shown);
bool IsShown(const runtime::GameObject* object);

runtime::Text* LabelOf(const runtime::GameObject* button);
// An empty label also stops the button's background from drawing; any text brings it back.
void SetLabel(runtime::GameObject* button, const std::string& text);
void SetLabelAlpha(runtime::GameObject* object, float alpha);

// The picture that shows a card's face: the first picture in the object or under it.
runtime::Picture* FacePicture(const runtime::GameObject* card);
// Sprite names of the card faces ("cards/1_espada") and back from a card's picture name.
std::string CardSprite(std::string_view image);
// The card picture name shown by an object ("1_espada"), empty when it shows none.
std::string ShownCardImage(const runtime::GameObject* card);

// Panels: the boolean is the only record of whether a panel is open.
bool PanelIsIn(const runtime::Animator* panel);
void OpenPanel(runtime::Animator* panel);
void ClosePanel(runtime::Animator* panel);
void ClosePanelIfOpen(runtime::Animator* panel);
// Opens when closed, closes when open, by `flag`.
void Toggle(runtime::Animator* animator, const std::string& flag, const std::string& openTrigger,
            const std::string& closeTrigger);

}  // namespace truco::table
