/*
 * Keeps the tree of scene objects, works out where each one lies on screen, and runs named methods
 * and delayed calls for their components. Ownership runs down through `children_`, while `parent_`
 * points back up, so questions about activity, persistence or ancestry climb `parent_` until it is
 * null. Placement is computed from the local fields at each query and never cached. SetActive,
 * SetEnabled, SetParent and Attach change the state first and call RefreshActivation afterwards,
 * so the runtime sees the finished change.
 */
#include "runtime/Object.h"

#include <algorithm>

#include "engine/Log.h"
#include "runtime/Runtime.h"

namespace truco::runtime {

// Component -------------------------------------------------------------------------------

Runtime& Component::runtime() const {
  return owner_->runtime();
}

void Component::Load(const nlohmann::json&, LoadContext&) {}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // A component not yet attached just stores the flag; Attach refreshes activation later.
  if (owner_ != nullptr) owner_->runtime().RefreshActivation(*owner_);
}

bool Component::IsActiveAndEnabled() const {
  return enabled_ && owner_ != nullptr && owner_->activeInHierarchy();
}

// Behaviour -------------------------------------------------------------------------------

void Behaviour::RegisterMethod(std::string name, Method method) {
  // Registering a name a second time replaces the earlier method.
  methods_[std::move(name)] = std::move(method);
}

bool Behaviour::HasMethod(std::string_view name) const {
  return methods_.find(std::string(name)) != methods_.end();
}

bool Behaviour::CallMethod(std::string_view name) {
  auto found = methods_.find(std::string(name));
  if (found == methods_.end()) {
    log::Line("Runtime: ", TypeName(), " no tiene el método ", name);
    return false;
  }
  // A copy: the method may register or replace methods as it runs.
  Method method = found->second;
  method();
  return true;
}

RoutineRunner::Id Behaviour::Invoke(std::string_view name, double seconds) {
  std::string method(name);
  // An unknown name is refused now, with id 0 and nothing queued, rather than when the time is up.
  if (!HasMethod(method)) {
    log::Line("Runtime: ", TypeName(), " no tiene el método ", method);
    return 0;
  }
  RoutineRunner& runner = gameObject().runner();
  // Entries that are no longer pending are dropped here, so a method that keeps invoking itself
  // does not make `invokes_` grow without end.
  std::erase_if(invokes_, [&](const auto& entry) { return !runner.IsPending(entry.second); });
  // The name is looked up again when the call fires, so a method replaced in the meantime runs in
  // its new form. The raw `this` relies on the object destroying its runner before its components.
  // The lambda holds its own copy of `method`, which leaves the local one free to be moved below.
  const RoutineRunner::Id id = runner.Invoke([this, method] { CallMethod(method); }, seconds);
  invokes_.emplace_back(std::move(method), id);
  return id;
}

void Behaviour::CancelInvoke(std::string_view name) {
  // Asked first because runner() would create a runner just to find nothing in it.
  if (!gameObject().HasRunner()) return;
  RoutineRunner& runner = gameObject().runner();
  // The same name may be queued several times; every entry with it is stopped and removed.
  std::erase_if(invokes_, [&](const auto& entry) {
    if (entry.first != name) return false;
    runner.Stop(entry.second);
    return true;
  });
}

void Behaviour::CancelInvoke() {
  if (gameObject().HasRunner()) {
    for (const auto& entry : invokes_) gameObject().runner().Stop(entry.second);
  }
  invokes_.clear();
}

bool Behaviour::IsInvoking(std::string_view name) const {
  if (!gameObject().HasRunner()) return false;
  // `invokes_` can still hold calls that have finished, so a matching name counts only while the
  // runner has its id pending.
  return std::any_of(invokes_.begin(), invokes_.end(), [&](const auto& entry) {
    return entry.first == name && gameObject().runner().IsPending(entry.second);
  });
}

RoutineRunner::Id Behaviour::StartRoutine(Routine routine) {
  return gameObject().runner().Start(std::move(routine));
}

void Behaviour::StopRoutine(RoutineRunner::Id id) {
  if (gameObject().HasRunner()) gameObject().runner().Stop(id);
}

