/*
 * Moves the event system's selection when Tab goes down. Update first asks Owns whether this
 * navigation may act on the current selection, then steps through sorted text fields in
 * fields-only mode or through the neighbours of the selected control otherwise. With nothing
 * selected, both modes start at firstSelectable. The selection lives in the event system, not
 * here, so every press works from whatever is selected at that moment.
 */
#include "menus/UINavigation.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "runtime/Runtime.h"
#include "runtime/SceneFormat.h"

namespace truco::menus {

using runtime::NavigationDirection;

void UINavigation::Load(const nlohmann::json& fields, runtime::LoadContext& context) {
  std::string first;
  runtime::format::Read(fields, "firstSelectable", first, context);
  runtime::format::Read(fields, "selectOnEnable", selectOnEnable, context);
  runtime::format::Read(fields, "fieldsOnly", fieldsOnly, context);
  context.Reference(first, [this](runtime::GameObject& object) { firstSelectable = &object; });
}

void UINavigation::RemapReferences(
    const std::unordered_map<const runtime::GameObject*, runtime::GameObject*>& map) {
  // Matters when the object is copied: a reference to something in the map follows it to its
  // counterpart, and one outside the map is kept.
  if (auto found = map.find(firstSelectable.Get()); found != map.end()) {
    firstSelectable = found->second;
  }
}

void UINavigation::OnEnable() {
  runtime::EventSystem* events = runtime().eventSystem();
  if (selectOnEnable && events != nullptr && firstSelectable) {
    events->SetSelectedGameObject(firstSelectable.Get());
  }
}

namespace {

// The root counts as inside itself, and a null object is inside nothing.
bool Inside(const runtime::GameObject* object, const runtime::GameObject& root) {
  for (; object != nullptr; object = object->parent()) {
    if (object == &root) return true;
  }
  return false;
}

// The usable text fields under `root`, in reading order.
std::vector<runtime::InputField*> FieldsInReadingOrder(runtime::GameObject& root) {
  std::vector<runtime::InputField*> fields;
  for (runtime::InputField* field : root.GetComponentsInChildren<runtime::InputField>(false)) {
    if (field->IsInteractable() && !field->readOnly) fields.push_back(field);
  }
  auto centre = [](const runtime::InputField* field) {
    runtime::Vec2 corners[4];
    field->gameObject().WorldCorners(corners);
    // Corners 0 and 2 are diagonal opposites, so their average is the centre.
    return (corners[0] + corners[2]) * 0.5f;
  };
  std::stable_sort(fields.begin(), fields.end(), [&](const auto* a, const auto* b) {
    const runtime::Vec2 ca = centre(a);
    const runtime::Vec2 cb = centre(b);
    // Centres up to 1 unit apart in height count as one row: at y 200.4 and 200.0 the field
    // further left comes first, while at 240 and 200 the one at 240 does.
    if (std::abs(ca.y - cb.y) > 1) return ca.y > cb.y;  // y grows upwards
    return ca.x < cb.x;
  });
  return fields;
}

}  // namespace

// A fields-only navigation owns the selections inside its object; any other navigation owns
// every selection that no fields-only navigation owns.
bool UINavigation::Owns(const runtime::GameObject* selected) const {
  if (fieldsOnly) return Inside(selected, gameObject());
  for (const runtime::GameObject* object = selected; object != nullptr; object = object->parent()) {
    const auto* other = object->GetComponent<UINavigation>();
    // The walk starts at the selection itself and climbs to the root. A disabled fields-only
    // navigation claims nothing, so its fields fall back to the general one.
    if (other != nullptr && other != this && other->fieldsOnly && other->enabled()) return false;
  }
  return true;
}

void UINavigation::Update() {
  runtime::EventSystem* events = runtime().eventSystem();
  if (events == nullptr || !runtime().input().GetKeyDown(runtime::Key::Tab)) return;
  runtime::GameObject* selected = events->currentSelectedGameObject();
  if (selected != nullptr && !Owns(selected)) return;  // another form's
  if (selected != nullptr && fieldsOnly) {
    const std::vector<runtime::InputField*> fields = FieldsInReadingOrder(gameObject());
    if (fields.empty()) return;
    // Stays 0 when the selection is inside the form but is not a listed field, such as a button,
    // so Tab then goes to the first field. With three fields, index 2 gives (2 + 1) % 3 = 0 and
    // wraps round.
    size_t next = 0;
    for (size_t index = 0; index < fields.size(); ++index) {
      if (&fields[index]->gameObject() == selected) next = (index + 1) % fields.size();
    }
    events->SetSelectedGameObject(&fields[next]->gameObject());
    return;
  }
  if (selected != nullptr) {
    runtime::Selectable* current = selected->GetComponent<runtime::Selectable>();
    // A selected object that is not a Selectable has no neighbours to ask for, so the selection
    // stays.
    if (current == nullptr) return;
    for (NavigationDirection direction : {NavigationDirection::Down, NavigationDirection::Right,
                                          NavigationDirection::Up, NavigationDirection::Left}) {
      if (runtime::Selectable* next = current->FindSelectable(direction)) {
        events->SetSelectedGameObject(&next->gameObject());
        return;
      }
    }
    return;  // no neighbour: the selection stays
  }
  // Reached only with nothing selected. An inactive target is passed over, so Tab does not select
  // a hidden object.
  if (firstSelectable && firstSelectable->activeInHierarchy()) {
    events->SetSelectedGameObject(firstSelectable.Get());
  }
}

}  // namespace truco::menus
