// The headless twin: the runtime driven by a manual clock and scripted input, for tests and
// for the app's --headless mode. Nothing here needs a window or an audio device.
//
//   Headless headless(options);
//   headless.runtime().LoadSceneNow("Demo");
//   headless.Advance(0.35);              // frames of frameSeconds until 0.35 s have passed
//   headless.Click("Boton_Jugar");       // press and release at the button's centre
#pragma once

#include <string>

#include "runtime/Runtime.h"

namespace truco::runtime {

class Headless {
 public:
  explicit Headless(RuntimeOptions options = {}, double frameSeconds = 1.0 / 60.0);

  Runtime& runtime() { return runtime_; }
  double frameSeconds() const { return frameSeconds_; }
  void SetFrameSeconds(double seconds) { frameSeconds_ = seconds; }

  // One frame of exactly `seconds` (default: the frame length).
  void Step(double seconds);
  void Step() { Step(frameSeconds_); }
  // Frames of the frame length until `seconds` have passed; the last one is shortened so the
  // total is exact. Returns the number of frames run.
  int Advance(double seconds);

  // Scripted pointer input; each call runs one frame with the event in it.
  void PressAt(Vec2 point);
  bool PressAt(const std::string& objectName);  // false when there is no such active object
  void DragTo(Vec2 point, int frames = 1);      // moves in equal steps, one frame each
  void Release();
  void Release(Vec2 point);
  // Two press-release pairs, one frame apart.
  bool DoubleTap(const std::string& objectName);
  // Press and release at the centre of a control; true when a button's click reached it, or
  // another control took the press (a cover or any control in front takes the press like it
  // would on a screen).
  bool Click(const std::string& controlName);
  void PressKey(Key key);
  void Type(const std::string& utf8);

  // The screen centre of an active object, if there is one by that name or path.
  std::optional<Vec2> CenterOf(const std::string& objectName) const;

 private:
  Runtime runtime_;
  double frameSeconds_;
};

}  // namespace truco::runtime
