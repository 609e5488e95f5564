// Easings, tweens and sequences, and animator clips.
#include <gmock/gmock.h>

#include <cmath>

#include "RuntimeTestSupport.h"
#include "runtime/Animator.h"

namespace truco::runtime::testing {
namespace {

// Checks the easing curves against values worked out from their formulas, then runs tweens,
// sequences and animator clips through a headless runtime and looks at the objects they move.
// Nothing moves until a test steps the runtime, so each test starts its animations, advances time
// by an exact amount and compares positions, scales, alphas and callbacks at that moment. The
// fixture loads a small scene for every test, and the animator test loads a second one for its
// panel. The last test needs no runtime, since it only parses malformed controllers.
TEST(EaseTest, StandardCurves) {
  struct Case {
    Ease ease;
    float t;
    float expected;
  };
  // A third of a full turn, the angle step of the elastic curve 2^(-10t) * sin((10t - 0.75) * c4)
  // + 1. At t = 0.1 the sine is that of 30 degrees, giving 0.5 * 0.5 + 1 = 1.25; at t = 0.3 it is
  // that of 270 degrees, giving 1 - 0.125 = 0.875.
  const float c4 = 2 * 3.14159265f / 3;
  const Case cases[] = {
      {Ease::Linear, 0.3f, 0.3f},
      {Ease::OutExpo, 0, 0},
      {Ease::OutExpo, 0.5f, 1 - std::pow(2.0f, -5.0f)},
      {Ease::OutExpo, 1, 1},
      {Ease::OutElastic, 0, 0},
      {Ease::OutElastic, 0.1f, std::pow(2.0f, -1.0f) * std::sin((1 - 0.75f) * c4) + 1},
      {Ease::OutElastic, 0.3f, std::pow(2.0f, -3.0f) * std::sin((3 - 0.75f) * c4) + 1},
      {Ease::OutElastic, 1, 1},
  };
  for (const Case& test : cases) {
    EXPECT_NEAR(Evaluate(test.ease, test.t), test.expected, 1e-5) << test.t;
  }
  EXPECT_GT(Evaluate(Ease::OutElastic, 0.1f), 1);  // it overshoots
}

struct TweenTest : HeadlessFixture {
  // A failed load is a fatal failure inside SetUp, so GoogleTest skips the test body and card() is
  // not reached without its object.
  void SetUp() override {
    Load("Tweens", R"({"objects": [
      {"name": "Carta", "position": [0, 0], "components": [{"type": "Picture"}]},
      {"name": "Padre", "position": [100, 0], "scale": 2, "children": [{"name": "Hijo"}]}]})");
  }
  // Looks the object up by name on each call, so it must not be used once the card has been
  // destroyed.
  GameObject& card() { return *runtime.Find("Carta"); }
};

TEST_F(TweenTest, MoveScaleAndAlphaReachTheirTargetsOnTime) {
  Tweens& tweens = runtime.tweens();
  bool done = false;
  Tween move = tweens.LocalMove(card(), {100, 50, 0}, 0.2f).OnComplete([&] { done = true; });
  // OutExpo has to give exactly 1 at its end: the bare formula 1 - 2^(-10) stops at about 0.999 of
  // the way, and the scale would miss 3.5.
  Tween scale = tweens.Scale(card(), 3.5f, 0.1f).SetEase(Ease::OutExpo);
  Tween alpha = tweens.Alpha(*card().GetComponent<Picture>(), 0.25f, 0.1f);
  headless.Step(0.1);
  // Half of the 0.2 s has passed and no ease was set, so x is halfway to 100.
  EXPECT_NEAR(card().localPosition.x, 50, 1e-3);
  EXPECT_FLOAT_EQ(card().localScale.y, 3.5f);
  EXPECT_FLOAT_EQ(card().GetComponent<Picture>()->alpha(), 0.25f);
  EXPECT_FALSE(scale.IsPlaying());
  EXPECT_TRUE(move.IsPlaying());
  EXPECT_FALSE(done);
  headless.Step(0.1);
  EXPECT_TRUE(done);
  EXPECT_EQ(card().localPosition, (Vec3{100, 50, 0}));
  EXPECT_FALSE(alpha.IsPlaying());
}