// GameObject ------------------------------------------------------------------------------

GameObject::GameObject(Runtime& runtime, std::string name)
    : runtime_(&runtime), id_(runtime.NextObjectId()), name_(std::move(name)) {
  // Comes after the initializer list, so the runtime receives an object whose id and name are
  // already set.
  runtime.Register(*this);
}

GameObject::~GameObject() {
  // Routines first: their frames may refer to this object's components.
  runner_.reset();
  components_.clear();
  // Children are destroyed while this object is still registered, so a subtree leaves the runtime
  // from the leaves up.
  children_.clear();
  runtime_->Unregister(*this);
}

bool GameObject::activeInHierarchy() const {
  // One inactive ancestor is enough: an object with its own flag on under a hidden parent is not
  // active.
  for (const GameObject* object = this; object != nullptr; object = object->parent_) {
    if (!object->active_) return false;
  }
  return true;
}

void GameObject::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  runtime_->RefreshActivation(*this);
}

std::vector<GameObject*> GameObject::Children() const {
  std::vector<GameObject*> result;
  result.reserve(children_.size());
  for (const auto& child : children_) result.push_back(child.get());
  return result;
}

// Goes down one path part at a time and takes the first child with that name, without
// backtracking: if two children are called "A" and only the second holds "B", "A/B" gives null. An
// empty path also gives null, because `current` never leaves this object.
GameObject* GameObject::FindChild(std::string_view nameOrPath) const {
  const GameObject* current = this;
  while (!nameOrPath.empty() && current != nullptr) {
    const size_t slash = nameOrPath.find('/');
    // With no slash left, substr(0, npos) takes the whole remainder as the last part.
    const std::string_view part = nameOrPath.substr(0, slash);
    const GameObject* next = nullptr;
    for (const auto& child : current->children_) {
      if (child->name_ == part) {
        next = child.get();
        break;
      }
    }
    current = next;
    nameOrPath =
        slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
  }
  return current == this ? nullptr : const_cast<GameObject*>(current);
}

void GameObject::Adopt(std::unique_ptr<GameObject> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
}

std::unique_ptr<GameObject> GameObject::Detach(GameObject& child) {
  auto found = std::find_if(children_.begin(), children_.end(),
                            [&](const auto& entry) { return entry.get() == &child; });
  if (found == children_.end()) return nullptr;
  // Ownership is taken out before the erase; erasing a slot that still owned the child would
  // destroy it.
  std::unique_ptr<GameObject> owned = std::move(*found);
  children_.erase(found);
  owned->parent_ = nullptr;
  return owned;
}

void GameObject::SetParent(GameObject* newParent, bool keepWorldPosition) {
  if (newParent == nullptr) {
    newParent = persistent_ ? &runtime_->persistentRoot() : &runtime_->sceneRoot();
  }
  // An object without a parent stays where it is, since nobody could hand over its ownership. A
  // move under itself or a descendant would cut the branch off as a cycle, so it is refused too.
  if (parent_ == nullptr || newParent == this || newParent->IsDescendantOf(*this)) return;
  // World values are read before the move, while the old ancestors still determine them.
  const Vec3 worldPosition = position();
  const Vec3 worldScale = lossyScale();
  const float worldRotation = WorldTransform().RotationDegrees();

  std::unique_ptr<GameObject> self = parent_->Detach(*this);
  newParent->Adopt(std::move(self));

  if (keepWorldPosition) {
    const Affine parentWorld = newParent->WorldTransform();
    const float parentScaleX = parentWorld.ScaleX(), parentScaleY = parentWorld.ScaleY();
    // Divides out the new parent's scale: world scale 3 under a parent scaled by 2 becomes a local
    // 1.5. A parent scale of zero cannot be divided out, so the world value is used as it is.
    localScale.x = parentScaleX > 0 ? worldScale.x / parentScaleX : worldScale.x;
    localScale.y = parentScaleY > 0 ? worldScale.y / parentScaleY : worldScale.y;
    localRotation.z = worldRotation - parentWorld.RotationDegrees();
    SetPosition(worldPosition);
  }
  runtime_->RefreshActivation(*this);
}

