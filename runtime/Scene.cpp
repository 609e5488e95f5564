/*
 * Turns a scene's JSON text into object trees and keeps the tables of factories that make
 * components and scene controllers by name. ParseScene builds the trees recursively, and
 * components that refer to other objects can leave the names with the LoadContext, since the
 * target may not be built yet. Once all trees exist, ResolveAll finds the targets and hands them
 * over. Problems are thrown as LoadError naming the scene file and, where known, the object. The
 * trees returned are not yet in the running scene, so none of their components has been woken.
 */
#include "runtime/Scene.h"

#include <map>

#include "runtime/Runtime.h"
#include "runtime/SceneFormat.h"

namespace truco::runtime {

namespace {
// The table is created on first use, so registrations made while the program's globals are being
// set up work in whatever order those run.
std::map<std::string, ComponentFactory>& ComponentFactories() {
  static std::map<std::string, ComponentFactory> factories;
  return factories;
}
std::map<std::string, ComponentFactory>& ControllerFactories() {
  static std::map<std::string, ComponentFactory> factories;
  return factories;
}

// Searches the roots in order and all levels below them, hidden objects included. When several
// objects share a name, the first one met wins.
GameObject* FindByNameIn(const std::vector<GameObject*>& roots, const std::string& name) {
  GameObject* found = nullptr;
  for (GameObject* root : roots) {
    root->VisitSubtree(true, [&](const GameObject& object) {
      if (object.name() == name) found = const_cast<GameObject*>(&object);
      return found == nullptr;
    });
    if (found != nullptr) break;
  }
  return found;
}

GameObject* FindByPathIn(const std::vector<GameObject*>& roots, const std::string& path) {
  const size_t slash = path.find('/');
  // Without a slash, substr takes the whole string, and the match is then a root itself.
  const std::string first = path.substr(0, slash);
  for (GameObject* root : roots) {
    if (root->name() != first) continue;
    if (slash == std::string::npos) return root;
    if (GameObject* found = root->FindChild(path.substr(slash + 1))) return found;
  }
  return nullptr;
}

}  // namespace

// Builds objects from their scene-file descriptions (a friend of GameObject).
class SceneLoader {
 public:
  static std::unique_ptr<GameObject> BuildObject(Runtime& runtime,
                                                 const nlohmann::json& objectFields,
                                                 LoadContext& context,
                                                 const std::string& parentPath);
  // Gives ParseScene a way to set a private mark that this class may reach as a friend.
  static void SetPersistent(GameObject& object, bool persistent) {
    object.persistent_ = persistent;
  }
};

// Builds one object with its components, then its children by calling itself. The path grows on
// the way down: a child "Carta" under "Mesa" becomes "Mesa/Carta".
std::unique_ptr<GameObject> SceneLoader::BuildObject(Runtime& runtime,
                                                     const nlohmann::json& objectFields,
                                                     LoadContext& context,
                                                     const std::string& parentPath) {
  if (!objectFields.is_object()) context.Fail("cada objeto debe ser un objeto JSON");
  std::string name;
  format::Read(objectFields, "name", name, context);
  if (name.empty()) context.Fail("un objeto sin \"name\"");
  const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
  // Failures from here on name this object. It is set only once the name is known, so a missing
  // name is reported under the path set before.
  context.SetObjectPath(path);

  auto object = std::make_unique<GameObject>(runtime, name);
  std::string tag;
  format::Read(objectFields, "tag", tag, context);
  object->SetTag(tag);
  bool active = true;
  format::Read(objectFields, "active", active, context);
  object->SetActive(active);
  format::Read(objectFields, "position", object->localPosition, context);
  format::Read(objectFields, "rotation", object->localRotation, context);
  // A single number scales all three axes alike: 2 becomes {2, 2, 2}. Anything else is read as a
  // vector.
  if (auto scale = objectFields.find("scale"); scale != objectFields.end() && scale->is_number()) {
    const float uniform = scale->get<float>();
    object->localScale = {uniform, uniform, uniform};
  } else {
    format::Read(objectFields, "scale", object->localScale, context);
  }
  format::Read(objectFields, "size", object->size, context);
  format::Read(objectFields, "anchorMin", object->anchorMin, context);
  format::Read(objectFields, "anchorMax", object->anchorMax, context);
  // A single "anchor" sets both corners to the same point and, being read last, overrides
  // "anchorMin" and "anchorMax".
  if (auto anchor = objectFields.find("anchor"); anchor != objectFields.end()) {
    format::Read(objectFields, "anchor", object->anchorMin, context);
    object->anchorMax = object->anchorMin;
  }
  format::Read(objectFields, "pivot", object->pivot, context);

  if (auto components = objectFields.find("components"); components != objectFields.end()) {
    if (!components->is_array()) context.Fail("\"components\" debe ser una lista");
    for (const auto& fields : *components) {
      std::string type;
      // An entry that is not a JSON object leaves the type empty and fails with the same message
      // as a missing type.
      if (fields.is_object()) format::Read(fields, "type", type, context);
      if (type.empty()) context.Fail("un componente sin \"type\"");
      std::unique_ptr<Component> component = ComponentRegistry::Create(type);
      if (!component) context.Fail("tipo de componente desconocido \"" + type + "\"");
      // Attached before loading, so the component already has its owner when it reads its fields.
      Component& attached = object->Attach(std::move(component));
      // Set before each Load, so that its failures, and the references it queues, carry this
      // object's path.
      context.SetObjectPath(path);
      attached.Load(fields, context);
    }
  }
  if (auto children = objectFields.find("children"); children != objectFields.end()) {
    if (!children->is_array()) context.Fail("\"children\" debe ser una lista");
    for (const auto& child : *children) {
      std::unique_ptr<GameObject> built = BuildObject(runtime, child, context, path);
      // Linked by hand in file order, which is also the order in which objects are visited and
      // drawn.
      object->children_.push_back(std::move(built));
      object->children_.back()->parent_ = object.get();
    }
  }
  return object;
}

// Always throws, and callers count on it: the code after a failed check goes on as if the check
// had passed. A message reads like: scenes/menu.json, objeto "A/B": reason.
void LoadContext::Fail(const std::string& what) const {
  std::string message = "scenes/" + file_ + ".json";
  if (!objectPath_.empty()) message += ", objeto \"" + objectPath_ + "\"";
  throw LoadError(message + ": " + what);
}

// An empty name means no target: assign is never called. Otherwise the current path is stored too,
// since it will have moved on by the time the name is resolved.
void LoadContext::Reference(const std::string& reference, std::function<void(GameObject&)> assign) {
  if (reference.empty()) return;
  pending_.push_back({reference, objectPath_, std::move(assign)});
}

void LoadContext::ResolveAll(const std::vector<GameObject*>& roots) {
  std::vector<Pending> pending = std::move(pending_);
  pending_.clear();
  for (Pending& entry : pending) {
    // A slash selects a path from the top level; a plain name matches at any depth.
    GameObject* target = entry.reference.find('/') != std::string::npos
                             ? FindByPathIn(roots, entry.reference)
                             : FindByNameIn(roots, entry.reference);
    if (target == nullptr) {
      // Brings back the path of the object that made the reference, so the message names it and
      // not the last one built.
      objectPath_ = entry.objectPath;
      Fail("no existe el objeto \"" + entry.reference + "\"");
    }
    entry.assign(*target);
  }
}

// Registering a name again replaces its factory.
void ComponentRegistry::Register(const std::string& typeName, ComponentFactory factory) {
  ComponentFactories()[typeName] = std::move(factory);
}

// Null for an unknown name. BuildObject turns that into a failure, while a scene without a
// controller is accepted.
std::unique_ptr<Component> ComponentRegistry::Create(const std::string& typeName) {
  auto found = ComponentFactories().find(typeName);
  return found == ComponentFactories().end() ? nullptr : found->second();
}

bool ComponentRegistry::Has(const std::string& typeName) {
  return ComponentFactories().count(typeName) != 0;
}

void ControllerRegistry::Register(const std::string& sceneName, ComponentFactory factory) {
  ControllerFactories()[sceneName] = std::move(factory);
}

std::unique_ptr<Component> ControllerRegistry::Create(const std::string& sceneName) {
  auto found = ControllerFactories().find(sceneName);
  return found == ControllerFactories().end() ? nullptr : found->second();
}

SceneContent ParseScene(Runtime& runtime, const std::string& sceneName, const std::string& text) {
  LoadContext context(runtime, sceneName);
  // The last argument turns parse exceptions off; bad text gives a discarded value instead, which
  // is reported through Fail like other errors.
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    context.Fail("no es un documento JSON válido");
  }
  SceneContent content;
  format::Read(document, "controllerObject", content.controllerObject, context);
  format::Read(document, "eventSystem", content.eventSystem, context);
  auto objects = document.find("objects");
  if (objects == document.end() || !objects->is_array()) context.Fail("falta la lista \"objects\"");
  for (const auto& objectFields : *objects) {
    content.roots.push_back(SceneLoader::BuildObject(runtime, objectFields, context, ""));
    // Read for top-level objects only, because whole top-level trees are what survive a scene
    // load.
    bool persistent = false;
    format::Read(objectFields, "persistent", persistent, context);
    SceneLoader::SetPersistent(*content.roots.back(), persistent);
  }
  std::vector<GameObject*> roots;
  for (const auto& root : content.roots) roots.push_back(root.get());
  // Must come after the loop, since an object may refer to one listed later in the file.
  context.ResolveAll(roots);
  return content;
}

}  // namespace truco::runtime