TEST_F(TweenTest, WorldMoveAndPerAxisMoves) {
  GameObject& child = *runtime.Find("Hijo");
  runtime.tweens().Move(child, {300, 400, 0}, 0.1f);
  headless.Step(0.1);
  EXPECT_NEAR(child.position().x, 300, 1e-3);
  EXPECT_NEAR(child.position().y, 400, 1e-3);
  EXPECT_NEAR(child.localPosition.x, -170, 1e-3);  // (300 − (540 + 100)) / 2 from the parent
  // A move along one axis leaves the others alone: x must still be where the world move put it.
  runtime.tweens().LocalMoveY(child, 0, 0.1f);
  headless.Step(0.1);
  EXPECT_NEAR(child.localPosition.x, -170, 1e-3);
  EXPECT_NEAR(child.localPosition.y, 0, 1e-3);
}

TEST_F(TweenTest, SequencesAppendAndJoinWithIntervalsAndCallbacks) {
  Tweens& tweens = runtime.tweens();
  std::vector<std::string> events;
  Sequence sequence = tweens.NewSequence();
  // The timeline is: x move and scale together from 0 s, the scale lasting until 0.2 s; interval
  // until 0.3 s; callback; y move until 0.4 s. Tweens inside a sequence still call their own
  // OnComplete.
  sequence.Append(tweens.LocalMoveX(card(), 100, 0.1f).OnComplete([&] { events.push_back("x"); }))
      .Join(tweens.Scale(card(), 2, 0.2f).OnComplete([&] { events.push_back("scale"); }))
      .AppendInterval(0.1f)
      .AppendCallback([&] { events.push_back("callback"); })
      .Append(tweens.LocalMoveY(card(), 30, 0.1f));
  sequence.OnComplete([&] { events.push_back("end"); });
  headless.Step(0.1);
  EXPECT_THAT(events, ::testing::ElementsAre("x"));
  headless.Step(0.1);  // the joined scale ends at 0.2 s: the sequence's first step is 0.2 s long
  EXPECT_THAT(events, ::testing::ElementsAre("x", "scale"));
  // What is appended waits for the longest joined tween and the interval, so y has not moved yet.
  EXPECT_FLOAT_EQ(card().localPosition.y, 0);
  headless.Step(0.1);
  EXPECT_THAT(events, ::testing::ElementsAre("x", "scale", "callback"));
  EXPECT_TRUE(sequence.IsPlaying());
  headless.Step(0.1);
  EXPECT_THAT(events, ::testing::ElementsAre("x", "scale", "callback", "end"));
  EXPECT_FLOAT_EQ(card().localPosition.y, 30);
  EXPECT_FALSE(sequence.IsPlaying());
}

TEST_F(TweenTest, RoutinesWaitForCompletionAndLostTargetsEndSilently) {
  Tween scale = runtime.tweens().Scale(card(), 2, 0.1f);
  uint64_t resumedAt = 0;
  // The lambda captures nothing because it is a temporary that is gone before the routine resumes.
  // Its parameters live in the coroutine's frame: the tween as a copy, the runtime and the counter
  // as references that must outlive the routine.
  card().runner().Start([](Tween tween, Runtime& rt, uint64_t& out) -> Routine {
    co_await tween.WaitForCompletion();
    out = rt.time().frameCount;
  }(scale, runtime, resumedAt));
  headless.Advance(0.1);  // 5 frames: the tween ends in frame 5, the routine sees it in frame 6
  EXPECT_EQ(resumedAt, 0u);
  headless.Step();
  EXPECT_EQ(resumedAt, 6u);

  bool called = false, sequenceCalled = false;
  runtime.tweens().Scale(card(), 5, 0.1f).OnComplete([&] { called = true; });
  Sequence sequence = runtime.tweens().NewSequence();
  // The sequence would end at 0.15 s and the scale at 0.1 s. Advancing 0.2 s passes both, so
  // silent callbacks mean the lost target ended them, not that time ran short.
  sequence.AppendInterval(0.05f).Append(runtime.tweens().LocalMoveX(card(), 5, 0.1f));
  sequence.OnComplete([&] { sequenceCalled = true; });
  runtime.Destroy(card());
  headless.Advance(0.2);
  EXPECT_FALSE(called);
  EXPECT_FALSE(sequenceCalled);
  // Tweens without a target must also leave the playing list.
  EXPECT_EQ(runtime.tweens().PlayingCount(), 0u);
}

