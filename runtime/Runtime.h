// The runtime: the running scene, the frame loop, time, input, tweens and the services of the
// platform. One per program (tests make their own).
//
// A frame (Frame(dt)):
//   1. a scene load asked for during the last frame is applied (old scene torn down: routines,
//      delayed calls and tweens end with it; objects marked persistent stay);
//   2. the routines and delayed calls of every object (their runners' clocks move by dt); what
//      the steps below start or schedule waits for the next frame;
//   3. Start of every component that is active and has not started yet;
//   4. as many fixed steps as the accumulated time allows (FixedUpdate, fixedDeltaTime each);
//   5. the event system routes the pointer (presses, clicks, selection);
//   6. Update of every active component, in hierarchy order;
//   7. tweens; then objects destroyed during the frame go away.
// Runners tick for every object, shown or hidden: hiding an object does not stop its routines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/DrawList.h"
#include "runtime/Input.h"
#include "runtime/Object.h"
#include "runtime/Resources.h"
#include "runtime/Tween.h"

namespace truco::runtime {

class Settings;
class CredentialStore;

struct Time {
  double time = 0;      // game seconds since the runtime started
  float deltaTime = 0;  // this frame's duration (fixedDeltaTime inside a fixed step)
  float fixedDeltaTime = 0.02f;
  double fixedTime = 0;
  uint64_t frameCount = 0;
};

struct RuntimeOptions {
  std::filesystem::path assets = Resources::DefaultRoot();
  std::filesystem::path dataFolder;  // empty: the platform's default
  Vec2 screenSize{1080, 1920};       // the logical screen
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Scenes ---------------------------------------------------------------------------------
  // Asks for a scene; it is loaded between this frame and the next.
  void LoadScene(const std::string& name);
  // Loads a scene now (start-up and tests; asked for during a frame, it waits for the frame's
  // end like LoadScene). False, with a diagnostic line naming the file and the object, when the
  // scene cannot be loaded; the current scene then stays.
  bool LoadSceneNow(const std::string& name);
  // Loads a scene from text, as if it were the file of `name` (asked for during a frame, it is
  // applied between frames like LoadScene).
  bool LoadSceneFromText(const std::string& name, const std::string& text);
  const std::string& sceneName() const { return sceneName_; }
  bool HasPendingSceneLoad() const { return pendingScene_.has_value(); }
  // The scene asked for and not loaded yet, empty when none.
  std::string pendingSceneName() const { return pendingScene_.value_or(std::string()); }
  uint64_t sceneLoadCount() const { return sceneLoads_; }
  Component* controller() const { return controller_; }

  // Objects --------------------------------------------------------------------------------
  // Active objects only, the scene's first, in scene order, then surviving ones.
  GameObject* FindWithTag(const std::string& tag) const;
  std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag) const;
  // By name (first in scene order, active or not) or by path "A/B/C" from the top level.
  GameObject* Find(const std::string& nameOrPath) const;
  GameObject& CreateObject(const std::string& name, GameObject* parent = nullptr);
  // A copy of `original` and everything under it (components included; references inside
  // the copied subtree point into the copy), placed last under `parent` (nullptr: top level).
  GameObject& Instantiate(const GameObject& original, GameObject* parent);
  // The object and its subtree go away at the end of the frame.
  void Destroy(GameObject& object);
  // Keeps a top-level object across scene loads.
  void DontDestroyOnLoad(GameObject& object);
  GameObject* FindById(GameObject::Id id) const;
  // Scene top level, then the surviving objects' top level.
  std::vector<GameObject*> Roots() const;
  // Depth first over everything, in draw order.
  void VisitAll(bool includeInactive, const std::function<bool(const GameObject&)>& visit) const;

