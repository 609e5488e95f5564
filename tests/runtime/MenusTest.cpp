// The cover fades, SceneTransitionManager and the small interface helpers.
#include <gmock/gmock.h>

#include "RuntimeTestSupport.h"
#include "app/DemoManager.h"
#include "menus/ButtonFX.h"
#include "menus/CanvasFixer.h"
#include "menus/CoverFades.h"
#include "menus/LoadScreenCardAnimation.h"
#include "menus/SceneTransitionManager.h"
#include "menus/UINavigation.h"

namespace truco::runtime::testing {
namespace {

using ::testing::ElementsAre;

// A screen: a button under a full-screen cover tagged "Finish", and the transition manager.
constexpr const char* kScreen = R"({"objects": [
  {"name": "Sonido", "components": [{"type": "SoundSource"}]},
  {"name": "Transicion", "components": [
    {"type": "SceneTransitionManager", "audioMenu": "Sonido", "clipMenuExit": "salida"}]},
  {"name": "Volver", "size": [300, 100], "components": [
    {"type": "Picture"}, {"type": "Button", "onClick": {"object": "Transicion", "method": "ReturnToMainMenu"}}]},
  {"name": "Otro", "position": [0, 300], "size": [300, 100], "components": [
    {"type": "Picture"}, {"type": "Button"}]},
  {"name": "Fin", "tag": "Finish", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0],
   "children": [{"name": "Cubierta", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0],
                 "components": [{"type": "Picture", "color": "#102030"}]}]}]})";

// Every test starts with the kScreen scene loaded; those that need another layout load it over
// this one, so objects looked up before such a load belong to the replaced scene.
struct MenusTest : HeadlessFixture {
  void SetUp() override {
    // Registration comes before the load because kScreen names a menu component type,
    // SceneTransitionManager.
    menus::RegisterMenuComponents();
    Load("Pantalla", kScreen);
  }
  // Looks the picture up on each call, so after a Load it gives the new scene's cover. Neither
  // lookup is checked: the scene must hold a Cubierta with a Picture.
  Picture& Cover() { return *runtime.Find("Cubierta")->GetComponent<Picture>(); }
};

TEST_F(MenusTest, CoverAndLeaveLoadsInTheFrameWhereTheTimeReachesTheDuration) {
  struct Case {
    double frame;
    int framesToOpaque;
  };
  // 0.35 s: seven frames of 0.05 s, 21 of 1/60 s, and with 0.1 s frames the fourth (0.4 s).
  for (Case test : {Case{0.05, 7}, Case{1.0 / 60.0, 21}, Case{0.1, 4}}) {
    Load("Pantalla", kScreen);
    // One frame lets the manager start and hide the cover, so finding it active later proves that
    // the fade turned it on.
    headless.Step(test.frame);
    Picture& cover = Cover();
    // Counted after this case's own Load, so a real scene load during the fade would show as a
    // difference.
    const uint64_t loads = runtime.sceneLoadCount();
    bool requested = false;
    std::string requestedScene;
    menus::CoverAndLeaveOptions options;
    // Stands in for the real load and only records the request. It captures locals of the loop
    // body by reference, so the fade has to finish within the same iteration.
    options.load = [&](const std::string& scene) {
      requested = true;
      requestedScene = scene;
    };
    runtime.Find("Transicion")
        ->GetComponent<menus::SceneTransitionManager>()
        ->StartRoutine(menus::FadeInExitImage(0.35f, cover, "Menu_Main", options));
    // No frame has passed since StartRoutine: the routine runs up to its first wait at once, which
    // shows the cover and makes it transparent.
    EXPECT_TRUE(cover.gameObject().activeSelf());
    EXPECT_FLOAT_EQ(cover.alpha(), 0);
    // All frames but the last must leave the cover short of opaque. With 0.1 s frames the third
    // gives 0.3 / 0.35, about 0.86.
    for (int frame = 1; frame < test.framesToOpaque; ++frame) {
      headless.Step(test.frame);
      EXPECT_FALSE(requested) << "frame " << frame << " of " << test.frame;
      EXPECT_LT(cover.alpha(), 1);
    }
    headless.Step(test.frame);
    EXPECT_TRUE(requested) << test.frame;
    EXPECT_EQ(requestedScene, "Menu_Main");
    // The alpha is held at 1 even when the last frame overshoots: 0.4 / 0.35 would be about 1.14.
    EXPECT_FLOAT_EQ(cover.alpha(), 1);
    EXPECT_EQ(runtime.sceneLoadCount(), loads);
  }
}

