// What a frame shows: the draw list, rich text, and pixels from the software renderer.
#include <gmock/gmock.h>

#include "RuntimeTestSupport.h"
#include "app/DemoManager.h"
#include "engine/Log.h"
#include "menus/LoadScreenCardAnimation.h"
#include "runtime/Animator.h"
#include "runtime/RichText.h"
#include "runtime/sdl/SdlBackend.h"

namespace truco::runtime::testing {
namespace {

TEST(RichTextTest, ColourAndBoldTagsSplitRuns) {
  struct Case {
    const char* text;
    std::vector<TextRun> runs;
  };
  const Color red{1, 0, 0, 1};
  const Color halfGreen{0, 1, 0, 128.0f / 255.0f};
  const Case cases[] = {
      {"Hola", {{"Hola", std::nullopt, false}}},
      {"¡<color=#ff0000>Truco</color>!",
       {{"¡", std::nullopt, false}, {"Truco", red, false}, {"!", std::nullopt, false}}},
      {"<b>Envido</b> <color=red>y <b>flor</b></color>",
       {{"Envido", std::nullopt, true},
        {" ", std::nullopt, false},
        {"y ", red, false},
        {"flor", red, true}}},
      {"<color=#00ff0080>a</color>", {{"a", halfGreen, false}}},
      // Unknown or malformed tags stay as text.
      {"a <i>b</i> <color=#zz>c", {{"a <i>b</i> <color=#zz>c", std::nullopt, false}}},
      {"1 < 2 > 0", {{"1 < 2 > 0", std::nullopt, false}}},
  };
  for (const Case& test : cases) {
    const std::vector<TextRun> runs = ParseRichText(test.text);
    ASSERT_EQ(runs.size(), test.runs.size()) << test.text;
    for (size_t index = 0; index < runs.size(); ++index) {
      EXPECT_EQ(runs[index].text, test.runs[index].text) << test.text;
      EXPECT_EQ(runs[index].bold, test.runs[index].bold) << test.text;
      ASSERT_EQ(runs[index].color.has_value(), test.runs[index].color.has_value()) << test.text;
      if (runs[index].color) {
        EXPECT_NEAR(runs[index].color->a, test.runs[index].color->a, 1e-6) << test.text;
        EXPECT_EQ(runs[index].color->r, test.runs[index].color->r) << test.text;
      }
    }
  }
  EXPECT_EQ(StripRichText("<b>¡Quiero</b> <color=#ffd54a>retruco!</color>"), "¡Quiero retruco!");
}

struct RenderTest : HeadlessFixture {};

constexpr const char* kSquares = R"({"objects": [
  {"name": "Fondo", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0], "components": [{"type": "Picture", "color": "#0000ff"}]},
  {"name": "Rojo", "position": [0, 0], "size": [400, 400], "components": [{"type": "Picture", "color": "#ff0000"}],
   "children": [{"name": "Verde", "position": [100, 0], "size": [200, 200], "components": [{"type": "Picture", "color": "#00ff00"}]}]},
  {"name": "Invisible", "size": [1080, 1920], "components": [{"type": "Picture", "color": "#ffffff", "alpha": 0}]}]})";

TEST_F(RenderTest, LaterChildrenDrawOnTopAndTransparentOnesNotAtAll) {
  Load("Cuadros", kSquares);
  headless.Step();
  const DrawList list = runtime.BuildDrawList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].center, (Vec2{640, 960}));
  sdl::Offscreen target(runtime.resources(), 540, 960, runtime.screenSize());
  ASSERT_TRUE(target.ok());
  target.Draw(list);
  // Output pixels are half the logical ones; y is flipped (logical y goes up).
  EXPECT_EQ(target.PixelAt(10, 10), 0x0000ffu);
  EXPECT_EQ(target.PixelAt(270 - 80, 480), 0xff0000u);
  EXPECT_EQ(target.PixelAt(270 + 40, 480), 0x00ff00u);  // the child over its parent
}

