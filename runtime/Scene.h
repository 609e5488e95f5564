// Scene files and the registries that turn them into objects.
//
// A scene is a JSON file under assets/scenes/<name>.json:
//   { "objects": [ { "name": "Canvas", "tag": "", "active": true, "persistent": false,
//                    "position": [0,0,0], "rotation": [0,0,0], "scale": [1,1,1],
//                    "size": [1080,1920], "anchorMin": [0,0], "anchorMax": [1,1],
//                    "pivot": [0.5,0.5],
//                    "components": [ { "type": "Picture", "sprite": "fondo" } ],
//                    "children": [ ... ] } ],
//     "controllerObject": "GameManager",   // where the scene's controller goes
//     "eventSystem": true }
// Component types are registered by name; a controller class is registered by the name of
// the scene it runs. An unknown type, a field of the wrong type or a reference to a missing
// object fails the load with the file and the object in the message.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Object.h"

namespace truco::runtime {

class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a component's Load sees besides its fields: where it is (for messages) and a way to
// refer to other objects of the scene by name or path, resolved once the scene is built.
class LoadContext {
 public:
  LoadContext(Runtime& runtime, std::string file) : runtime_(runtime), file_(std::move(file)) {}
  Runtime& runtime() const { return runtime_; }
  const std::string& file() const { return file_; }
  const std::string& objectPath() const { return objectPath_; }
  void SetObjectPath(std::string path) { objectPath_ = std::move(path); }
  [[noreturn]] void Fail(const std::string& what) const;

  // `assign` is called with the object named `reference` (a name, or a path "A/B" from the
  // top of the scene); an empty reference is left unassigned.
  void Reference(const std::string& reference, std::function<void(GameObject&)> assign);
  void ResolveAll(const std::vector<GameObject*>& roots);

 private:
  struct Pending {
    std::string reference;
    std::string objectPath;
    std::function<void(GameObject&)> assign;
  };
  Runtime& runtime_;
  std::string file_;
  std::string objectPath_;
  std::vector<Pending> pending_;
};

using ComponentFactory = std::function<std::unique_ptr<Component>()>;

class ComponentRegistry {
 public:
  static void Register(const std::string& typeName, ComponentFactory factory);
  template <class T>
  static void Register() {
    Register(std::string(T::kTypeName), [] { return std::make_unique<T>(); });
  }
  static std::unique_ptr<Component> Create(const std::string& typeName);
  static bool Has(const std::string& typeName);
};

// One controller class per scene, made with the scene.
class ControllerRegistry {
 public:
  static void Register(const std::string& sceneName, ComponentFactory factory);
  template <class T>
  static void Register(const std::string& sceneName) {
    Register(sceneName, [] { return std::make_unique<T>(); });
  }
  static std::unique_ptr<Component> Create(const std::string& sceneName);
};

// The objects of a parsed scene, not yet part of the running tree.
struct SceneContent {
  std::vector<std::unique_ptr<GameObject>> roots;
  std::string controllerObject = "Controller";
  bool eventSystem = true;
};

// Builds the objects of a scene file. Throws LoadError.
SceneContent ParseScene(Runtime& runtime, const std::string& sceneName, const std::string& text);

}  // namespace truco::runtime
