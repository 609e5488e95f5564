/*
 * Owns two object trees, one replaced at a scene load and one that survives it, and steps both
 * with Frame. Requests that would pull objects from under a running frame, such as scene loads and
 * Destroy, are queued while inFrame_ is set and carried out between frames or near the frame's
 * end. Install parses a scene fully before it tears the old tree down, then wakes the new one
 * through RefreshActivation, which together with TearDown keeps OnEnable and OnDisable paired.
 * Loops that call into components first collect what they will visit, since a callback may change
 * the tree.
 */
#include "runtime/Runtime.h"

#include <algorithm>
#include <map>

#include "engine/Log.h"
#include "runtime/Animator.h"
#include "runtime/CredentialStore.h"
#include "runtime/Platform.h"
#include "runtime/Scene.h"
#include "runtime/Settings.h"

namespace truco::runtime {

namespace {
// Lets a fixed step run when rounding has left the accumulator a hair short of it; without it such
// a step would slip to the next frame.
constexpr double kFixedEpsilon = 1e-9;
// With 64 names kept, the 65th sound pushes out the oldest.
constexpr size_t kKeptSounds = 64;

// The registry is shared by the whole process, so the static initialiser fills it once, however
// many runtimes are made. A type must be registered before a scene that names it is parsed.
void RegisterBuiltinComponents() {
  static const bool registered = [] {
    ComponentRegistry::Register<Picture>();
    ComponentRegistry::Register<Text>();
    ComponentRegistry::Register<Button>();
    ComponentRegistry::Register<Toggle>();
    ComponentRegistry::Register<Dropdown>();
    ComponentRegistry::Register<InputField>();
    ComponentRegistry::Register<LayoutScaler>();
    ComponentRegistry::Register<SoundSource>();
    ComponentRegistry::Register<CardHitArea>();
    ComponentRegistry::Register<Animator>();
    ComponentRegistry::Register<InterfaceRaycaster>();
    ComponentRegistry::Register<CardRaycaster>();
    return true;
  }();
  (void)registered;
}

// Both roots span the whole logical screen, and the zero pivot puts their own origin at a corner
// instead of the middle. Top-level objects are laid out against this size, so SetScreenSize must
// keep it current.
std::unique_ptr<GameObject> MakeRoot(Runtime& runtime, const char* name, Vec2 screen) {
  auto root = std::make_unique<GameObject>(runtime, name);
  root->pivot = {0, 0};
  root->anchorMin = root->anchorMax = {0, 0};
  root->size = screen;
  return root;
}
}  // namespace

// The initialisers read options_ and not the parameter, which has been moved from by then. The
// roots are made in the body because they take a reference to this runtime and need its members
// ready.
Runtime::Runtime(RuntimeOptions options)
    : options_(std::move(options)),
      resources_(options_.assets),
      dataFolder_(options_.dataFolder.empty() ? DefaultDataFolder() : options_.dataFolder),
      screenSize_(options_.screenSize) {
  RegisterBuiltinComponents();
  sceneRoot_ = MakeRoot(*this, "<escena>", screenSize_);
  persistentRoot_ = MakeRoot(*this, "<persistentes>", screenSize_);
}

// Tweens stop first so that none acts on an object being torn down. Both trees get their closing
// callbacks before either is freed, so an OnDestroy in one can still reach the other. The explicit
// resets free the objects while the runtime's other members still exist.
Runtime::~Runtime() {
  tweens_.KillAll();
  TearDown(*sceneRoot_);
  TearDown(*persistentRoot_);
  sceneRoot_.reset();
  persistentRoot_.reset();
}

void Runtime::SetScreenSize(Vec2 size) {
  screenSize_ = size;
  sceneRoot_->size = size;
  persistentRoot_->size = size;
}

// Objects ---------------------------------------------------------------------------------

void Runtime::Register(GameObject& object) {
  objects_[object.id()] = &object;
}

void Runtime::Unregister(const GameObject& object) {
  objects_.erase(object.id());
}

// Gives null for an id that was never registered or whose object has been unregistered, which lets
// a holder of an id find out that the object is gone.
GameObject* Runtime::FindById(GameObject::Id id) const {
  auto found = objects_.find(id);
  return found == objects_.end() ? nullptr : found->second;
}

// Climbs to the topmost ancestor: only trees hanging from one of the two roots count. An object
// still being built or copied, or already detached, is not live, and RefreshActivation leaves it
// alone.
bool Runtime::IsLive(const GameObject& object) const {
  const GameObject* top = &object;
  while (top->parent_ != nullptr) top = top->parent_;
  return top == sceneRoot_.get() || top == persistentRoot_.get();
}

std::vector<GameObject*> Runtime::Roots() const {
  std::vector<GameObject*> roots = sceneRoot_->Children();
  for (GameObject* root : persistentRoot_->Children()) roots.push_back(root);
  return roots;
}

// Starts at the children of the two roots, so the roots themselves are never handed to the
// visitor.
void Runtime::VisitAll(bool includeInactive,
                       const std::function<bool(const GameObject&)>& visit) const {
  bool going = true;
  // Keeps the visitor's last answer, so that a false also ends the loops over the remaining
  // top-level objects and the second root.
  auto wrapped = [&](const GameObject& object) { return going = visit(object); };
  for (const GameObject* root : {sceneRoot_.get(), persistentRoot_.get()}) {
    for (const auto& child : root->children_) {
      child->VisitSubtree(includeInactive, wrapped);
      if (!going) return;
    }
  }
}

GameObject* Runtime::FindWithTag(const std::string& tag) const {
  GameObject* found = nullptr;
  VisitAll(false, [&](const GameObject& object) {
    if (object.tag() == tag) found = const_cast<GameObject*>(&object);
    return found == nullptr;
  });
  return found;
}

std::vector<GameObject*> Runtime::FindGameObjectsWithTag(const std::string& tag) const {
  std::vector<GameObject*> found;
  VisitAll(false, [&](const GameObject& object) {
    if (object.tag() == tag) found.push_back(const_cast<GameObject*>(&object));
    return true;
  });
  return found;
}

// Without a slash the name is looked for at any depth. With one, "A/B/C" needs a top-level "A" and
// passes "B/C" to its FindChild; when several top-level objects are called "A", the next is tried
// if the first lacks the rest.
GameObject* Runtime::Find(const std::string& nameOrPath) const {
  if (nameOrPath.empty()) return nullptr;
  const size_t slash = nameOrPath.find('/');
  if (slash != std::string::npos) {
    const std::string first = nameOrPath.substr(0, slash);
    for (GameObject* root : Roots()) {
      if (root->name() != first) continue;
      if (GameObject* found = root->FindChild(nameOrPath.substr(slash + 1))) return found;
    }
    return nullptr;
  }
  GameObject* found = nullptr;
  VisitAll(true, [&](const GameObject& object) {
    if (object.name() == nameOrPath) found = const_cast<GameObject*>(&object);
    return found == nullptr;
  });
  return found;
}

GameObject& Runtime::CreateObject(const std::string& name, GameObject* parent) {
  GameObject* owner = parent != nullptr ? parent : sceneRoot_.get();
  owner->Adopt(std::make_unique<GameObject>(*this, name));
  // Adopt took over the pointer, so the new object is picked up again as the owner's last child.
  GameObject& created = *owner->children_.back();
  RefreshActivation(created);
  return created;
}

// Copies objects with their components (a friend of GameObject and Component).
class ObjectCopier {
 public:
  // Copies depth first and fills two lists for Instantiate: map leads from each original object to
  // its copy, and copied holds the new components in order. The result has no parent and no
  // callback has run on it yet. The persistent and destroyed marks are not carried over.
  static std::unique_ptr<GameObject> Copy(Runtime& runtime, const GameObject& original,
                                          std::unordered_map<const GameObject*, GameObject*>& map,
                                          std::vector<Component*>& copied) {
    auto copy = std::make_unique<GameObject>(runtime, original.name_);
    map[&original] = copy.get();
    copy->tag_ = original.tag_;
    copy->active_ = original.active_;
    copy->localPosition = original.localPosition;
    copy->localRotation = original.localRotation;
    copy->localScale = original.localScale;
    copy->size = original.size;
    copy->anchorMin = original.anchorMin;
    copy->anchorMax = original.anchorMax;
    copy->pivot = original.pivot;
    for (const auto& component : original.components_) {
      std::unique_ptr<Component> clone = component->Clone();
      // A component whose Clone gives null is left out of the copy.
      if (!clone) continue;
      clone->owner_ = copy.get();
      // The copy has a life of its own: with these flags cleared, RefreshActivation and RunStarts
      // give it its own Awake, OnEnable and Start, even if the original had them long ago.
      clone->awoken_ = clone->started_ = clone->enabledCalled_ = false;
      copied.push_back(clone.get());
      copy->components_.push_back(std::move(clone));
    }
    for (const auto& child : original.children_) {
      copy->Adopt(Copy(runtime, *child, map, copied));
    }
    return copy;
  }
};

GameObject& Runtime::Instantiate(const GameObject& original, GameObject* parent) {
  std::unordered_map<const GameObject*, GameObject*> map;
  std::vector<Component*> copied;
  std::unique_ptr<GameObject> copy = ObjectCopier::Copy(*this, original, map, copied);
  // References are remapped only after the whole subtree is copied, because a component may point
  // to an object that is copied later than itself. Methods are bound after that, and both come
  // before any Awake.
  for (Component* component : copied) {
    component->RemapReferences(map);
    if (auto* behaviour = dynamic_cast<Behaviour*>(component)) behaviour->BindMethods();
  }
  GameObject* owner = parent != nullptr ? parent : sceneRoot_.get();
  GameObject& placed = *copy;
  owner->Adopt(std::move(copy));
  RefreshActivation(placed);
  return placed;
}

// The subtree is marked at once, so the component loops and RefreshActivation skip it from here
// on, but during a frame the memory stays until FlushDestroyed. Outside a frame the object is gone
// when this returns, and the caller's reference with it. The two roots cannot be destroyed.
void Runtime::Destroy(GameObject& object) {
  if (&object == sceneRoot_.get() || &object == persistentRoot_.get()) return;
  object.VisitSubtree(true, [](const GameObject& each) {
    const_cast<GameObject&>(each).destroyed_ = true;
    return true;
  });
  toDestroy_.push_back(&object);
  if (!inFrame_) FlushDestroyed();
}

// Climbs to the top-level ancestor, so asking for a nested object keeps its whole tree. Nothing
// happens when that tree already survives or hangs from neither root.
void Runtime::DontDestroyOnLoad(GameObject& object) {
  GameObject* top = &object;
  while (top->parent_ != nullptr && top->parent_ != sceneRoot_.get() &&
         top->parent_ != persistentRoot_.get()) {
    top = top->parent_;
  }
  if (top->parent_ != sceneRoot_.get()) return;
  top->persistent_ = true;
  persistentRoot_->Adopt(sceneRoot_->Detach(*top));
}

// Ends the life of a subtree without freeing it; the caller detaches or clears it afterwards.
void Runtime::TearDown(GameObject& object) {
  // Routines end first: a routine's frame may hold references to any component below.
  object.VisitSubtree(true, [](const GameObject& each) {
    const_cast<GameObject&>(each).runner_.reset();
    return true;
  });
  // The objects are listed before any callback runs, because a callback may change the tree being
  // walked.
  std::vector<GameObject*> all;
  object.VisitSubtree(true, [&](const GameObject& each) {
    all.push_back(const_cast<GameObject*>(&each));
    return true;
  });
  for (GameObject* each : all) {
    for (size_t index = 0; index < each->components_.size(); ++index) {
      Component& component = *each->components_[index];
      // OnDisable goes only to components that had OnEnable, and OnDestroy only to those that had
      // Awake, so one in a never shown object gets neither. The flag drops before the call so that
      // a nested RefreshActivation cannot send OnDisable twice.
      if (component.enabledCalled_) {
        component.enabledCalled_ = false;
        component.OnDisable();
      }
      if (component.awoken_) component.OnDestroy();
    }
    each->runner_.reset();  // anything OnDisable/OnDestroy started
    tweens_.KillTweensOf(*each);
  }
}

// Works on a list moved out of toDestroy_, so a Destroy made by a callback does not disturb the
// loop. During a frame such a request stays queued for the next flush.
void Runtime::FlushDestroyed() {
  std::vector<ObjectRef> pending = std::move(toDestroy_);
  toDestroy_.clear();
  for (const ObjectRef& reference : pending) {
    GameObject* object = reference.Get();
    // Covers an object that is already gone, for instance a child queued after its parent, and one
    // that no longer has a parent to detach it from.
    if (object == nullptr || object->parent_ == nullptr) continue;
    TearDown(*object);
    // Detach hands over ownership, and the object is freed when this pointer leaves the loop body.
    std::unique_ptr<GameObject> gone = object->parent_->Detach(*object);
  }
}

// Brings the lifecycle calls in line with the current state: it compares what each component
// should be with what its flags say it was last told, so calling it again with nothing changed
// does nothing.
void Runtime::RefreshActivation(GameObject& object) {
  if (!IsLive(object)) return;
  std::vector<GameObject*> subtree;
  object.VisitSubtree(true, [&](const GameObject& each) {
    subtree.push_back(const_cast<GameObject*>(&each));
    return true;
  });
  // References and not bare pointers, because an Awake or OnEnable may destroy objects further
  // down the list.
  std::vector<ObjectRef> references(subtree.begin(), subtree.end());
  for (const ObjectRef& reference : references) {
    GameObject* each = reference.Get();
    if (each == nullptr || each->destroyed_) continue;
    const bool active = each->activeInHierarchy();
    // By index: a callback may add components to this object.
    for (size_t index = 0; index < each->components_.size(); ++index) {
      Component* component = each->components_[index].get();
      // Awake depends only on the object being active: a disabled component in a visible object
      // still gets it, but waits for OnEnable. Flags are set before the calls so that a callback
      // which triggers another refresh does not repeat them.
      if (active && !component->awoken_) {
        component->awoken_ = true;
        component->Awake();
      }
      // Asked again after Awake, which may have hidden its own object; in that case OnEnable must
      // not follow.
      const bool shouldBeEnabled = each->activeInHierarchy() && component->enabled_;
      if (shouldBeEnabled && !component->enabledCalled_) {
        component->enabledCalled_ = true;
        component->OnEnable();
      } else if (!shouldBeEnabled && component->enabledCalled_) {
        component->enabledCalled_ = false;
        component->OnDisable();
      }
    }
  }
}

// Scenes ----------------------------------------------------------------------------------

void Runtime::LoadScene(const std::string& name) {
  pendingScene_ = name;
  pendingSceneText_.reset();
}

// During a frame, true means only that the request was queued; whether the scene can be loaded
// shows later.
bool Runtime::LoadSceneNow(const std::string& name) {
  if (inFrame_) {
    LoadScene(name);
    return true;
  }
  std::optional<std::string> text = resources_.LoadText(AssetKind::Scene, name);
  if (!text) return false;
  return Install(name, *text);
}

bool Runtime::LoadSceneFromText(const std::string& name, const std::string& text) {
  if (inFrame_) {
    // Tearing the scene down under the running frame would pull objects from under it.
    pendingScene_ = name;
    pendingSceneText_ = text;
    return true;
  }
  return Install(name, text);
}

// Must run with inFrame_ false, or LoadSceneNow would queue the request again instead of loading.
// The request is cleared before installing, so a scene asked for by an Awake of the new scene is
// kept for the next frame.
void Runtime::ApplyPendingScene() {
  if (!pendingScene_) return;
  const std::string name = std::move(*pendingScene_);
  std::optional<std::string> text = std::move(pendingSceneText_);
  pendingScene_.reset();
  pendingSceneText_.reset();
  if (text) {
    Install(name, *text);
  } else {
    LoadSceneNow(name);
  }
}

// Everything that can fail in the scene's text happens before the old scene is touched, so a
// LoadError leaves the current one running.
bool Runtime::Install(const std::string& name, const std::string& text) {
  SceneContent content;
  try {
    content = ParseScene(*this, name, text);
  } catch (const LoadError& error) {
    log::Line("Runtime: no se pudo cargar la escena: ", error.what());
    return false;
  }
  // Null when no controller is registered under the scene's name, which is not an error: the scene
  // then runs without one.
  std::unique_ptr<Component> controller = ControllerRegistry::Create(name);
  Component* controllerComponent = controller.get();
  if (controller) {
    GameObject* host = nullptr;
    for (const auto& root : content.roots) {
      root->VisitSubtree(true, [&](const GameObject& object) {
        if (object.name() == content.controllerObject) host = const_cast<GameObject*>(&object);
        return host == nullptr;
      });
      if (host != nullptr) break;
    }
    // With no object of that name, one is made at the front, so it is activated before the other
    // top-level objects. Attaching here runs no callbacks yet, since the host is not under a root.
    if (host == nullptr) {
      content.roots.insert(content.roots.begin(),
                           std::make_unique<GameObject>(*this, content.controllerObject));
      host = content.roots.front().get();
    }
    host->Attach(std::move(controller));
  }

  // The old scene ends here, with its routines, delayed calls and tweens.
  tweens_.KillSceneTweens();
  TearDown(*sceneRoot_);
  sceneRoot_->children_.clear();
  toDestroy_.clear();
  eventSystem_.reset();
  // The new scene does not inherit a leftover part of a fixed step.
  fixedAccumulator_ = 0;

  sceneName_ = name;
  ++sceneLoads_;
  controller_ = controllerComponent;
  if (content.eventSystem) eventSystem_ = std::make_unique<EventSystem>(*this);
  // All top-level objects are placed before the first one is activated, so an Awake can find any
  // object of the scene whatever the order. References guard against an Awake that destroys a
  // later one.
  std::vector<GameObject*> placed;
  for (auto& root : content.roots) {
    placed.push_back(root.get());
    GameObject& owner = root->persistent_ ? *persistentRoot_ : *sceneRoot_;
    owner.Adopt(std::move(root));
  }
  std::vector<ObjectRef> references(placed.begin(), placed.end());
  for (const ObjectRef& reference : references) {
    if (GameObject* root = reference.Get()) RefreshActivation(*root);
  }
  return true;
}

// Frame -----------------------------------------------------------------------------------

void Runtime::ForEachComponent(const std::function<void(Component&)>& call, bool activeOnly) {
  std::vector<Component*> components;
  VisitAll(!activeOnly, [&](const GameObject& object) {
    for (const auto& component : object.components_) {
      if (!activeOnly || component->enabled_) components.push_back(component.get());
    }
    return true;
  });
  for (Component* component : components) {
    if (component->owner_->destroyed_) continue;
    if (activeOnly && !component->IsActiveAndEnabled()) continue;
    call(*component);
  }
}

// The flag goes up before Start runs. A component that appears after this step stays unstarted, so
// FixedUpdate and Update pass over it until the next frame.
void Runtime::RunStarts() {
  ForEachComponent(
      [](Component& component) {
        if (component.started_) return;
        component.started_ = true;
        component.Start();
      },
      true);
}

// Ids only grow and are not reused, so an old id cannot remove somebody else's hook; removing an
// unknown id does nothing.
int Runtime::AddFrameHook(std::function<void()> hook) {
  const int id = nextFrameHook_++;
  frameHooks_.emplace_back(id, std::move(hook));
  return id;
}

void Runtime::RemoveFrameHook(int id) {
  std::erase_if(frameHooks_, [id](const auto& entry) { return entry.first == id; });
}

void Runtime::Frame(double deltaSeconds) {
  ApplyPendingScene();
  // Set only after the pending scene is in. From here to the end of the frame, scene loads and
  // destructions are queued.
  inFrame_ = true;
  // A negative duration counts as 0, so game time never runs backwards.
  deltaSeconds = std::max(0.0, deltaSeconds);
  time_.time += deltaSeconds;
  time_.deltaTime = static_cast<float>(deltaSeconds);
  ++time_.frameCount;

  if (!frameHooks_.empty()) {
    // Runs from a list of ids and looks each up again, because a hook may add or remove entries. A
    // removed hook is skipped, and one added now first runs next frame.
    std::vector<int> ids;
    for (const auto& [id, hook] : frameHooks_) ids.push_back(id);
    for (int id : ids) {
      auto it = std::find_if(frameHooks_.begin(), frameHooks_.end(),
                             [id](const auto& entry) { return entry.first == id; });
      if (it == frameHooks_.end()) continue;
      std::function<void()> hook = it->second;  // the hook may remove itself
      hook();
    }
  }

  // Routines and delayed calls first: what the rest of the frame starts or schedules waits
  // for the next frame, so a wait of 0 always ends after the frame that asked for it.
  std::vector<ObjectRef> withRunners;
  VisitAll(true, [&](const GameObject& object) {
    if (object.runner_) withRunners.emplace_back(&object);
    return true;
  });
  for (const ObjectRef& reference : withRunners) {
    GameObject* object = reference.Get();
    // A routine that ran earlier in this loop may have destroyed this object, so its state is
    // checked again before the tick.
    if (object != nullptr && !object->destroyed_ && object->runner_) {
      object->runner_->Tick(deltaSeconds);
    }
  }

  RunStarts();

  fixedAccumulator_ += deltaSeconds;
  const double fixedStep = time_.fixedDeltaTime;
  // With steps of 0.02, a frame of 0.05 runs two steps and keeps about 0.01; another frame of 0.05
  // makes that 0.06 and runs three. A step of zero or less would never use up the accumulator, so
  // it runs none.
  while (fixedStep > 0 && fixedAccumulator_ + kFixedEpsilon >= fixedStep) {
    fixedAccumulator_ -= fixedStep;
    time_.fixedTime += fixedStep;
    time_.deltaTime = time_.fixedDeltaTime;
    ForEachComponent(
        [](Component& component) {
          if (component.started_) component.FixedUpdate();
        },
        true);
  }
  // The fixed steps changed deltaTime; the event system and Update need the frame's own duration
  // back.
  time_.deltaTime = static_cast<float>(deltaSeconds);

  if (eventSystem_) eventSystem_->Process();

  ForEachComponent(
      [](Component& component) {
        if (component.started_) component.Update();
      },
      true);

  // Destroyed objects go after the tweens, the last step that moves objects, and input is closed
  // last so that every step above sees the same frame's input.
  tweens_.Tick(static_cast<float>(deltaSeconds));
  FlushDestroyed();
  input_.EndFrame();
  inFrame_ = false;
}

// Only a change is reported, and only to active, enabled components. Frame itself does not read
// this flag.
void Runtime::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  ForEachComponent([paused](Component& component) { component.OnApplicationPause(paused); }, true);
}