// Lines break only at spaces: a word ending in another colour moves whole. A text too long for
// its box shrinks until it fits, down to a floor; past it, the text is reported as overflowing.
TEST_F(RenderTest, TextsWrapAtSpacesOnlyAndShrinkToTheirBox) {
  sdl::Offscreen target(runtime.resources(), 540, 960, runtime.screenSize());
  ASSERT_TRUE(target.ok());
  DrawItem item;
  item.kind = DrawItem::Kind::Text;
  item.fontSize = 40;
  item.richText = true;
  item.color = {1, 1, 1, 1};
  item.size = {2000, 60};
  item.text = "palabra";
  // The narrowest box that holds "palabra" on one line at its own size.
  while (item.size.x > 10) {
    DrawItem narrower = item;
    narrower.size.x -= 4;
    const sdl::TextFit fit = target.FitText(narrower);
    if (!fit.fits || fit.fontSize < 40 || fit.lines != 1) break;
    item = narrower;
  }
  item.text = "<color=#ffd54a>palabra</color>.";
  item.size.y = 200;  // room for two lines: a break would be taken if it were allowed
  const sdl::TextFit dotted = target.FitText(item);
  EXPECT_EQ(dotted.lines, 1u);
  EXPECT_TRUE(dotted.fits);
  EXPECT_LT(dotted.fontSize, 40.0f);  // shrunk a little to hold the full stop

  item.text =
      "uno dos tres cuatro cinco seis siete ocho nueve diez once doce trece catorce "
      "quince dieciséis diecisiete dieciocho diecinueve veinte";
  item.size = {400, 60};  // far too small even at the smallest size it may shrink to
  EXPECT_FALSE(target.FitText(item).fits);
  item.size = {400, 600};
  const sdl::TextFit wrapped = target.FitText(item);
  EXPECT_TRUE(wrapped.fits);
  EXPECT_GT(wrapped.lines, 1u);
}

TEST_F(RenderTest, TheLogicalScreenIsLetterboxedIntoTheOutput) {
  Load("Cuadros", kSquares);
  headless.Step();
  sdl::Offscreen square(runtime.resources(), 1080, 1080, runtime.screenSize());
  square.Draw(runtime.BuildDrawList());
  EXPECT_EQ(square.PixelAt(20, 540), 0x000000u);  // a bar left of the portrait screen
  EXPECT_EQ(square.PixelAt(300, 20), 0x0000ffu);  // inside it: the background
  EXPECT_EQ(square.PixelAt(540 - 60, 540), 0xff0000u);
}

// A turned picture lands where it belongs however the screen is letterboxed (SDL's software
// renderer, left to its own logical size, shifted turned pictures once the screen was offset).
TEST_F(RenderTest, TurnedPicturesStayInPlaceInALetterboxedOutput) {
  Load("Girado", R"({"objects": [
    {"name": "Fondo", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0], "components": [{"type": "Picture", "color": "#0000ff"}]},
    {"name": "Pano", "position": [200, 0], "rotation": [0, 0, 30], "size": [300, 300], "components": [{"type": "Picture", "sprite": "fondo_pano"}]}]})");
  headless.Step();
  const struct {
    int width, height;
  } outputs[] = {{540, 960}, {1080, 1080}, {900, 700}, {400, 1000}};
  for (const auto& output : outputs) {
    SCOPED_TRACE(std::to_string(output.width) + "x" + std::to_string(output.height));
    sdl::Offscreen target(runtime.resources(), output.width, output.height, runtime.screenSize());
    target.Draw(runtime.BuildDrawList());
    const float scale = std::min(output.width / 1080.0f, output.height / 1920.0f);
    const int left = (output.width - static_cast<int>(1080 * scale)) / 2;
    const int top = (output.height - static_cast<int>(1920 * scale)) / 2;
    const uint32_t middle =
        target.PixelAt(left + static_cast<int>(740 * scale), top + static_cast<int>(960 * scale));
    const uint32_t red = middle >> 16, green = (middle >> 8) & 0xff, blue = middle & 0xff;
    EXPECT_GT(green, red) << std::hex << middle;
    EXPECT_GT(green, blue) << std::hex << middle;  // the felt, not the blue behind it
  }
}

