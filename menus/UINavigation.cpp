#include "menus/UINavigation.h"

#include <nlohmann/json.hpp>

#include "runtime/Runtime.h"
#include "runtime/SceneFormat.h"

namespace truco::menus {

using runtime::NavigationDirection;

void UINavigation::Load(const nlohmann::json& fields, runtime::LoadContext& context) {
  std::string first;
  runtime::format::Read(fields, "firstSelectable", first, context);
  context.Reference(first, [this](runtime::GameObject& object) { firstSelectable = &object; });
}

void UINavigation::RemapReferences(
    const std::unordered_map<const runtime::GameObject*, runtime::GameObject*>& map) {
  if (auto found = map.find(firstSelectable.Get()); found != map.end()) {
    firstSelectable = found->second;
  }
}

void UINavigation::OnEnable() {
  runtime::EventSystem* events = runtime().eventSystem();
  if (events != nullptr && firstSelectable) events->SetSelectedGameObject(firstSelectable.Get());
}

void UINavigation::Update() {
  runtime::EventSystem* events = runtime().eventSystem();
  if (events == nullptr || !runtime().input().GetKeyDown(runtime::Key::Tab)) return;
  runtime::GameObject* selected = events->currentSelectedGameObject();
  if (selected != nullptr) {
    runtime::Selectable* current = selected->GetComponent<runtime::Selectable>();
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
  if (firstSelectable) events->SetSelectedGameObject(firstSelectable.Get());
}

}  // namespace truco::menus
