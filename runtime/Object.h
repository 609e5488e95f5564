// Scene objects and their components.
//
// A GameObject is a node of a scene tree: name, tag, active flag, a rectangle placed relative
// to its parent (anchors, pivot, size, position, rotation, scale) and a list of components.
// Children keep a stable order: the order of the scene file, then the order of re-parenting
// (a re-parented object goes to the end). Draw order is that order, depth first: later
// children are on top.
//
// Ownership: a parent owns its children and components; the scene owns its roots. Each object
// owns a RoutineRunner (made on first use) for the routines and delayed calls of its
// components; destroying the object ends them. Destroy() is applied at the end of the frame, so
// pointers to objects stay valid for the rest of the frame that destroyed them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/Routine.h"
#include "runtime/Math.h"

namespace truco::runtime {

class GameObject;
class Runtime;
class LoadContext;

class Component {
 public:
  virtual ~Component() = default;
  Component() = default;
  Component(const Component&) = default;
  Component& operator=(const Component&) = delete;

  GameObject& gameObject() const { return *owner_; }
  Runtime& runtime() const;
  // The component's type name as scene files write it.
  virtual std::string_view TypeName() const = 0;

  // Reads the component's fields from its scene-file object. Throws LoadError on a field of
  // the wrong type; references to other objects are resolved through `context` once the whole
  // scene exists.
  virtual void Load(const nlohmann::json& fields, LoadContext& context);
  // A copy for a cloned object; references into the cloned subtree are then remapped.
  virtual std::unique_ptr<Component> Clone() const = 0;
  virtual void RemapReferences(const std::unordered_map<const GameObject*, GameObject*>&) {}

  // Lifecycle, called by the runtime. Awake once, when the object is first active in the
  // hierarchy; OnEnable/OnDisable as it becomes active or inactive (or the component is
  // enabled/disabled); Start once, before the first Update; Update every frame and FixedUpdate
  // every fixed step while active and enabled; OnDestroy when the object goes away.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationQuit() {}

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const;

 private:
  friend class GameObject;
  friend class Runtime;
  friend class ObjectCopier;
  GameObject* owner_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and no OnDisable since
};

// A component type's boilerplate: its name and copying.
template <class Derived, class Base = Component>
class ComponentOf : public Base {
 public:
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

// A component with behaviour written in code: methods callable by name (buttons, Invoke),
// routines and delayed calls on its object's runner.
class Behaviour : public Component {
 public:
  using Method = std::function<void()>;

  // Makes `method` callable as `name` from scene files and Invoke.
  void RegisterMethod(std::string name, Method method);
  bool HasMethod(std::string_view name) const;
  // Calls the method now; false (and a diagnostic line) when there is none by that name.
  bool CallMethod(std::string_view name);
  // Calls the method `seconds` of game time from now. Returns the delayed call's id.
  RoutineRunner::Id Invoke(std::string_view name, double seconds);
  void CancelInvoke(std::string_view name);
  void CancelInvoke();
  bool IsInvoking(std::string_view name) const;

  RoutineRunner::Id StartRoutine(Routine routine);
  void StopRoutine(RoutineRunner::Id id);

  Behaviour() = default;
  // A copy starts with no methods and no delayed calls; BindMethods registers its own.
  Behaviour(const Behaviour& other) : Component(other) {}

  // Registers the methods callable by name; called once when the component is attached.
  virtual void BindMethods() {}

 private:
  std::unordered_map<std::string, Method> methods_;
  std::vector<std::pair<std::string, RoutineRunner::Id>> invokes_;
};

class GameObject {
 public:
  using Id = uint64_t;
  GameObject(Runtime& runtime, std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  Id id() const { return id_; }
  Runtime& runtime() const { return *runtime_; }

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }

