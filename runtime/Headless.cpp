/*
 * Drives the runtime without a window: scripted events go into its Input, and a frame is then run
 * so that the event system and the components see them. Names are resolved to screen points
 * through CenterOf, so a named press goes through normal hit testing and whatever lies in front
 * receives it. A pointer gesture spans several frames, and objects may change or vanish between
 * its press and its release.
 */
#include "runtime/Headless.h"

#include <cmath>

namespace truco::runtime {

Headless::Headless(RuntimeOptions options, double frameSeconds)
    : runtime_(std::move(options)), frameSeconds_(frameSeconds) {}

void Headless::Step(double seconds) {
  runtime_.Frame(seconds);
}

int Headless::Advance(double seconds) {
  int frames = 0;
  double left = seconds;
  // A remainder below a microsecond is rounding, not a frame.
  while (left > 1e-9) {
    // With frames of 1/60 s, 0.04 s gives two full steps and one of about 0.0067 s, so 3 is
    // returned. The frame length must be above zero, or left would not shrink.
    const double step = left < frameSeconds_ + 1e-9 ? left : frameSeconds_;
    Step(step);
    left -= step;
    ++frames;
  }
  return frames;
}

std::optional<Vec2> Headless::CenterOf(const std::string& objectName) const {
  const GameObject* object = runtime_.Find(objectName);
  if (object == nullptr || !object->activeInHierarchy()) return std::nullopt;
  Vec2 corners[4];
  object->WorldCorners(corners);
  // The midpoint of opposite corners is the centre even for a rotated object: (10, 20) and (30,
  // 60) give (20, 40).
  return (corners[0] + corners[2]) * 0.5f;
}

void Headless::PressAt(Vec2 point) {
  runtime_.input().PointerPressed(point);
  Step();
}

bool Headless::PressAt(const std::string& objectName) {
  std::optional<Vec2> center = CenterOf(objectName);
  if (!center) return false;
  PressAt(*center);
  return true;
}

void Headless::DragTo(Vec2 point, int frames) {
  frames = std::max(1, frames);
  const Vec2 from = runtime_.input().pointerPosition();
  for (int frame = 1; frame <= frames; ++frame) {
    // Positions are computed from the fixed start, so steps do not accumulate error: x from 0 to
    // 100 in 4 frames gives 25, 50, 75, 100.
    const float share = static_cast<float>(frame) / static_cast<float>(frames);
    runtime_.input().PointerMoved(from + (point - from) * share);
    Step();
  }
}

void Headless::Release() {
  Release(runtime_.input().pointerPosition());
}

void Headless::Release(Vec2 point) {
  runtime_.input().PointerReleased(point);
  Step();
}

// The centre is taken once, so both taps land on the same point even if the first one moves the
// object.
bool Headless::DoubleTap(const std::string& objectName) {
  std::optional<Vec2> center = CenterOf(objectName);
  if (!center) return false;
  PressAt(*center);
  Release(*center);
  PressAt(*center);
  Release(*center);
  return true;
}

bool Headless::Click(const std::string& controlName) {
  GameObject* object = runtime_.Find(controlName);
  std::optional<Vec2> center = CenterOf(controlName);
  if (object == nullptr || !center) return false;
  const ObjectRef reference(object);
  auto* button = object->GetComponent<Button>();
  bool clicked = false;
  size_t probe = 0;
  if (button != nullptr) {
    // The probe listener refers to a local variable, so it must be gone from the button before
    // this method returns.
    button->listeners.push_back([&clicked] { clicked = true; });
    probe = button->listeners.size() - 1;
  }
  PressAt(*center);
  // Other controls: the press reached it when it became the selected control.
  const EventSystem* events = runtime_.eventSystem();
  const bool pressed = events != nullptr && reference.Get() != nullptr &&
                       events->currentSelectedGameObject() == reference.Get();
  Release(*center);
  if (button == nullptr) return pressed;
  // A scene change is applied between frames, so the button is still there unless destroyed.
  if (reference.Get() != nullptr && button->listeners.size() > probe) {
    button->listeners.erase(button->listeners.begin() + static_cast<long>(probe));
  }
  return clicked;
}

void Headless::PressKey(Key key) {
  runtime_.input().KeyPressed(key);
  Step();
}

void Headless::Type(const std::string& utf8) {
  runtime_.input().TextTyped(utf8);
  Step();
}

}  // namespace truco::runtime