void GameObject::SetAsLastSibling() {
  if (parent_ == nullptr) return;
  // The outer `parent_` is read before Detach sets it to null, because C++17 evaluates the called
  // object before the arguments.
  parent_->Adopt(parent_->Detach(*this));
}

void GameObject::SetAsFirstSibling() {
  // Kept in a local because Detach clears `parent_`. Adopt can only append, so the link and the
  // insertion at the front are done by hand below.
  GameObject* parent = parent_;
  if (parent == nullptr) return;
  std::unique_ptr<GameObject> self = parent->Detach(*this);
  self->parent_ = parent;
  parent->children_.insert(parent->children_.begin(), std::move(self));
}

size_t GameObject::SiblingIndex() const {
  if (parent_ == nullptr) return 0;
  for (size_t index = 0; index < parent_->children_.size(); ++index) {
    if (parent_->children_[index].get() == this) return index;
  }
  return 0;
}

bool GameObject::survivesSceneLoad() const {
  // A persistent flag on the object itself or on any ancestor is enough.
  for (const GameObject* object = this; object != nullptr; object = object->parent_) {
    if (object->persistent_) return true;
  }
  return false;
}

bool GameObject::IsDescendantOf(const GameObject& ancestor) const {
  // Starts at the parent, so an object is not its own descendant; SetParent tests that case
  // separately.
  for (const GameObject* object = parent_; object != nullptr; object = object->parent_) {
    if (object == &ancestor) return true;
  }
  return false;
}

Vec2 GameObject::RectSize() const {
  if (parent_ == nullptr) return size;
  const Vec2 parentSize = parent_->RectSize();
  // Equal anchors span nothing and leave `size` alone. Stretched ones add their share of the
  // parent: anchors 0 to 1, parent width 400 and size.x -20 give 380.
  return {size.x + (anchorMax.x - anchorMin.x) * parentSize.x,
          size.y + (anchorMax.y - anchorMin.y) * parentSize.y};
}

// Gives the point in the parent's space, whose origin is the parent's pivot, from which
// `localPosition` is measured. For a parent 400 wide with pivot 0.5 the left edge is -200; anchors
// 0 to 1 span -200 to 200, and an own pivot of 0.25 lands at -100.
Vec2 GameObject::AnchorReference() const {
  if (parent_ == nullptr) return {};
  const Vec2 parentSize = parent_->RectSize();
  const Vec2 parentMin{-parent_->pivot.x * parentSize.x, -parent_->pivot.y * parentSize.y};
  const Vec2 low{parentMin.x + anchorMin.x * parentSize.x,
                 parentMin.y + anchorMin.y * parentSize.y};
  const Vec2 high{parentMin.x + anchorMax.x * parentSize.x,
                  parentMin.y + anchorMax.y * parentSize.y};
  return {low.x + (high.x - low.x) * pivot.x, low.y + (high.y - low.y) * pivot.y};
}

Affine GameObject::LocalTransform() const {
  // Rotation and scale apply first, around the pivot at the local origin, and the translation
  // afterwards.
  return Affine::Translate(AnchorReference() + localPosition.xy()) *
         Affine::RotateScale(localRotation.z, localScale.xy());
}

Affine GameObject::WorldTransform() const {
  return parent_ == nullptr ? LocalTransform() : parent_->WorldTransform() * LocalTransform();
}

Vec3 GameObject::position() const {
  const Vec2 point = WorldTransform().Apply({0, 0});
  float z = 0;
  for (const GameObject* object = this; object != nullptr; object = object->parent_) {
    // Depth is a plain sum up the tree, untouched by scale or rotation.
    z += object->localPosition.z;
  }
  return {point.x, point.y, z};
}