TEST_F(TweenTest, KillWithCompleteJumpsToTheEnd) {
  bool called = false;
  Tween move = runtime.tweens().LocalMoveX(card(), 80, 1).OnComplete([&] { called = true; });
  headless.Step(0.1);
  // Only 0.1 s of 1 s has run. The end value and the callback must both be there when Kill
  // returns, with no further step.
  move.Kill(true);
  EXPECT_FLOAT_EQ(card().localPosition.x, 80);
  EXPECT_TRUE(called);
  EXPECT_FALSE(move.IsPlaying());
}

// Both transitions answer the same trigger, and the flag decides which clip plays. Each clip
// changes that flag, so repeated triggers alternate between the two. In the first clip the scale
// runs from 0 to 0.2 s and the alpha from 0.1 to 0.2 s, so they end together.
constexpr const char* kController = R"({
  "bools": {"Abierto": false},
  "clips": {
    "Abrir": {"tracks": [
        {"target": "Panel", "property": "scale", "from": [0, 0, 1], "to": [1, 1, 1], "duration": 0.2, "ease": "OutElastic"},
        {"target": "Panel", "property": "alpha", "from": 0, "to": 1, "duration": 0.1, "delay": 0.1}],
      "setBools": {"Abierto": true}},
    "Cerrar": {"tracks": [{"target": "Panel", "property": "localPosition", "to": [0, -500], "duration": 0.1}],
      "setBools": {"Abierto": false}}},
  "transitions": [
    {"trigger": "Alternar", "clip": "Abrir", "when": {"Abierto": false}},
    {"trigger": "Alternar", "clip": "Cerrar", "when": {"Abierto": true}}]})";

TEST_F(TweenTest, AnimatorTriggersPlayClipsThatSetFlags) {
  Load("Animado", R"({"objects": [{"name": "Raiz", "children": [
    {"name": "Panel", "components": [{"type": "Picture"}]}]}]})");
  auto& animator = runtime.Find("Raiz")->AddComponent<Animator>();
  animator.SetController(ParseAnimatorController("Prueba", kController));
  GameObject& panel = *runtime.Find("Panel");
  animator.SetTrigger("Alternar");
  EXPECT_EQ(animator.currentClip(), "Abrir");
  // The starting values are applied by SetTrigger itself, before any step, even for the alpha
  // track that is still in its delay. Otherwise the panel would show at full size for a frame.
  EXPECT_FLOAT_EQ(panel.localScale.x, 0);
  EXPECT_FLOAT_EQ(panel.GetComponent<Picture>()->alpha(), 0);
  headless.Step(0.1);
  // The clip's flags are set when it ends at 0.2 s, not when it starts.
  EXPECT_FALSE(animator.GetBool("Abierto"));
  EXPECT_FLOAT_EQ(panel.GetComponent<Picture>()->alpha(), 0);  // its track waits 0.1 s
  headless.Step(0.1);
  EXPECT_TRUE(animator.GetBool("Abierto"));
  EXPECT_FLOAT_EQ(panel.localScale.x, 1);
  EXPECT_FLOAT_EQ(panel.GetComponent<Picture>()->alpha(), 1);
  // The flag is now true, so the same trigger picks the other clip.
  animator.SetTrigger("Alternar");
  EXPECT_EQ(animator.currentClip(), "Cerrar");
  headless.Step(0.1);
  EXPECT_FLOAT_EQ(panel.localPosition.y, -500);
  EXPECT_FALSE(animator.GetBool("Abierto"));
}

// Covers a root that is not an object, a bad track and a transition to a clip that is not defined.
// The error must carry the asset's path, built from the name passed in.
TEST(AnimatorAssetTest, MalformedControllersNameTheAsset) {
  for (const char* text :
       {"[]", R"({"clips": {"A": {"tracks": [{"property": "color", "to": 1}]}}})",
        R"({"transitions": [{"trigger": "T", "clip": "Falta"}]})"}) {
    try {
      ParseAnimatorController("Roto", text);
      // Reached only when parsing accepted the text.
      ADD_FAILURE() << text;
    } catch (const LoadError& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr("animators/Roto.json")) << text;
    }
  }
}

}  // namespace
}  // namespace truco::runtime::testing