// The software renderer keeps pictures resized to the size they are drawn at once two frames in
// a row ask for it: the later frames must look as the first one did.
TEST_F(RenderTest, ResizedCopiesDrawTheSamePicture) {
  Load("Escala", R"({"objects": [
    {"name": "Pano", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0], "components": [{"type": "Picture", "sprite": "fondo_pano"}]},
    {"name": "Carta", "position": [-200, 300], "size": [300, 450], "components": [{"type": "Picture", "sprite": "carta_1_espada", "alpha": 0.8}]},
    {"name": "Girada", "position": [200, -300], "rotation": [0, 0, -12], "size": [300, 450], "components": [{"type": "Picture", "sprite": "carta_1_espada"}]}]})");
  headless.Step();
  const DrawList list = runtime.BuildDrawList();
  sdl::Offscreen target(runtime.resources(), 900, 700, runtime.screenSize());
  target.Draw(list);
  std::vector<uint32_t> first;
  for (int y = 0; y < 700; ++y) {
    for (int x = 0; x < 900; ++x) first.push_back(target.PixelAt(x, y));
  }
  for (int frame = 0; frame < 3; ++frame) target.Draw(list);
  int differing = 0;
  for (int y = 0; y < 700; ++y) {
    for (int x = 0; x < 900; ++x) differing += target.PixelAt(x, y) != first[y * 900 + x];
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(RenderTest, AStillSceneBuildsTheSameFrameAndAChangeDoesNot) {
  Load("Cuadros", kSquares);
  headless.Step();
  const DrawList first = runtime.BuildDrawList();
  headless.Step();
  EXPECT_EQ(runtime.BuildDrawList(), first);
  runtime.Find("Verde")->localPosition.x += 1;
  EXPECT_NE(runtime.BuildDrawList(), first);
}

TEST_F(RenderTest, DemoSceneRendersItsTextsAndEndsUncovered) {
  app::RegisterDemo();
  menus::RegisterMenuComponents();
  ASSERT_TRUE(runtime.LoadSceneNow("Demo"));
  headless.Advance(2);
  EXPECT_FALSE(runtime.Find("Cubierta")->activeSelf());
  EXPECT_FLOAT_EQ(runtime.Find("Carta")->localScale.x, 1);
  EXPECT_TRUE(runtime.Find("Cartel")->GetComponent<Animator>() != nullptr);
  EXPECT_FLOAT_EQ(runtime.Find("Cartel")->GetComponent<Picture>()->alpha(), 1);
  auto* demo = dynamic_cast<app::DemoManager*>(runtime.controller());
  ASSERT_NE(demo, nullptr);
  EXPECT_TRUE(headless.Click("Boton_Jugar"));
  EXPECT_EQ(demo->presses(), 1);
  headless.Advance(1);
  const auto file = FreshFolder("shot") / "demo.png";
  ASSERT_TRUE(sdl::SaveScreenshot(runtime, file));
  EXPECT_GT(std::filesystem::file_size(file), 10000u);
}

// The audio device is open only while it is needed: from the first sound until the silence
// after the last one has lasted its time (the tests run on SDL's dummy audio driver).
TEST(MixerTest, OpensAtTheFirstSoundAndClosesAfterTheSilence) {
  const Resources resources(Resources::DefaultRoot());
  sdl::Mixer mixer(resources);
  EXPECT_FALSE(mixer.open());
  mixer.Idle(0);
  EXPECT_FALSE(mixer.open());
  log::Capture capture;
  mixer.PlayOneShot("no_existe", 1);  // opens the device; the clip is missing, so nothing plays
  ASSERT_TRUE(mixer.ok());
  EXPECT_TRUE(mixer.open());
  mixer.Idle(100);
  mixer.Idle(100 + sdl::Mixer::kSilentSeconds - 0.1);
  EXPECT_TRUE(mixer.open());
  mixer.Idle(100 + sdl::Mixer::kSilentSeconds);
  EXPECT_FALSE(mixer.open());
  mixer.PlayOneShot("no_existe", 1);
  EXPECT_TRUE(mixer.open());
  EXPECT_EQ(capture.lines().size(), 2u);  // one line per missing clip, none about the device
}

}  // namespace
}  // namespace truco::runtime::testing
