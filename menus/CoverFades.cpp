/*
 * Runs alpha fades as coroutines that advance once per frame. Two private routines do the plain
 * fades up and down, and the public functions prepare the graphic and hand it to them; leaving a
 * screen has its own loop because it may wait first and ends by loading a scene. Each routine
 * holds a reference to its object and checks it after every suspension, before touching the
 * graphic again.
 */
#include "menus/CoverFades.h"

#include <algorithm>

#include "runtime/Runtime.h"

namespace truco::menus {

using runtime::Graphic;
using runtime::ObjectRef;

namespace {
// Alpha closer than this to its end counts as there: frame times are single-precision floats.
constexpr double kAlphaEpsilon = 1e-5;

Routine FadeUp(float t, Graphic& graphic, ObjectRef owner) {
  runtime::Runtime& runtime = graphic.runtime();
  const double start = graphic.alpha();
  double elapsed = 0;
  // Progress starts from the current alpha at 1/t per second: from 0.25 with t = 2, it ends after
  // 1.5 seconds. With t of 0 or less the loop is skipped, so the division inside never sees a
  // zero.
  while (start + (t > 0 ? elapsed / t : 1.0) < 1 - kAlphaEpsilon) {
    co_await NextFrame{};
    // The object may have been destroyed while suspended, which would leave `graphic` dangling.
    if (!owner) co_return;
    elapsed += runtime.time().deltaTime;
    graphic.SetAlpha(static_cast<float>(std::min(1.0, start + elapsed / t)));
  }
  graphic.SetAlpha(1);
}

Routine FadeDownAndHide(float t, Graphic& graphic, ObjectRef owner) {
  runtime::Runtime& runtime = graphic.runtime();
  const double start = graphic.alpha();
  double elapsed = 0;
  while (start - (t > 0 ? elapsed / t : 1.0) > kAlphaEpsilon) {
    co_await NextFrame{};
    if (!owner) co_return;
    elapsed += runtime.time().deltaTime;
    graphic.SetAlpha(static_cast<float>(std::max(0.0, start - elapsed / t)));
  }
  // The loop can stop just short of the end, so the exact value is set here.
  graphic.SetAlpha(0);
  graphic.gameObject().SetActive(false);
}
}  // namespace

Routine FadeInExitImage(float t, runtime::Picture& cover, std::string nextScene,
                        CoverAndLeaveOptions options) {
  ObjectRef owner(&cover.gameObject());
  runtime::Runtime& runtime = cover.runtime();
  cover.gameObject().SetActive(true);
  if (!options.keepCurrentAlpha) cover.SetAlpha(0);
  if (options.waitBefore > 0) {
    co_await WaitSeconds{options.waitBefore};
    if (!owner) co_return;
  }
  // Read after the wait, so the fade continues from whatever alpha the cover has by then.
  const double start = cover.alpha();
  double elapsed = 0;
  while (start + (t > 0 ? elapsed / t : 1.0) < 1 - kAlphaEpsilon) {
    co_await NextFrame{};
    if (!owner) co_return;
    elapsed += runtime.time().deltaTime;
    cover.SetAlpha(static_cast<float>(std::min(1.0, start + elapsed / t)));
  }
  cover.SetAlpha(1);
  if (options.load) {
    options.load(nextScene);
  } else {
    runtime.LoadScene(nextScene);
  }
}

Routine FadeOutExitImage(float t, runtime::Picture& cover) {
  // This is a plain function, not a coroutine: the cover is shown opaque at the call itself, and
  // the fade then starts from 1.
  cover.gameObject().SetActive(true);
  cover.SetAlpha(1);
  return FadeDownAndHide(t, cover, &cover.gameObject());
}

Routine FadeInImage(float t, runtime::Picture& picture) {
  picture.SetAlpha(0);
  picture.gameObject().SetActive(true);
  return FadeUp(t, picture, &picture.gameObject());
}

Routine FadeInText(float t, runtime::Text& text) {
  text.SetAlpha(0);
  text.gameObject().SetActive(true);
  return FadeUp(t, text, &text.gameObject());
}

Routine FadeOutText(float t, runtime::Text& text) {
  return FadeDownAndHide(t, text, &text.gameObject());
}

runtime::Picture* FindCover(runtime::Runtime& runtime) {
  runtime::GameObject* finish = runtime.FindWithTag("Finish");
  return finish == nullptr ? nullptr : finish->GetComponentInChildren<runtime::Picture>(true);
}

}  // namespace truco::menus