TEST_F(MenusTest, CoverAndLeaveVariantsKeepAlphaOrWaitFirst) {
  headless.Step();
  Picture& cover = Cover();
  // The first frame hid the cover, so the test shows it again to imitate a fade that was already
  // halfway.
  cover.gameObject().SetActive(true);
  cover.SetAlpha(0.5f);
  bool requested = false;
  menus::CoverAndLeaveOptions keep;
  keep.keepCurrentAlpha = true;
  keep.load = [&](const std::string&) { requested = true; };
  auto* host = runtime.Find("Transicion")->GetComponent<menus::SceneTransitionManager>();
  host->StartRoutine(menus::FadeInExitImage(1.0f, cover, "X", keep));
  EXPECT_FLOAT_EQ(cover.alpha(), 0.5f);
  // The full duration still stands for a whole unit of alpha, so from 0.5 the cover reaches 0.5 +
  // 0.48 / 1.0 = 0.98 here, not yet opaque.
  headless.Advance(0.48);
  EXPECT_FALSE(requested);
  headless.Advance(0.02);  // half the way from 0.5 took half of t
  EXPECT_TRUE(requested);

  requested = false;
  menus::CoverAndLeaveOptions wait;
  wait.waitBefore = 0.5;
  wait.load = [&](const std::string&) { requested = true; };
  // The first fade left the cover opaque. Without keepCurrentAlpha this one has to begin again
  // from 0, which the check after the wait confirms.
  host->StartRoutine(menus::FadeInExitImage(0.5f, cover, "X", wait));
  headless.Advance(0.5);
  EXPECT_FLOAT_EQ(cover.alpha(), 0);
  // The wait adds to the fade and is not part of it: 0.5 s of waiting and 0.5 s of fading put the
  // request at 1.0 s.
  headless.Advance(0.5);
  EXPECT_TRUE(requested);
}

TEST_F(MenusTest, UncoverHidesTheCoverWhenAlphaLandsExactlyOnZero) {
  headless.Step();
  Picture& cover = Cover();
  auto* host = runtime.Find("Transicion")->GetComponent<menus::SceneTransitionManager>();
  host->StartRoutine(menus::FadeOutExitImage(0.5f, cover));
  // The cover was hidden by the first frame, so the routine itself must show it, opaque, before
  // any time passes.
  EXPECT_FLOAT_EQ(cover.alpha(), 1);
  EXPECT_TRUE(cover.gameObject().activeSelf());
  // 0.48 of 0.5 s leaves 1 − 0.96 = 0.04 of alpha. The object must stay active until nothing of it
  // is visible.
  headless.Advance(0.48);
  EXPECT_TRUE(cover.gameObject().activeSelf());
  EXPECT_NEAR(cover.alpha(), 0.04f, 1e-4);
  headless.Step(0.02);  // exactly 0.5 s: alpha 0
  EXPECT_FLOAT_EQ(cover.alpha(), 0);
  EXPECT_FALSE(cover.gameObject().activeSelf());
}

TEST_F(MenusTest, TheCoverNeverReachesTheNextSceneWhichStartsCoveredAndUncovers) {
  // This fade gets no load option, so it asks the runtime for the real scene, and "Demo" must be
  // registered by then.
  app::RegisterDemo();
  headless.Step();
  Picture& cover = Cover();
  cover.SetAlpha(0.5f);
  runtime.Find("Transicion")
      ->GetComponent<menus::SceneTransitionManager>()
      ->StartRoutine(menus::FadeInExitImage(0.1f, cover, "Demo"));
  headless.Advance(0.1);
  EXPECT_EQ(runtime.sceneName(), "Pantalla");  // loaded between this frame and the next
  headless.Step();
  ASSERT_EQ(runtime.sceneName(), "Demo");
  // Pantalla's cover is #102030, so opaque black can only be the cover of Demo. It is looked up
  // again because the earlier reference belongs to the scene that was left.
  EXPECT_EQ(runtime.Find("Cubierta")->GetComponent<Picture>()->color, (Color{0, 0, 0, 1}));
  headless.Advance(0.5);
  EXPECT_FALSE(runtime.Find("Cubierta")->activeSelf());  // the demo uncovers in 0.5 s
}

