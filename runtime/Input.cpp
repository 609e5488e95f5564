/*
 * Collects pointer and key events for one frame and routes pointer presses to controls. The
 * backend's calls set edge flags and state in Input; EventSystem::Process then reads them,
 * hit-tests the interface and calls the controls, and EndFrame clears the edges. Process must
 * therefore run before EndFrame. The pressed object is remembered between calls, since press and
 * release usually arrive in different frames.
 */
#include "runtime/Input.h"

#include <algorithm>

#include "runtime/Runtime.h"

namespace truco::runtime {

// Input -----------------------------------------------------------------------------------

void Input::PointerPressed(Vec2 position) {
  pointerPosition_ = position;
  pointerWentDown_ = true;
  pointerHeld_ = true;
  hovering_ = false;
  hasEvents_ = true;
}

void Input::PointerMoved(Vec2 position) {
  pointerPosition_ = position;
  // A move with the button held is a drag, not a hover.
  hovering_ = !pointerHeld_;
  hasEvents_ = true;
}

void Input::PointerReleased(Vec2 position) {
  pointerPosition_ = position;
  // The down edge is left alone, so a press and release within one frame are both seen by Process.
  pointerWentUp_ = true;
  pointerHeld_ = false;
  hovering_ = false;
  hasEvents_ = true;
}

void Input::KeyPressed(Key key) {
  // Repeats of a key within one frame collapse into one entry.
  keysDown_.insert(key);
  hasEvents_ = true;
}

void Input::TextTyped(const std::string& utf8) {
  // Appending keeps the order when several text events arrive before a frame.
  typedText_ += utf8;
  hasEvents_ = true;
}

// Held state, hovering and position outlive the frame; they change when the next pointer event
// arrives.
void Input::EndFrame() {
  pointerWentDown_ = false;
  pointerWentUp_ = false;
  hasEvents_ = false;
  keysDown_.clear();
  typedText_.clear();
}

// Hit testing -----------------------------------------------------------------------------

namespace {
// Collects accepted objects in visiting order and then reverses them: A, B, C under the point come
// back as C, B, A. A null `within` searches the whole scene.
template <class Accept>
std::vector<GameObject*> HitTest(const Runtime& runtime, Vec2 point, const GameObject* within,
                                 Accept accept) {
  std::vector<GameObject*> hits;
  auto visit = [&](const GameObject& object) {
    if (accept(object) && object.ContainsScreenPoint(point)) {
      hits.push_back(const_cast<GameObject*>(&object));
    }
    return true;
  };
  if (within != nullptr) {
    within->VisitSubtree(false, visit);
  } else {
    runtime.VisitAll(false, visit);
  }
  std::reverse(hits.begin(), hits.end());  // front (drawn last) first
  return hits;
}
}  // namespace

std::vector<GameObject*> HitTestInterface(const Runtime& runtime, Vec2 point,
                                          const GameObject* within) {
  return HitTest(runtime, point, within, [](const GameObject& object) {
    for (const auto& component : object.components()) {
      // One enabled graphic that takes the pointer is enough; a disabled one lets the pointer
      // through to what lies behind.
      const auto* graphic = dynamic_cast<const Graphic*>(component.get());
      if (graphic != nullptr && graphic->enabled() && graphic->raycastTarget) return true;
    }
    return false;
  });
}

std::vector<GameObject*> HitTestCards(const Runtime& runtime, Vec2 point) {
  return HitTest(runtime, point, nullptr, [](const GameObject& object) {
    const auto* area = object.GetComponent<CardHitArea>();
    return area != nullptr && area->enabled();
  });
}

std::vector<GameObject*> InterfaceRaycaster::Raycast(Vec2 point) const {
  return HitTestInterface(runtime(), point, &gameObject());
}

std::vector<GameObject*> CardRaycaster::Raycast(Vec2 point) const {
  return HitTestCards(runtime(), point);
}

// EventSystem -----------------------------------------------------------------------------

Selectable* EventSystem::selectedSelectable() const {
  GameObject* object = selected_.Get();
  return object == nullptr ? nullptr : object->GetComponent<Selectable>();
}

// Selecting the current object again triggers no callbacks. OnDeselect runs while the old object
// is still the selected one, and OnSelect runs once the new one is in place.
void EventSystem::SetSelectedGameObject(GameObject* object) {
  GameObject* current = selected_.Get();
  if (current == object) return;
  if (current != nullptr) {
    if (auto* selectable = current->GetComponent<Selectable>()) selectable->OnDeselect();
  }
  selected_ = object;
  if (object != nullptr) {
    if (auto* selectable = object->GetComponent<Selectable>()) selectable->OnSelect();
  }
}

void EventSystem::Process() {
  const Input& input = runtime_.input();
  // Hover is worked out afresh on each call, so it clears itself when the pointer leaves or a
  // button goes down.
  hovered_ = ObjectRef();
  if (input.PointerHovering()) {
    const std::vector<GameObject*> under = HitTestInterface(runtime_, input.pointerPosition());
    for (GameObject* object = under.empty() ? nullptr : under.front(); object != nullptr;
         object = object->parent()) {
      if (auto* selectable = object->GetComponent<Selectable>()) {
        // The nearest control decides: if it is not interactable the search ends, without trying a
        // control further out.
        if (selectable->IsInteractable()) hovered_ = object;
        break;
      }
    }
  }
  if (!input.GetPointerDown() && !input.GetPointerUp()) return;
  const Vec2 point = input.pointerPosition();
  const std::vector<GameObject*> hits = HitTestInterface(runtime_, point);

  if (input.GetPointerDown()) {
    // An open list takes the press: a row chooses, anywhere else closes it.
    Dropdown* open = nullptr;
    runtime_.VisitAll(false, [&](const GameObject& object) {
      auto* dropdown = object.GetComponent<Dropdown>();
      if (dropdown != nullptr && dropdown->expanded) open = dropdown;
      return open == nullptr;
    });
    if (open != nullptr) {
      const int row = open->RowAt(point);
      // The list closes before the value is set, so code run by SetValue already finds it closed.
      // A negative row closes it and keeps the value.
      open->expanded = false;
      if (row >= 0) open->SetValue(row);
      // With nothing remembered as pressed, the release that follows clicks nothing.
      pressed_ = ObjectRef();
      return;
    }

    Selectable* target = nullptr;
    if (!hits.empty()) {
      // A hit is often a child graphic, such as a label inside a button, so the nearest control
      // among its ancestors takes the press.
      for (GameObject* object = hits.front(); object != nullptr; object = object->parent()) {
        if (auto* selectable = object->GetComponent<Selectable>()) {
          target = selectable;
          break;
        }
      }
    }
    if (target != nullptr && target->IsInteractable()) {
      target->pressed_ = true;
      pressed_ = &target->gameObject();
      target->OnPointerDown();
      SetSelectedGameObject(&target->gameObject());
    } else {
      // A press on empty space, a cover or a control that is not interactable also drops the
      // selection.
      pressed_ = ObjectRef();
      SetSelectedGameObject(nullptr);
    }
  }

  if (input.GetPointerUp()) {
    GameObject* object = pressed_.Get();
    // Cleared before the callbacks run, so one press yields at most one click.
    pressed_ = ObjectRef();
    if (object == nullptr) return;
    auto* selectable = object->GetComponent<Selectable>();
    if (selectable == nullptr) return;
    bool over = false;
    if (!hits.empty()) {
      // The release counts as over the control when the front-most hit is the control or one of
      // its descendants. A cover that appeared in front since the press makes this false.
      for (GameObject* hit = hits.front(); hit != nullptr; hit = hit->parent()) {
        if (hit == object) over = true;
      }
    }
    selectable->pressed_ = false;
    selectable->OnPointerUp(over);
    // OnPointerUp runs even when the pointer was dragged away, but a click needs the release over
    // the control. Interactability is tested again because it may have changed since the press.
    if (over && selectable->IsInteractable()) selectable->OnClick();
  }
}

}  // namespace truco::runtime
