/*
 * Animates scene objects by keeping a list of heap-allocated nodes that Tick steps forward by
 * frame time. Handles carry just an owner pointer and an id, so each operation looks its node up
 * again and does nothing once that node is gone. Putting a tween into a sequence moves its node
 * out of the playing list into the sequence's children, and from then on the parent alone drives
 * its time. A node is advanced to an absolute time since its own start, so one long step can
 * finish several children in order. Start values are read from the target when a node first
 * becomes active, not when it is created.
 */
#include "runtime/Tween.h"

#include <algorithm>
#include <cmath>

#include "runtime/Components.h"

namespace truco::runtime {

namespace {
// Tolerance for time comparisons: elapsed time is a sum of float frame steps and may land a hair
// short of an exact end.
constexpr float kEndEpsilon = 1e-6f;
constexpr float kPi = 3.14159265358979f;
}  // namespace

float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::OutExpo:
      // The formula alone ends at 1 - 2^-10, about 0.999, so t = 1 is answered separately. The
      // rise is steep: t = 0.1 already gives 0.5.
      return t >= 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Ease::OutElastic: {
      if (t <= 0) return 0;
      if (t >= 1) return 1;
      constexpr float c4 = 2 * kPi / 3;
      // A decaying sine around 1 with a period of 0.3 in t. It first reaches 1 at t = 0.075 and
      // overshoots to about 1.35 at t = 0.15. At t = 1 it would still be about 1.0005, which is
      // why both ends return early above.
      return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
    }
  }
  return t;
}

// One struct serves all four kinds, and `kind` decides which fields count: target, from and to for
// a property, children and length for a sequence, duration for an interval, onComplete alone for a
// callback.
struct Tweens::Node {
  enum class Kind { Property, Sequence, Interval, Callback };
  enum class Property { Move, LocalMove, LocalX, LocalY, LocalZ, Scale, LocalRotate, Alpha };

  uint64_t id = 0;
  Kind kind = Kind::Property;
  Property property = Property::Move;
  ObjectRef target;
  // Not owned. It is used only after `target`, the graphic's game object, has resolved to a live
  // object.
  Graphic* graphic = nullptr;
  Vec3 from, to;
  // Set once `from` holds the target's value, so later steps interpolate from that fixed start and
  // not from the value just written.
  bool captured = false;
  float duration = 0;
  float delay = 0;
  Ease ease = Ease::Linear;
  std::function<void()> onComplete;
  // Sequences: children with their start times.
  std::vector<std::pair<float, std::unique_ptr<Node>>> children;
  // Start time of the most recently appended child; Join places its tween here.
  float lastStart = 0;
  // Latest end among the children, measured without this node's own delay.
  float length = 0;
  // Counted for top-level nodes only; a child's time is derived from its parent's.
  float elapsed = 0;
  // Marks a finished child so its sequence skips it. Top-level nodes are removed from the list
  // instead.
  bool done = false;
  bool lost = false;  // its target went away: it ends without its callback

  // Time the node occupies in a parent, delay included: a 0.3 s move delayed by 0.2 s takes 0.5 s.
  float Total() const { return delay + (kind == Kind::Sequence ? length : duration); }

  // The single-axis properties read the whole local position; Write later picks out the one axis
  // it needs.
  Vec3 Read(GameObject& object) const {
    switch (property) {
      case Property::Move:
        return object.position();
      case Property::LocalMove:
      case Property::LocalX:
      case Property::LocalY:
      case Property::LocalZ:
        return object.localPosition;
      case Property::Scale:
        return object.localScale;
      case Property::LocalRotate:
        return object.localRotation;
      case Property::Alpha:
        return {graphic->alpha(), 0, 0};
    }
    return {};
  }

  // A single-axis write leaves the other two axes alone, so LocalX and LocalY tweens can run on
  // one object together. Going from (1, 5, 0) to x = 3, the halfway value is (2, 2.5, 0), but only
  // x = 2 is stored.
  void Write(GameObject& object, Vec3 value) const {
    switch (property) {
      case Property::Move:
        object.SetPosition(value);
        break;
      case Property::LocalMove:
        object.localPosition = value;
        break;
      case Property::LocalX:
        object.localPosition.x = value.x;
        break;
      case Property::LocalY:
        object.localPosition.y = value.y;
        break;
      case Property::LocalZ:
        object.localPosition.z = value.z;
        break;
      case Property::Scale:
        object.localScale = value;
        break;
      case Property::LocalRotate:
        object.localRotation = value;
        break;
      case Property::Alpha:
        graphic->SetAlpha(value.x);
        break;
    }
  }