TEST_F(MenusTest, TextFadesGoBetweenTransparentAndOpaque) {
  Load("Textos", R"({"objects": [{"name": "T", "active": false, "components": [
    {"type": "Text", "text": "Hola", "color": [1, 0.5, 0.25, 1]}]}]})");
  Text& text = *runtime.Find("T")->GetComponent<Text>();
  GameObject& holder = *runtime.Find("T");
  // T is loaded inactive, so the fade has to activate it as well as set its alpha to 0, both
  // before the first frame.
  holder.runner().Start(menus::FadeInText(0.2f, text));
  EXPECT_TRUE(holder.activeSelf());
  EXPECT_FLOAT_EQ(text.alpha(), 0);
  headless.Advance(0.1);
  EXPECT_NEAR(text.alpha(), 0.5f, 1e-5);
  headless.Advance(0.1);
  EXPECT_FLOAT_EQ(text.alpha(), 1);
  EXPECT_FLOAT_EQ(text.color.g, 0.5f);  // only alpha changes
  // Fading out starts from the current alpha and loses 1 / 0.2 = 5 per second: 0.5 − 0.08 · 5 =
  // 0.1 is still visible, and 0.1 s in all brings it to zero.
  text.SetAlpha(0.5f);
  holder.runner().Start(menus::FadeOutText(0.2f, text));
  headless.Advance(0.08);
  EXPECT_TRUE(holder.activeSelf());
  headless.Advance(0.02);  // 0.5 − 0.1 / 0.2 = 0
  EXPECT_FALSE(holder.activeSelf());
}

TEST_F(MenusTest, ReturnToMainMenuPlaysTheExitSoundAndLeavesBehindTheCover) {
  headless.Step();
  EXPECT_FALSE(runtime.Find("Cubierta")->activeSelf());  // hidden at start
  auto* manager = runtime.Find("Transicion")->GetComponent<menus::SceneTransitionManager>();
  // The scene data doesn't set exitMenuImage. The manager found the picture itself, on the child
  // of the object tagged "Finish".
  EXPECT_EQ(manager->exitMenuImage, &Cover());
  EXPECT_TRUE(headless.Click("Volver"));
  // The name comes from clipMenuExit in the scene data, and the sound is already requested when
  // the click returns, not when the fade ends.
  EXPECT_THAT(runtime.playedSounds(), ElementsAre("salida"));
  EXPECT_TRUE(runtime.Find("Cubierta")->activeSelf());
  // The cover lies over the screen and takes the pointer while it fades.
  EXPECT_FALSE(headless.Click("Otro"));
  // The fade started in the frame of the click; the second click took two more frames.
  headless.Advance(0.35 - 0.04 - 0.02);
  // The second click's 0.04 s and these 0.29 s make 0.33 s, short of the 0.35 s fade, so one more
  // frame has to complete it.
  EXPECT_EQ(runtime.sceneName(), "Pantalla");
  EXPECT_LT(Cover().alpha(), 1);
  headless.Step();
  EXPECT_FLOAT_EQ(Cover().alpha(), 1);
  // The load is requested in the frame that turns the cover opaque but not yet carried out; the
  // test ends before the frame that would do it.
  EXPECT_TRUE(runtime.HasPendingSceneLoad());
}

TEST_F(MenusTest, TabMovesDownThenRightAndStartsFromTheFirstSelectable) {
  // A grid: Nombre with Clave below it and Edad to its right; Ciudad below Clave.
  Load("Formulario", R"({"objects": [
    {"name": "Nav", "components": [{"type": "UINavigation", "firstSelectable": "Nombre"}]},
    {"name": "Nombre", "position": [0, 200], "size": [300, 80], "components": [{"type": "Picture"}, {"type": "InputField"}]},
    {"name": "Edad", "position": [400, 200], "size": [300, 80], "components": [{"type": "Picture"}, {"type": "InputField"}]},
    {"name": "Clave", "position": [0, 0], "size": [300, 80], "components": [{"type": "Picture"}, {"type": "InputField"}]},
    {"name": "Ciudad", "position": [0, -200], "size": [300, 80], "components": [{"type": "Picture"}, {"type": "InputField"}]}]})");
  EventSystem& events = *runtime.eventSystem();
  // No frame has been stepped since the load, so the selection is made on enabling and doesn't
  // wait for an update.
  EXPECT_EQ(events.currentSelectedGameObject()->name(), "Nombre");  // selected when enabled
  headless.PressKey(Key::Tab);
  EXPECT_EQ(events.currentSelectedGameObject()->name(), "Clave");  // below wins over right
  headless.PressKey(Key::Tab);
  EXPECT_EQ(events.currentSelectedGameObject()->name(), "Ciudad");
  headless.PressKey(Key::Tab);  // nothing below: Edad lies to the right (and above)
  EXPECT_EQ(events.currentSelectedGameObject()->name(), "Edad");
  // With nothing selected, Tab selects firstSelectable itself. Had it moved on from there, the
  // result would be Clave, the field below.
  events.SetSelectedGameObject(nullptr);
  headless.PressKey(Key::Tab);
  EXPECT_EQ(events.currentSelectedGameObject()->name(), "Nombre");
  headless.Step();  // no Tab, no change
  EXPECT_EQ(events.currentSelectedGameObject()->name(), "Nombre");
}