  // Frame ----------------------------------------------------------------------------------
  void Frame(double deltaSeconds);
  // Work run at the start of every frame, after a pending scene load and before the routines
  // (the realtime client's deliveries). A scene asked for by a hook loads before the next
  // frame. The id given back removes it; a hook may remove itself or another while it runs.
  int AddFrameHook(std::function<void()> hook);
  void RemoveFrameHook(int id);
  void SetPaused(bool paused);
  bool paused() const { return paused_; }
  void Quit();
  bool quitRequested() const { return quitRequested_; }

  Time& time() { return time_; }
  const Time& time() const { return time_; }
  Input& input() { return input_; }
  const Input& input() const { return input_; }
  EventSystem* eventSystem() { return eventSystem_.get(); }
  Tweens& tweens() { return tweens_; }
  Resources& resources() { return resources_; }
  const Resources& resources() const { return resources_; }

  Vec2 screenSize() const { return screenSize_; }
  void SetScreenSize(Vec2 size);

  // The frame as pictures and texts.
  DrawList BuildDrawList() const;

  // Sound: one-shots go to the audio output when there is one; the last ones are kept for
  // tests either way.
  void SetAudioOut(AudioOut* audio) { audio_ = audio; }
  void PlayOneShot(const std::string& clip, float volume);
  const std::vector<std::string>& playedSounds() const { return playedSounds_; }

  // Platform services ----------------------------------------------------------------------
  const std::filesystem::path& dataFolder() const { return dataFolder_; }
  Settings& settings();
  CredentialStore& credentials();
  const std::string& deviceIdentifier();
  int processorCount() const;
  bool OpenURL(const std::string& url) const;
  // Replaces the system browser (tests record the addresses instead); empty: the browser.
  void SetUrlOpener(std::function<bool(const std::string&)> opener) {
    urlOpener_ = std::move(opener);
  }
  // The log's switch (the engine's diagnostic log).
  void SetLogEnabled(bool enabled);
  bool logEnabled() const;

  // Internal: object registry for ObjectRef.
  void Register(GameObject& object);
  void Unregister(const GameObject& object);
  GameObject::Id NextObjectId() { return nextObjectId_++; }
  GameObject& sceneRoot() { return *sceneRoot_; }
  GameObject& persistentRoot() { return *persistentRoot_; }
  // Runs Awake/OnEnable of what has become active under `object` (or OnDisable of what has
  // stopped being active).
  void RefreshActivation(GameObject& object);

 private:
  void ApplyPendingScene();
  bool IsLive(const GameObject& object) const;
  void RunStarts();
  bool Install(const std::string& name, const std::string& text);
  void TearDown(GameObject& object);
  void FlushDestroyed();
  void ForEachComponent(const std::function<void(Component&)>& call, bool activeOnly);

  RuntimeOptions options_;
  Resources resources_;
  std::filesystem::path dataFolder_;
  Vec2 screenSize_;
  Time time_;
  double fixedAccumulator_ = 0;
  Input input_;
  Tweens tweens_;
  std::unique_ptr<EventSystem> eventSystem_;
  std::unordered_map<GameObject::Id, GameObject*> objects_;
  GameObject::Id nextObjectId_ = 1;
  std::unique_ptr<GameObject> sceneRoot_;
  std::unique_ptr<GameObject> persistentRoot_;
  std::string sceneName_;
  std::optional<std::string> pendingScene_;
  std::optional<std::string> pendingSceneText_;
  uint64_t sceneLoads_ = 0;
  Component* controller_ = nullptr;
  std::vector<ObjectRef> toDestroy_;
  std::vector<std::pair<int, std::function<void()>>> frameHooks_;
  int nextFrameHook_ = 1;
  bool inFrame_ = false;
  bool paused_ = false;
  bool quitRequested_ = false;
  AudioOut* audio_ = nullptr;
  std::vector<std::string> playedSounds_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<CredentialStore> credentials_;
  std::string deviceId_;
  std::function<bool(const std::string&)> urlOpener_;
};

}  // namespace truco::runtime