void GameObject::SetPosition(Vec3 world) {
  const Affine parentWorld = parent_ == nullptr ? Affine{} : parent_->WorldTransform();
  // Reverses position(): the point is brought into the parent's space, then the anchor reference
  // that LocalTransform adds is taken off. A parent-space x of 30 with reference -100 stores 130.
  const Vec2 local = parentWorld.Inverse().Apply(world.xy()) - AnchorReference();
  const float parentZ = parent_ == nullptr ? 0 : parent_->position().z;
  localPosition = {local.x, local.y, world.z - parentZ};
}

Vec3 GameObject::lossyScale() const {
  Vec3 scale = localScale;
  for (const GameObject* object = parent_; object != nullptr; object = object->parent_) {
    // Multiplies axis by axis and takes no account of rotation between the levels.
    scale = {scale.x * object->localScale.x, scale.y * object->localScale.y,
             scale.z * object->localScale.z};
  }
  return scale;
}

void GameObject::WorldCorners(Vec2 corners[4]) const {
  const Affine world = WorldTransform();
  const Vec2 rect = RectSize();
  // The pivot is the local origin, so a 100 by 40 rectangle with pivot 0.5 runs from (-50, -20) to
  // (50, 20).
  const Vec2 low{-pivot.x * rect.x, -pivot.y * rect.y};
  const Vec2 high{low.x + rect.x, low.y + rect.y};
  corners[0] = world.Apply(low);
  corners[1] = world.Apply({low.x, high.y});
  corners[2] = world.Apply(high);
  corners[3] = world.Apply({high.x, low.y});
}

bool GameObject::ContainsScreenPoint(Vec2 point) const {
  // The point is taken into local space, where the rectangle is upright whatever the object's
  // rotation. Points on the edges count as inside.
  const Vec2 local = WorldTransform().Inverse().Apply(point);
  const Vec2 rect = RectSize();
  const Vec2 low{-pivot.x * rect.x, -pivot.y * rect.y};
  return local.x >= low.x && local.x <= low.x + rect.x && local.y >= low.y &&
         local.y <= low.y + rect.y;
}

Component& GameObject::Attach(std::unique_ptr<Component> component) {
  // Set first, because BindMethods and the activation refresh may need the owner.
  component->owner_ = this;
  Component& attached = *component;
  components_.push_back(std::move(component));
  // Methods are bound before the refresh, so lifecycle code run by it can already call them by
  // name.
  if (auto* behaviour = dynamic_cast<Behaviour*>(&attached)) behaviour->BindMethods();
  runtime_->RefreshActivation(*this);
  return attached;
}

void GameObject::VisitSubtree(bool includeInactive,
                              const std::function<bool(const GameObject&)>& visit) const {
  // Ancestors are checked once here; below this point each level needs to test just its own flag.
  if (!includeInactive && !activeInHierarchy()) return;
  VisitSubtreeImpl(includeInactive, visit);
}

bool GameObject::VisitSubtreeImpl(bool includeInactive,
                                  const std::function<bool(const GameObject&)>& visit) const {
  // True means "carry on": a hidden branch is skipped and its siblings are still visited. False
  // comes only from `visit` and ends the whole walk.
  if (!includeInactive && !active_) return true;
  if (!visit(*this)) return false;
  for (const auto& child : children_) {
    if (!child->VisitSubtreeImpl(includeInactive, visit)) return false;
  }
  return true;
}

RoutineRunner& GameObject::runner() {
  if (!runner_) {
    runner_ = std::make_unique<RoutineRunner>();
    // The handler keeps a copy of the name from this moment, so a later SetName does not change
    // the log prefix.
    runner_->SetErrorHandler([name = name_](const std::string& message) {
      log::Line("Runtime: ", name, ": ", message);
    });
  }
  return *runner_;
}

// ObjectRef -------------------------------------------------------------------------------

ObjectRef::ObjectRef(const GameObject* object)
    : runtime_(object == nullptr ? nullptr : &object->runtime()),
      id_(object == nullptr ? 0 : object->id()) {}

GameObject* ObjectRef::Get() const {
  // Looks the id up at each call instead of keeping a pointer, so the runtime must outlive the
  // reference.
  return runtime_ == nullptr ? nullptr : runtime_->FindById(id_);
}

}  // namespace truco::runtime
