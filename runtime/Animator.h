// Animators: a controller asset (JSON under assets/animators/) with boolean flags, triggers
// and clips. Setting a trigger plays the first transition for it whose flag conditions hold;
// a clip is a set of tweens (position, local position, scale, alpha) on the animator's object
// or on named children, and may set flags when it ends. A trigger that no transition accepts
// stays set until one does or it is reset.
//
// Asset format:
//   { "bools": { "Open": false },
//     "clips": { "Show": { "tracks": [ { "target": "Panel", "property": "scale",
//                                         "from": [0,0,0], "to": [1,1,1], "duration": 0.4,
//                                         "delay": 0, "ease": "OutElastic" } ],
//                          "setBools": { "Open": true } } },
//     "transitions": [ { "trigger": "Show", "clip": "Show", "when": { "Open": false } } ] }
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Object.h"
#include "runtime/Tween.h"

namespace truco::runtime {

struct AnimatorClip {
  enum class Property { Position, LocalPosition, Scale, Alpha };
  struct Track {
    std::string target;  // child path; empty: the animator's object
    Property property = Property::Scale;
    std::optional<Vec3> from;  // alpha uses x
    Vec3 to;
    float duration = 0;
    float delay = 0;
    Ease ease = Ease::Linear;
  };
  std::vector<Track> tracks;
  std::map<std::string, bool> setBools;
};

struct AnimatorController {
  std::string name;
  std::map<std::string, bool> bools;  // initial values
  std::map<std::string, AnimatorClip> clips;
  struct Transition {
    std::string trigger;
    std::string clip;
    std::map<std::string, bool> when;
  };
  std::vector<Transition> transitions;
};

// Parses a controller asset; throws LoadError with the asset's name on a malformed one.
std::shared_ptr<const AnimatorController> ParseAnimatorController(const std::string& name,
                                                                  const std::string& text);

class Animator : public ComponentOf<Animator> {
 public:
  static constexpr std::string_view kTypeName = "Animator";
  std::string_view TypeName() const override { return kTypeName; }

  void Load(const nlohmann::json& fields, LoadContext& context) override;
  void SetController(std::shared_ptr<const AnimatorController> controller);

  void SetTrigger(const std::string& name);
  void ResetTrigger(const std::string& name);
  void SetBool(const std::string& name, bool value);
  bool GetBool(const std::string& name) const;
  // The clip now playing, empty when none.
  const std::string& currentClip() const { return currentClip_; }
  bool IsPlaying() const { return clipTween_.IsPlaying(); }
  const Sequence& clipTween() const { return clipTween_; }

  void Update() override;  // takes pending triggers
  void OnDestroy() override { clipTween_.Kill(false); }

 private:
  void Play(const std::string& clipName);
  std::shared_ptr<const AnimatorController> controller_;
  std::map<std::string, bool> bools_;
  std::vector<std::string> pendingTriggers_;
  std::string currentClip_;
  Sequence clipTween_;
};

}  // namespace truco::runtime