TEST_F(MenusTest, TabWithoutNeighboursKeepsTheSelection) {
  Load("Solo", R"({"objects": [
    {"name": "Nav", "components": [{"type": "UINavigation", "firstSelectable": "Unico"}]},
    {"name": "Unico", "size": [300, 80], "components": [{"type": "Picture"}, {"type": "InputField"}]}]})");
  // With nothing below or to the right, Tab must neither clear the selection nor fail.
  headless.PressKey(Key::Tab);
  EXPECT_EQ(runtime.eventSystem()->currentSelectedGameObject()->name(), "Unico");
}

TEST_F(MenusTest, CanvasFixerFitsWideScreensToTheHeight) {
  struct Case {
    Vec2 screen;
    float match;
  };
  // The limit is a width of 0.6 times the height: 1152 / 1920 is exactly 0.6 and still fits to the
  // width (0), while one pixel more fits to the height (1).
  for (Case test : {Case{{1080, 1920}, 0}, Case{{1152, 1920}, 0}, Case{{1153, 1920}, 1},
                    Case{{1536, 2048}, 1}}) {
    // Set before the load because the fixer chooses while the scene loads; no frame runs before
    // the check. The scene's own value of 0.5 shows that both results were written by the fixer.
    runtime.SetScreenSize(test.screen);
    Load("Lienzo", R"({"objects": [
      {"name": "Canvas", "components": [{"type": "LayoutScaler", "matchWidthOrHeight": 0.5}]},
      {"name": "Fixer", "components": [{"type": "CanvasFixer", "canvas": ["Canvas"]}]}]})");
    EXPECT_EQ(runtime.Find("Canvas")->GetComponent<LayoutScaler>()->matchWidthOrHeight, test.match)
        << test.screen.x << "x" << test.screen.y;
  }
  // The scaler then sizes its canvas: a 1536-wide tablet fitted to 2048 high shows 1920 units.
  headless.Step();
  // The loop leaves its last case loaded, 1536 by 2048. Fitted to the height, the scale is 2048 /
  // 1920, about 1.067, which leaves 1440 units of width.
  GameObject& canvas = *runtime.Find("Canvas");
  EXPECT_NEAR(canvas.RectSize().y, 1920, 0.5);
  EXPECT_NEAR(canvas.localScale.x, 2048.0 / 1920.0, 1e-4);
}

TEST_F(MenusTest, ButtonFXPlaysEveryPressAsItsOwnSound) {
  Load("Sonidos", R"({"objects": [
    {"name": "Fx", "components": [{"type": "SoundSource", "clip": "clic"}, {"type": "ButtonFX", "audioFX": "Fx"}]},
    {"name": "Boton", "size": [200, 100], "components": [
      {"type": "Picture"}, {"type": "Button", "onClick": {"object": "Fx", "method": "ClickSound"}}]}]})");
  // Two presses must give two entries: the second neither replaces the first nor is dropped
  // because the same clip was just played.
  headless.Click("Boton");
  headless.Click("Boton");
  EXPECT_THAT(runtime.playedSounds(), ElementsAre("clic", "clic"));
}

TEST_F(MenusTest, LoadScreenCardAnimationHoldsItsPlacements) {
  Load("Carga", R"({"objects": [{"name": "Carta", "components": [{"type": "LoadScreenCardAnimation",
    "initialPosition": [1, 2, 3], "initialRotation": [0, 0, 45], "endPosition": [4, 5, 6], "endRotation": [0, 0, -45]}]}]})");
  auto* holder = runtime.Find("Carta")->GetComponent<menus::LoadScreenCardAnimation>();
  // One field from each end of the movement is checked. The rotations differ only in sign, so
  // reading initialRotation into endRotation would give 45 and fail.
  EXPECT_EQ(holder->initialPosition, (Vec3{1, 2, 3}));
  EXPECT_EQ(holder->endRotation, (Vec3{0, 0, -45}));
}

}  // namespace
}  // namespace truco::runtime::testing
