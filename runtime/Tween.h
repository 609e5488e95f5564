// Tweens: values of scene objects animated over a duration with an easing.
//
//   auto move = runtime.tweens().Move(card, target, 0.3f).SetEase(Ease::OutExpo);
//   Sequence seq = runtime.tweens().NewSequence();
//   seq.Append(tweens.Scale(card, 3.5f, 0.1f)).Join(tweens.Alpha(picture, 0, 0.1f));
//   co_await seq.WaitForCompletion();
//
// A tween starts on the next tick after it is made and takes its start value then (a tween put
// into a sequence takes it when the sequence reaches it); set its easing, delay and callback
// before putting it into a sequence. A tween whose target object goes away ends silently,
// without its completion callback, and so does a sequence holding it; a scene change ends the
// tweens of the old scene. Completion callbacks run after the final value is applied.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Routine.h"
#include "runtime/Math.h"
#include "runtime/Object.h"

namespace truco::runtime {

class Graphic;
class Tweens;

enum class Ease { Linear, OutExpo, OutElastic };
// The easing curve at t in [0, 1]; 0 maps to 0 and 1 to 1 exactly.
float Evaluate(Ease ease, float t);

class Tween {
 public:
  Tween() = default;
  Tween& SetEase(Ease ease);
  Tween& SetDelay(float seconds);
  Tween& OnComplete(std::function<void()> callback);
  bool IsPlaying() const;
  bool Valid() const { return owner_ != nullptr && id_ != 0; }
  // Ends the tween now; with complete, it jumps to its end values and runs its callback.
  void Kill(bool complete = false);
  // An awaitable for routines: resumes in the first frame in which the tween is not playing.
  WaitUntil WaitForCompletion() const;
  uint64_t id() const { return id_; }

 protected:
  friend class Tweens;
  Tween(Tweens* owner, uint64_t id) : owner_(owner), id_(id) {}
  Tweens* owner_ = nullptr;
  uint64_t id_ = 0;
};

class Sequence : public Tween {
 public:
  Sequence() = default;
  // After everything appended so far.
  Sequence& Append(const Tween& tween);
  // At the same time as the last appended tween.
  Sequence& Join(const Tween& tween);
  Sequence& AppendInterval(float seconds);
  Sequence& AppendCallback(std::function<void()> callback);

 private:
  friend class Tweens;
  using Tween::Tween;
};

class Tweens {
 public:
  Tweens();
  ~Tweens();
  Tweens(const Tweens&) = delete;
  Tweens& operator=(const Tweens&) = delete;

  Tween Move(GameObject& target, Vec3 worldPosition, float duration);
  Tween LocalMove(GameObject& target, Vec3 localPosition, float duration);
  Tween LocalMoveX(GameObject& target, float x, float duration);
  Tween LocalMoveY(GameObject& target, float y, float duration);
  Tween LocalMoveZ(GameObject& target, float z, float duration);
  Tween Scale(GameObject& target, float uniformScale, float duration);
  Tween Scale(GameObject& target, Vec3 scale, float duration);
  Tween LocalRotate(GameObject& target, Vec3 eulerDegrees, float duration);
  Tween Alpha(Graphic& target, float alpha, float duration);
  Sequence NewSequence();

  void Tick(float deltaSeconds);
  bool IsPlaying(uint64_t id) const;
  // Ends every tween that does not belong to a surviving object (scene change).
  void KillSceneTweens();
  void KillAll();
  // Ends the tweens animating this object.
  void KillTweensOf(const GameObject& target);
  size_t PlayingCount() const;

  struct Node;

 private:
  friend class Tween;
  friend class Sequence;
  Node* FindTopLevel(uint64_t id) const;
  std::unique_ptr<Node> TakeTopLevel(uint64_t id);
  Tween Add(std::unique_ptr<Node> node);

  uint64_t nextId_ = 1;
  std::vector<std::unique_ptr<Node>> playing_;
};

}  // namespace truco::runtime