  // Brings the node to `time` from its own start. True when it has finished.
  bool Advance(float time) {
    const float local = time - delay;
    switch (kind) {
      case Kind::Interval:
        return local >= duration - kEndEpsilon;
      case Kind::Callback:
        // Due as soon as its start is reached, with the same tolerance the sequence uses to start
        // children. The parent then runs onComplete, which holds the callback itself.
        return local >= -kEndEpsilon;
      case Kind::Property: {
        // Nothing is read or written during the delay, so the start value is the one the target
        // has when the delay runs out.
        if (local < 0) return false;
        GameObject* object = target.Get();
        if (object == nullptr) {
          lost = true;
          return true;
        }
        if (!captured) {
          from = Read(*object);
          captured = true;
        }
        // The zero-duration test also keeps the division below from dividing by zero. A finished
        // step uses exactly 1 in place of the curve, so stopping within the tolerance does not
        // leave the value short.
        const bool finished = duration <= 0 || local >= duration - kEndEpsilon;
        const float eased = finished ? 1.0f : Evaluate(ease, local / duration);
        Write(*object, from + (to - from) * eased);
        return finished;
      }
      case Kind::Sequence: {
        if (local < 0) return false;
        bool all = true;
        for (auto& [start, child] : children) {
          if (child->done) continue;
          if (local + kEndEpsilon < start) {
            all = false;
            continue;
          }
          // The child gets time relative to its own slot and subtracts its own delay itself. With
          // local = 0.5 and start = 0.4 it is advanced to 0.1.
          if (child->Advance(local - start)) {
            child->done = true;
            if (child->lost) {
              // A target went away: the whole sequence ends, silently.
              lost = true;
              return true;
            }
            if (child->onComplete) child->onComplete();
          } else {
            all = false;
          }
        }
        // Waiting for `length` as well as the children keeps the end tied to the timeline. A
        // sequence with no children and no delay is finished on its first step.
        return all && local >= length - kEndEpsilon;
      }
    }
    return true;
  }

  // Searches nested sequences too, so the handle of a tween that was put into a sequence can still
  // be asked whether it plays.
  Node* Find(uint64_t wanted) {
    if (id == wanted) return this;
    for (auto& entry : children) {
      if (Node* found = entry.second->Find(wanted)) return found;
    }
    return nullptr;
  }

  // A sequence survives only if each property or sequence child does, finished ones included. One
  // holding nothing but intervals and callbacks has no surviving object to belong to and returns
  // false.
  bool Survives() const {
    if (kind == Kind::Property) {
      const GameObject* object = target.Get();
      return object != nullptr && object->survivesSceneLoad();
    }
    bool any = false;
    for (const auto& entry : children) {
      if (entry.second->kind == Kind::Property || entry.second->kind == Kind::Sequence) {
        if (!entry.second->Survives()) return false;
        any = true;
      }
    }
    return any;
  }
};

// Tween handles ---------------------------------------------------------------------------

Tween& Tween::SetEase(Ease ease) {
  // Only top-level nodes are found, so the setters have no effect once the tween is inside a
  // sequence.
  if (Tweens::Node* node = owner_ ? owner_->FindTopLevel(id_) : nullptr) node->ease = ease;
  return *this;
}

Tween& Tween::SetDelay(float seconds) {
  if (Tweens::Node* node = owner_ ? owner_->FindTopLevel(id_) : nullptr) {
    // The delay has to be set before Append or Join, because they read Total() to lay out the
    // timeline.
    node->delay = std::max(0.0f, seconds);
  }
  return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
  if (Tweens::Node* node = owner_ ? owner_->FindTopLevel(id_) : nullptr) {
    node->onComplete = std::move(callback);
  }
  return *this;
}

bool Tween::IsPlaying() const {
  return owner_ != nullptr && owner_->IsPlaying(id_);
}