// Only raises a flag for the program to read. The components are told first, so quitRequested() is
// still false inside their callbacks.
void Runtime::Quit() {
  if (quitRequested_) return;
  ForEachComponent([](Component& component) { component.OnApplicationQuit(); }, true);
  quitRequested_ = true;
}

// Drawing ---------------------------------------------------------------------------------

namespace {
// Corners 0 and 2 are opposite, so their mean is the centre; 0 to 3 is the width and 0 to 1 the
// height. Corners (0,0), (0,2), (4,2), (4,0) give centre (2,1) and size 4 by 2. Measuring along
// the edges keeps the size right when the object is rotated, with the angle passed separately.
void RectOf(const GameObject& object, DrawItem& item) {
  Vec2 corners[4];
  object.WorldCorners(corners);
  item.center = (corners[0] + corners[2]) * 0.5f;
  const Vec2 across = corners[3] - corners[0];
  const Vec2 up = corners[1] - corners[0];
  item.size = {std::sqrt(across.x * across.x + across.y * across.y),
               std::sqrt(up.x * up.x + up.y * up.y)};
  item.rotation = object.WorldTransform().RotationDegrees();
}
}  // namespace

// Items come out in hierarchy order, so later ones lie over earlier ones. Disabled components,
// fully transparent ones and empty texts add nothing.
DrawList Runtime::BuildDrawList() const {
  DrawList list;
  std::vector<const Dropdown*> expanded;
  VisitAll(false, [&](const GameObject& object) {
    for (const auto& component : object.components_) {
      if (!component->enabled_) continue;
      if (const auto* picture = dynamic_cast<const Picture*>(component.get())) {
        if (picture->color.a <= 0) continue;
        DrawItem item;
        item.kind = picture->sprite.empty() ? DrawItem::Kind::Rect : DrawItem::Kind::Sprite;
        RectOf(object, item);
        item.color = picture->color;
        item.sprite = picture->sprite;
        item.preserveAspect = picture->preserveAspect;
        list.push_back(std::move(item));
      } else if (const auto* text = dynamic_cast<const Text*>(component.get())) {
        if (text->color.a <= 0 || text->text.empty()) continue;
        DrawItem item;
        item.kind = DrawItem::Kind::Text;
        RectOf(object, item);
        item.color = text->color;
        item.text = text->text;
        // The world scale is folded into the font size: 40 in an object scaled by 0.5 is drawn at
        // 20.
        item.fontSize = text->fontSize * object.WorldTransform().ScaleY();
        item.bold = text->bold;
        item.richText = text->richText;
        item.horizontal = text->horizontal;
        item.vertical = text->vertical;
        list.push_back(std::move(item));
      } else if (const auto* dropdown = dynamic_cast<const Dropdown*>(component.get())) {
        if (dropdown->expanded) expanded.push_back(dropdown);
      }
    }
    return true;
  });
  // Open lists lie over everything.
  for (const Dropdown* dropdown : expanded) {
    for (int index = 0; index < static_cast<int>(dropdown->options.size()); ++index) {
      DrawItem row;
      dropdown->RowRect(index, row.center, row.size);
      row.color = index == dropdown->value ? Color{0.85f, 0.9f, 1, 1} : Color{1, 1, 1, 1};
      list.push_back(row);
      // The label copies the row to share its place and size, and is added after it so that it
      // shows on top.
      DrawItem label = row;
      label.kind = DrawItem::Kind::Text;
      label.color = {0.1f, 0.1f, 0.1f, 1};
      label.text = dropdown->options[index];
      label.fontSize = dropdown->rowHeight * 0.5f;
      list.push_back(std::move(label));
    }
  }
  return list;
}

