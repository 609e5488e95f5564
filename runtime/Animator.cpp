/*
 * Plays tween clips on a game object in answer to named triggers, following a table read from
 * JSON. Parsing validates that table and yields a read-only controller, while each Animator keeps
 * its own flags and pending triggers. SetTrigger queues a name and runs Update, which looks for a
 * transition whose flag conditions hold and passes its clip to Play. When the clip's sequence
 * completes, it writes the clip's flags, which in turn decide the transitions open to later
 * triggers.
 */
#include "runtime/Animator.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "runtime/Components.h"
#include "runtime/Runtime.h"
#include "runtime/SceneFormat.h"

namespace truco::runtime {

namespace {
// Throws, so callers need no return after it; the attribute tells the compiler that control stops
// here.
[[noreturn]] void Malformed(const std::string& name, const std::string& what) {
  throw LoadError("animators/" + name + ".json: " + what);
}

std::map<std::string, bool> ReadBools(const nlohmann::json& value, const std::string& name,
                                      const char* key) {
  std::map<std::string, bool> result;
  // An absent key arrives as null and means no flags, which for "when" is a transition without
  // conditions.
  if (value.is_null()) return result;
  if (!value.is_object()) Malformed(name, std::string("\"") + key + "\" debe ser un objeto");
  for (const auto& [flag, setting] : value.items()) {
    if (!setting.is_boolean()) Malformed(name, "la bandera \"" + flag + "\" debe ser true o false");
    result[flag] = setting.get<bool>();
  }
  return result;
}

// A single number fills all three components, so 0.5 becomes (0.5, 0.5, 0.5). That suits uniform
// scales, and alpha tracks, which use x alone. With [3, 4] only x and y are assigned.
Vec3 ReadVector(const nlohmann::json& value, const std::string& name) {
  if (value.is_number()) {
    const float uniform = value.get<float>();
    return {uniform, uniform, uniform};
  }
  if (!value.is_array() || value.size() < 2 || value.size() > 3) {
    Malformed(name, "un valor debe ser un número o [x, y(, z)]");
  }
  Vec3 result;
  float* slots[3] = {&result.x, &result.y, &result.z};
  for (size_t index = 0; index < value.size(); ++index) {
    if (!value[index].is_number()) Malformed(name, "un valor debe ser numérico");
    *slots[index] = value[index].get<float>();
  }
  return result;
}
}  // namespace

// The result is const so that it can be shared between Animators. Clips are read before
// transitions because each transition is checked against the finished clip map.
std::shared_ptr<const AnimatorController> ParseAnimatorController(const std::string& name,
                                                                  const std::string& text) {
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) Malformed(name, "JSON inválido");
  auto controller = std::make_shared<AnimatorController>();
  controller->name = name;
  controller->bools = ReadBools(document.value("bools", nlohmann::json()), name, "bools");
  const nlohmann::json clips = document.value("clips", nlohmann::json::object());
  if (!clips.is_object()) Malformed(name, "\"clips\" debe ser un objeto");
  for (const auto& [clipName, clipFields] : clips.items()) {
    AnimatorClip clip;
    const nlohmann::json tracks = clipFields.value("tracks", nlohmann::json::array());
    if (!tracks.is_array()) Malformed(name, "\"tracks\" de " + clipName + " debe ser una lista");
    for (const auto& trackSpec : tracks) {
      AnimatorClip::Track track;
      track.target = trackSpec.value("target", std::string());
      const std::string property = trackSpec.value("property", std::string());
      if (property == "position") {
        track.property = AnimatorClip::Property::Position;
      } else if (property == "localPosition") {
        track.property = AnimatorClip::Property::LocalPosition;
      } else if (property == "scale") {
        track.property = AnimatorClip::Property::Scale;
      } else if (property == "alpha") {
        track.property = AnimatorClip::Property::Alpha;
      } else {
        Malformed(name, "propiedad desconocida \"" + property + "\" en " + clipName);
      }
      if (!trackSpec.contains("to")) Malformed(name, "una pista de " + clipName + " sin \"to\"");
      track.to = ReadVector(trackSpec["to"], name);
      // Without "from" the optional stays empty, and Play starts the track from the target's
      // current value.
      if (trackSpec.contains("from")) track.from = ReadVector(trackSpec["from"], name);
      track.duration = trackSpec.value("duration", 0.0f);
      track.delay = trackSpec.value("delay", 0.0f);
      const std::string ease = trackSpec.value("ease", std::string("Linear"));
      if (ease == "Linear") {
        track.ease = Ease::Linear;
      } else if (ease == "OutExpo") {
        track.ease = Ease::OutExpo;
      } else if (ease == "OutElastic") {
        track.ease = Ease::OutElastic;
      } else {
        Malformed(name, "curva desconocida \"" + ease + "\"");
      }
      clip.tracks.push_back(std::move(track));
    }
    clip.setBools = ReadBools(clipFields.value("setBools", nlohmann::json()), name, "setBools");
    controller->clips[clipName] = std::move(clip);
  }
  const nlohmann::json transitions = document.value("transitions", nlohmann::json::array());
  if (!transitions.is_array()) Malformed(name, "\"transitions\" debe ser una lista");
  for (const auto& transitionFields : transitions) {
    AnimatorController::Transition transition;
    transition.trigger = transitionFields.value("trigger", std::string());
    transition.clip = transitionFields.value("clip", std::string());
    // Rejecting unknown clips at load time is what lets Play look the name up with at() without
    // handling a missing entry.
    if (controller->clips.count(transition.clip) == 0) {
      Malformed(name,
                "la transición de \"" + transition.trigger + "\" nombra un clip que no existe");
    }
    transition.when = ReadBools(transitionFields.value("when", nlohmann::json()), name, "when");
    controller->transitions.push_back(std::move(transition));
  }
  return controller;
}

