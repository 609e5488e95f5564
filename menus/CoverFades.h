// The full-screen cover and its alpha fades. Every change of screen hides behind the cover:
// a screen starts covered and uncovers itself; it leaves by fading the cover in and loading
// the next scene once the cover is opaque.
//
// Each fade is a routine that runs once per frame until done, on the runner of an object of
// the screen, so a scene change ends it. Alpha follows the frame time accumulated since the
// fade started (alpha = elapsed / t), so a fade of t seconds lands on its end in the frame in
// which the frames' durations add up to t, with no drift from summing rounded steps. Only
// alpha changes; the colour channels stay as designed.
#pragma once

#include <functional>
#include <string>

#include "engine/Routine.h"
#include "runtime/Components.h"

namespace truco::menus {

struct CoverAndLeaveOptions {
  // Keep the cover's current alpha instead of starting from transparent (the table screens,
  // the score keeper and online matchmaking).
  bool keepCurrentAlpha = false;
  // Seconds to wait after showing the cover, before fading (the trivia screen waits t).
  double waitBefore = 0;
  // How the next scene is loaded; empty: the runtime's LoadScene. Online play loads through
  // the networking service.
  std::function<void(const std::string&)> load;
};

// Cover and leave: shows the cover, fades it from transparent to opaque over t seconds, then
// loads `nextScene`.
Routine FadeInExitImage(float t, runtime::Picture& cover, std::string nextScene,
                        CoverAndLeaveOptions options = {});

// Uncover: sets the cover opaque, fades it out over t seconds, then hides it (also when the
// alpha lands exactly on 0).
Routine FadeOutExitImage(float t, runtime::Picture& cover);

// Fade in: alpha 0, shown, then up to 1 over t seconds. No scene change.
Routine FadeInImage(float t, runtime::Picture& picture);
Routine FadeInText(float t, runtime::Text& text);

// Fade out a text: from its current alpha down to 0 at 1/t per second, then hidden.
Routine FadeOutText(float t, runtime::Text& text);

// The cover of the running screen: the first picture in or under the object tagged "Finish".
runtime::Picture* FindCover(runtime::Runtime& runtime);

}  // namespace truco::menus