void Tween::Kill(bool complete) {
  if (owner_ == nullptr) return;
  // Taking the node out first means its callback already sees the tween as not playing.
  std::unique_ptr<Tweens::Node> node = owner_->TakeTopLevel(id_);
  if (node && complete) {
    // One second past the total lies beyond the end of each child, so a single call applies the
    // final values and runs the children's callbacks in order.
    node->Advance(node->Total() + 1);
    if (node->onComplete && !node->lost) node->onComplete();
  }
}

WaitUntil Tween::WaitForCompletion() const {
  // Captures the owner and id rather than the handle, which may be a temporary. The owner must
  // outlive the wait; an empty handle is complete at once.
  Tweens* owner = owner_;
  const uint64_t id = id_;
  return WaitUntil{[owner, id] { return owner == nullptr || !owner->IsPlaying(id); }};
}

Sequence& Sequence::Append(const Tween& tween) {
  Tweens::Node* sequence = owner_ ? owner_->FindTopLevel(id_) : nullptr;
  // Taking the node out of the playing list stops Tick from advancing it on its own. A tween that
  // has ended or already sits in a sequence is not found, and the timeline stays unchanged.
  std::unique_ptr<Tweens::Node> child = owner_ ? owner_->TakeTopLevel(tween.id()) : nullptr;
  if (sequence == nullptr || child == nullptr) return *this;
  const float start = sequence->length;
  sequence->lastStart = start;
  // Appending 0.1 s and then 0.3 s puts the second child at 0.1 and makes the length 0.4.
  sequence->length = start + child->Total();
  sequence->children.emplace_back(start, std::move(child));
  return *this;
}

Sequence& Sequence::Join(const Tween& tween) {
  Tweens::Node* sequence = owner_ ? owner_->FindTopLevel(id_) : nullptr;
  std::unique_ptr<Tweens::Node> child = owner_ ? owner_->TakeTopLevel(tween.id()) : nullptr;
  if (sequence == nullptr || child == nullptr) return *this;
  const float start = sequence->lastStart;
  // A joined tween lengthens the sequence only if it outlasts it: with the last start at 0.1 and
  // length 0.4, joining 0.5 s gives 0.6, while joining 0.2 s leaves 0.4.
  sequence->length = std::max(sequence->length, start + child->Total());
  sequence->children.emplace_back(start, std::move(child));
  return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
  Tweens::Node* sequence = owner_ ? owner_->FindTopLevel(id_) : nullptr;
  if (sequence == nullptr) return *this;
  auto interval = std::make_unique<Tweens::Node>();
  interval->id = owner_->nextId_++;
  interval->kind = Tweens::Node::Kind::Interval;
  interval->duration = std::max(0.0f, seconds);
  const float start = sequence->length;
  // A Join after an interval therefore starts together with the interval, not after it.
  sequence->lastStart = start;
  sequence->length = start + interval->duration;
  sequence->children.emplace_back(start, std::move(interval));
  return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> callback) {
  Tweens::Node* sequence = owner_ ? owner_->FindTopLevel(id_) : nullptr;
  if (sequence == nullptr) return *this;
  auto call = std::make_unique<Tweens::Node>();
  call->id = owner_->nextId_++;
  call->kind = Tweens::Node::Kind::Callback;
  call->onComplete = std::move(callback);
  // A callback takes no time, so `length` stays as it is and whatever is appended next starts at
  // the same moment.
  sequence->lastStart = sequence->length;
  sequence->children.emplace_back(sequence->length, std::move(call));
  return *this;
}

// Tweens ----------------------------------------------------------------------------------

Tweens::Tweens() = default;
Tweens::~Tweens() = default;

Tween Tweens::Add(std::unique_ptr<Node> node) {
  // Ids start at 1 and are not reused, so 0 can stand for an empty handle.
  node->id = nextId_++;
  const uint64_t id = node->id;
  playing_.push_back(std::move(node));
  return Tween(this, id);
}

namespace {
// The node has no id and does not play until Add registers it. A negative duration becomes 0,
// which finishes on the first active step.
std::unique_ptr<Tweens::Node> PropertyNode(GameObject& target, Tweens::Node::Property property,
                                           Vec3 to, float duration) {
  auto node = std::make_unique<Tweens::Node>();
  node->property = property;
  node->target = &target;
  node->to = to;
  node->duration = std::max(0.0f, duration);
  return node;
}
}  // namespace

