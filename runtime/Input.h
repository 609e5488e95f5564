// Input: the primary pointer (mouse or first touch) and the keys the screens use, as seen in
// the current frame, plus the event system that turns pointer presses into clicks on controls
// and keeps the selected control, and the two hit testers.
//
// Pointer positions are logical screen pixels, origin at the bottom-left, y up. Edges
// (went down, went up, key went down) are true for exactly the frame after they happened.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "runtime/Components.h"
#include "runtime/Math.h"
#include "runtime/Object.h"

namespace truco::runtime {

enum class Key { Tab, Return, Backspace, Escape, Left, Right, Up, Down };

class Input {
 public:
  // Filled by the backend (or a test) before the frame.
  void PointerPressed(Vec2 position);
  void PointerMoved(Vec2 position);
  void PointerReleased(Vec2 position);
  void KeyPressed(Key key);
  void TextTyped(const std::string& utf8);

  bool GetPointerDown() const { return pointerWentDown_; }
  bool GetPointerUp() const { return pointerWentUp_; }
  bool GetPointer() const { return pointerHeld_; }
  Vec2 pointerPosition() const { return pointerPosition_; }
  bool GetKeyDown(Key key) const { return keysDown_.count(key) != 0; }
  // A mouse resting or moving over the screen with no button held: its last event was a move.
  // A finger never hovers (its last event is the release).
  bool PointerHovering() const { return hovering_; }
  const std::string& typedText() const { return typedText_; }
  // True when anything arrived since the last frame (the window loop redraws on input).
  bool HasEvents() const { return hasEvents_; }

  // Called by the runtime at the end of every frame.
  void EndFrame();

 private:
  bool pointerWentDown_ = false;
  bool pointerWentUp_ = false;
  bool pointerHeld_ = false;
  bool hasEvents_ = false;
  bool hovering_ = false;
  Vec2 pointerPosition_;
  std::set<Key> keysDown_;
  std::string typedText_;
};

// Hit testers return the objects under a point, front to back (the reverse of draw order).
// The interface layer: active objects with a Graphic that takes the pointer (controls, covers).
std::vector<GameObject*> HitTestInterface(const Runtime& runtime, Vec2 point,
                                          const GameObject* within = nullptr);
// The card layer: active objects with a CardHitArea.
std::vector<GameObject*> HitTestCards(const Runtime& runtime, Vec2 point);

// The same testers as components, for screens that hold them as fields. The interface tester
// looks only under its own object (its canvas).
class InterfaceRaycaster : public ComponentOf<InterfaceRaycaster> {
 public:
  static constexpr std::string_view kTypeName = "InterfaceRaycaster";
  std::string_view TypeName() const override { return kTypeName; }
  std::vector<GameObject*> Raycast(Vec2 point) const;
};
class CardRaycaster : public ComponentOf<CardRaycaster> {
 public:
  static constexpr std::string_view kTypeName = "CardRaycaster";
  std::string_view TypeName() const override { return kTypeName; }
  std::vector<GameObject*> Raycast(Vec2 point) const;
};

// The screen's event system: selection and pointer routing to controls. A press goes to the
// front-most interface hit; if that object (or an ancestor) is an interactable control it is
// pressed and selected, and releasing over it clicks it. A non-control in front (a cover)
// takes the press and nothing behind it is pressed.
class EventSystem {
 public:
  explicit EventSystem(Runtime& runtime) : runtime_(runtime) {}
  GameObject* currentSelectedGameObject() const { return selected_.Get(); }
  // The interactable control under a hovering mouse (Input::PointerHovering), or nullptr.
  GameObject* hoveredGameObject() const { return hovered_.Get(); }
  Selectable* selectedSelectable() const;
  void SetSelectedGameObject(GameObject* object);
  // Called by the runtime once per frame, before the Update of the components.
  void Process();

 private:
  Runtime& runtime_;
  ObjectRef selected_;
  ObjectRef pressed_;
  ObjectRef hovered_;
};

}  // namespace truco::runtime