  // Active flags. Showing an object runs Awake/OnEnable of what becomes active under it;
  // hiding runs OnDisable.
  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  // Tree.
  GameObject* parent() const { return parent_; }
  size_t ChildCount() const { return children_.size(); }
  GameObject& Child(size_t index) const { return *children_[index]; }
  std::vector<GameObject*> Children() const;
  // The first child (not descendant) with this name, or a path "A/B/C" of child names.
  GameObject* FindChild(std::string_view nameOrPath) const;
  // Moves the object under `newParent` (nullptr: the scene's top level) at the end of its
  // children. With keepWorldPosition the object stays where it is on screen.
  void SetParent(GameObject* newParent, bool keepWorldPosition = true);
  void SetAsLastSibling();
  void SetAsFirstSibling();
  size_t SiblingIndex() const;
  bool IsDescendantOf(const GameObject& ancestor) const;

  // Placement. Positions are 3-vectors; the z coordinate is carried but does not draw.
  // `localPosition` is the offset of the pivot from the anchor reference point in the parent.
  Vec3 localPosition = {};
  Vec3 localRotation = {};  // Euler degrees; z turns the object on screen
  Vec3 localScale = {1, 1, 1};
  Vec2 size = {100, 100};  // with stretched anchors: the size added to the anchored span
  Vec2 anchorMin = {0.5f, 0.5f};
  Vec2 anchorMax = {0.5f, 0.5f};
  Vec2 pivot = {0.5f, 0.5f};

  Vec3 position() const;  // world (logical screen pixels)
  void SetPosition(Vec3 world);
  Vec3 lossyScale() const;
  // The rectangle's size in its own space (the anchored span included).
  Vec2 RectSize() const;
  Affine WorldTransform() const;
  Affine LocalTransform() const;
  // The four corners on screen: bottom-left, top-left, top-right, bottom-right.
  void WorldCorners(Vec2 corners[4]) const;
  bool ContainsScreenPoint(Vec2 point) const;

  // Components.
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& result = *component;
    Attach(std::move(component));
    return result;
  }
  Component& Attach(std::unique_ptr<Component> component);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  template <class T>
  T* GetComponent() const {
    for (const auto& component : components_) {
      if (auto* typed = dynamic_cast<T*>(component.get())) return typed;
    }
    return nullptr;
  }
  // This object first, then its descendants depth first in order; inactive ones only when
  // asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    VisitSubtree(includeInactive, [&](const GameObject& object) {
      found = object.GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> found;
    VisitSubtree(includeInactive, [&](const GameObject& object) {
      for (const auto& component : object.components_) {
        if (auto* typed = dynamic_cast<T*>(component.get())) found.push_back(typed);
      }
      return true;
    });
    return found;
  }

  // Depth-first pre-order walk; `visit` returns false to stop.
  void VisitSubtree(bool includeInactive,
                    const std::function<bool(const GameObject&)>& visit) const;

  RoutineRunner& runner();
  bool HasRunner() const { return runner_ != nullptr; }

  bool destroyed() const { return destroyed_; }
  // True when the object's top-level ancestor is kept across scene loads.
  bool survivesSceneLoad() const;

 private:
  friend class Runtime;
  friend class Component;
  friend class SceneLoader;
  friend class ObjectCopier;

  bool VisitSubtreeImpl(bool includeInactive,
                        const std::function<bool(const GameObject&)>& visit) const;
  void Adopt(std::unique_ptr<GameObject> child);
  std::unique_ptr<GameObject> Detach(GameObject& child);
  Vec2 AnchorReference() const;

  Runtime* runtime_;
  Id id_;
  std::string name_;
  std::string tag_;
  bool active_ = true;
  bool destroyed_ = false;
  bool persistent_ = false;
  GameObject* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  std::unique_ptr<RoutineRunner> runner_;
};

// A reference to an object that may be destroyed: Get() is null once it is gone.
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(const GameObject* object);  // NOLINT: a reference is made from an object freely
  GameObject* Get() const;
  explicit operator bool() const { return Get() != nullptr; }
  GameObject* operator->() const { return Get(); }
  bool operator==(const ObjectRef& other) const { return id_ == other.id_; }

 private:
  Runtime* runtime_ = nullptr;
  GameObject::Id id_ = 0;
};

}  // namespace truco::runtime