Tween Tweens::Move(GameObject& target, Vec3 worldPosition, float duration) {
  return Add(PropertyNode(target, Node::Property::Move, worldPosition, duration));
}
Tween Tweens::LocalMove(GameObject& target, Vec3 localPosition, float duration) {
  return Add(PropertyNode(target, Node::Property::LocalMove, localPosition, duration));
}
Tween Tweens::LocalMoveX(GameObject& target, float x, float duration) {
  return Add(PropertyNode(target, Node::Property::LocalX, {x, 0, 0}, duration));
}
Tween Tweens::LocalMoveY(GameObject& target, float y, float duration) {
  return Add(PropertyNode(target, Node::Property::LocalY, {0, y, 0}, duration));
}
Tween Tweens::LocalMoveZ(GameObject& target, float z, float duration) {
  return Add(PropertyNode(target, Node::Property::LocalZ, {0, 0, z}, duration));
}
Tween Tweens::Scale(GameObject& target, float uniformScale, float duration) {
  return Scale(target, Vec3{uniformScale, uniformScale, uniformScale}, duration);
}
Tween Tweens::Scale(GameObject& target, Vec3 scale, float duration) {
  return Add(PropertyNode(target, Node::Property::Scale, scale, duration));
}
Tween Tweens::LocalRotate(GameObject& target, Vec3 eulerDegrees, float duration) {
  return Add(PropertyNode(target, Node::Property::LocalRotate, eulerDegrees, duration));
}
Tween Tweens::Alpha(Graphic& target, float alpha, float duration) {
  auto node = PropertyNode(target.gameObject(), Node::Property::Alpha, {alpha, 0, 0}, duration);
  node->graphic = &target;
  return Add(std::move(node));
}

Sequence Tweens::NewSequence() {
  auto node = std::make_unique<Node>();
  node->kind = Node::Kind::Sequence;
  node->id = nextId_++;
  const uint64_t id = node->id;
  // The sequence plays from the next tick on. It should be filled before then, since an empty one
  // finishes there and later appends no longer find it.
  playing_.push_back(std::move(node));
  return Sequence(this, id);
}

// The returned pointer stays valid when the vector grows, because the nodes are heap-allocated,
// but not after the node is taken or erased.
Tweens::Node* Tweens::FindTopLevel(uint64_t id) const {
  for (const auto& node : playing_) {
    if (node->id == id) return node.get();
  }
  return nullptr;
}

std::unique_ptr<Tweens::Node> Tweens::TakeTopLevel(uint64_t id) {
  auto found = std::find_if(playing_.begin(), playing_.end(),
                            [id](const auto& node) { return node->id == id; });
  if (found == playing_.end()) return nullptr;
  std::unique_ptr<Node> node = std::move(*found);
  playing_.erase(found);
  return node;
}

bool Tweens::IsPlaying(uint64_t id) const {
  if (id == 0) return false;
  for (const auto& node : playing_) {
    // A finished child reports false even while the sequence around it is still running.
    if (Node* found = node->Find(id)) return !found->done;
  }
  return false;
}

void Tweens::Tick(float deltaSeconds) {
  // Works from a copy of the ids because completion callbacks may add or kill tweens and so change
  // the list. Tweens added during this tick are first advanced in the next one.
  std::vector<uint64_t> ids;
  ids.reserve(playing_.size());
  for (const auto& node : playing_) ids.push_back(node->id);
  for (uint64_t id : ids) {
    Node* node = FindTopLevel(id);
    if (node == nullptr) continue;  // killed by a callback earlier in this tick
    node->elapsed += deltaSeconds;
    if (!node->Advance(node->elapsed)) continue;
    // Removed before its callback runs, so the callback sees the tween as ended and can start a
    // new one.
    std::unique_ptr<Node> finished = TakeTopLevel(id);
    if (finished->onComplete && !finished->lost) finished->onComplete();
  }
}

void Tweens::KillSceneTweens() {
  std::erase_if(playing_, [](const auto& node) { return !node->Survives(); });
}

void Tweens::KillAll() {
  // No completion callbacks run, and the animated values stay where the last tick left them.
  playing_.clear();
}

void Tweens::KillTweensOf(const GameObject& target) {
  std::erase_if(playing_, [&](const auto& node) {
    return node->kind == Node::Kind::Property && node->target.Get() == &target;
  });
}

size_t Tweens::PlayingCount() const {
  // A sequence counts as one, however many children it holds.
  return playing_.size();
}

}  // namespace truco::runtime