// The name is recorded even when there is no audio output; the volume is not recorded.
void Runtime::PlayOneShot(const std::string& clip, float volume) {
  if (playedSounds_.size() >= kKeptSounds) playedSounds_.erase(playedSounds_.begin());
  playedSounds_.push_back(clip);
  if (audio_ != nullptr) audio_->PlayOneShot(clip, volume);
}

// Platform services -----------------------------------------------------------------------

Settings& Runtime::settings() {
  if (!settings_) {
    CreatePrivateFolder(dataFolder_);
    settings_ = std::make_unique<Settings>(dataFolder_ / "settings.db");
  }
  return *settings_;
}

CredentialStore& Runtime::credentials() {
  if (!credentials_) credentials_ = std::make_unique<CredentialStore>(dataFolder_);
  return *credentials_;
}

// Asked for once and then kept; an empty result is not remembered, so the next call asks again.
const std::string& Runtime::deviceIdentifier() {
  if (deviceId_.empty()) deviceId_ = DeviceIdentifier(dataFolder_);
  return deviceId_;
}

int Runtime::processorCount() const {
  return ProcessorCount();
}

// A replacement opener takes over completely, and its result is what the caller gets.
bool Runtime::OpenURL(const std::string& url) const {
  if (urlOpener_) return urlOpener_(url);
  return OpenWebAddress(url);
}

// The switch belongs to the log and not to this object, so runtimes in the same process share it.
void Runtime::SetLogEnabled(bool enabled) {
  log::SetEnabled(enabled);
}

bool Runtime::logEnabled() const {
  return log::Enabled();
}

}  // namespace truco::runtime