void Animator::Load(const nlohmann::json& fields, LoadContext& context) {
  std::string controllerName;
  format::Read(fields, "controller", controllerName, context);
  if (controllerName.empty()) context.Fail("un Animator sin \"controller\"");
  std::optional<std::string> text =
      context.runtime().resources().LoadText(AssetKind::Animator, controllerName);
  // The code below counts on Fail not returning, since *text is read without another test.
  if (!text) context.Fail("no existe el controlador de animación \"" + controllerName + "\"");
  try {
    SetController(ParseAnimatorController(controllerName, *text));
  } catch (const LoadError& error) {
    context.Fail(error.what());
  }
}

void Animator::SetController(std::shared_ptr<const AnimatorController> controller) {
  controller_ = std::move(controller);
  // The flags are copied because the controller is read-only and may be shared. Values set earlier
  // with SetBool are discarded.
  bools_ = controller_ ? controller_->bools : std::map<std::string, bool>{};
}

// Does not run Update, so a pending trigger that this flag unblocks waits for the next Update or
// SetTrigger.
void Animator::SetBool(const std::string& name, bool value) {
  bools_[name] = value;
}

// An unknown flag reads as false, so a condition of false also holds for a flag nobody has set.
bool Animator::GetBool(const std::string& name) const {
  auto found = bools_.find(name);
  return found != bools_.end() && found->second;
}

// A name already waiting is not queued twice. The direct Update call lets the transition start
// within this call instead of at a later update.
void Animator::SetTrigger(const std::string& name) {
  if (std::find(pendingTriggers_.begin(), pendingTriggers_.end(), name) == pendingTriggers_.end()) {
    pendingTriggers_.push_back(name);
  }
  Update();
}

void Animator::ResetTrigger(const std::string& name) {
  std::erase(pendingTriggers_, name);
}

void Animator::Update() {
  // Triggers are kept, not dropped, while the object is inactive or has no controller.
  if (!controller_ || !IsActiveAndEnabled()) return;
  for (auto trigger = pendingTriggers_.begin(); trigger != pendingTriggers_.end();) {
    const AnimatorController::Transition* taken = nullptr;
    // The first matching transition in file order wins, so one with narrower conditions must stand
    // before a general one for the same trigger. An empty "when" holds at once.
    for (const auto& transition : controller_->transitions) {
      if (transition.trigger != *trigger) continue;
      const bool holds =
          std::all_of(transition.when.begin(), transition.when.end(),
                      [&](const auto& flag) { return GetBool(flag.first) == flag.second; });
      if (holds) {
        taken = &transition;
        break;
      }
    }
    // An unmatched trigger stays queued and is tried again on later updates until it fires or
    // ResetTrigger removes it.
    if (taken == nullptr) {
      ++trigger;
      continue;
    }
    const std::string clip = taken->clip;
    // The trigger is consumed before its clip plays. If two fire in one pass, the second is still
    // judged by the old flags, and its Play kills the first clip's sequence.
    trigger = pendingTriggers_.erase(trigger);
    Play(clip);
  }
}

void Animator::Play(const std::string& clipName) {
  const AnimatorClip& clip = controller_->clips.at(clipName);
  clipTween_.Kill(false);
  Tweens& tweens = runtime().tweens();
  Sequence sequence = tweens.NewSequence();
  bool first = true;
  for (const AnimatorClip::Track& track : clip.tracks) {
    GameObject* target =
        track.target.empty() ? &gameObject() : gameObject().FindChild(track.target);
    if (target == nullptr) {
      log::Line("Runtime: el clip ", clipName, " nombra \"", track.target, "\", que no existe");
      // A missing child costs only its own track; the rest of the clip still plays.
      continue;
    }
    Tween tween;
    switch (track.property) {
      case AnimatorClip::Property::Position:
        // Starting values are applied here, at once, so a delayed track already shows its "from"
        // value while the delay runs.
        if (track.from) target->SetPosition(*track.from);
        tween = tweens.Move(*target, track.to, track.duration);
        break;
      case AnimatorClip::Property::LocalPosition:
        if (track.from) target->localPosition = *track.from;
        tween = tweens.LocalMove(*target, track.to, track.duration);
        break;
      case AnimatorClip::Property::Scale:
        if (track.from) target->localScale = *track.from;
        tween = tweens.Scale(*target, track.to, track.duration);
        break;
      case AnimatorClip::Property::Alpha: {
        auto* graphic = target->GetComponent<Graphic>();
        // Leaves the switch and moves on to the next track, since there is nothing to fade.
        if (graphic == nullptr) continue;
        if (track.from) graphic->SetAlpha(track.from->x);
        tween = tweens.Alpha(*graphic, track.to.x, track.duration);
        break;
      }
    }
    tween.SetEase(track.ease).SetDelay(track.delay);
    // Join runs a tween alongside the one appended, so the tracks play together. The flag marks
    // the first usable track, which need not be the first listed because some may have been
    // skipped.
    if (first) {
      sequence.Append(tween);
      first = false;
    } else {
      sequence.Join(tween);
    }
  }
  // Copied so that the callback does not depend on the clip, which may be gone if SetController
  // replaces the controller before the sequence ends.
  const std::map<std::string, bool> setBools = clip.setBools;
  currentClip_ = clipName;
  sequence.OnComplete([this, setBools] {
    for (const auto& [flag, value] : setBools) bools_[flag] = value;
    currentClip_.clear();
  });
  // Kept so that the next Play can stop this sequence before starting its own.
  clipTween_ = sequence;
}

}  // namespace truco::runtime
