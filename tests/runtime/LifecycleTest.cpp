// Lifecycle order, delayed calls by name, routine waits, scene teardown, finding objects and
// the scene file's errors.
#include <gmock/gmock.h>

#include "RuntimeTestSupport.h"
#include "engine/Log.h"
#include "runtime/AsyncOperation.h"

namespace truco::runtime::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Recorders are created by the registry from scene text and cannot be handed a list, so they find
// the current test's one here. Null means that nothing is written.
std::vector<std::string>* journal = nullptr;

// Writes each callback it receives to the journal as the object's name, a dot and the event, so a
// test can compare whole sequences across objects.
class Recorder : public ComponentOf<Recorder, Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "Recorder";
  std::string_view TypeName() const override { return kTypeName; }
  void Note(const std::string& what) {
    if (journal) journal->push_back(gameObject().name() + "." + what);
  }
  // Makes Ping callable by name from delayed calls, buttons and direct calls. The frame number in
  // the note shows when the call ran, not just that it did. The lambda holds this, so each
  // instance needs a binding of its own.
  void BindMethods() override {
    RegisterMethod("Ping", [this] { Note("Ping@" + std::to_string(runtime().time().frameCount)); });
  }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override {
    // The counter drops on each call but only positive values leave a note, so by default just the
    // first step is recorded. Tests raise it to count steps.
    if (fixedNotes-- > 0) Note("FixedUpdate");
  }
  void Update() override {
    // Works like the fixed-step counter; setting it to 0 silences the frame updates.
    if (updateNotes-- > 0) Note("Update");
  }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
  void OnApplicationQuit() override { Note("Quit"); }
  int fixedNotes = 1;
  int updateNotes = 1;
};

struct LifecycleTest : HeadlessFixture {
  std::vector<std::string> notes;
  void SetUp() override {
    journal = &notes;
    ComponentRegistry::Register<Recorder>();
  }
  // The notes are destroyed before the base fixture, while components may still get OnDisable and
  // OnDestroy as its runtime goes away. Clearing the pointer keeps those late calls from writing
  // to a dead vector.
  void TearDown() override { journal = nullptr; }
};

constexpr const char* kTwoObjects = R"({"objects": [
  {"name": "A", "components": [{"type": "Recorder"}]},
  {"name": "B", "active": false, "components": [{"type": "Recorder"}]}]})";

TEST_F(LifecycleTest, OrderFromCreationToQuitAndTeardown) {
  Load("Uno", kTwoObjects);
  EXPECT_THAT(notes, ElementsAre("A.Awake", "A.OnEnable"));  // B is hidden: not awoken yet
  notes.clear();
  headless.Step();  // one fixed step of 0.02 s fits in the frame
  EXPECT_THAT(notes, ElementsAre("A.Start", "A.FixedUpdate", "A.Update"));
  notes.clear();
  // Showing the object for the first time wakes it, and one frame then gives it the rest of its
  // start. A still runs in that frame but stays silent, since its two counters were used up in the
  // one before.
  runtime.Find("B")->SetActive(true);
  headless.Step();
  EXPECT_THAT(notes, ElementsAre("B.Awake", "B.OnEnable", "B.Start", "B.FixedUpdate", "B.Update"));
  notes.clear();
  runtime.SetPaused(true);
  runtime.SetPaused(false);
  // Quitting only notifies here; the objects remain until the next scene replaces them, which is
  // when they are disabled and destroyed. Each object finishes both calls before the next one
  // begins.
  runtime.Quit();
  EXPECT_THAT(notes, ElementsAre("A.Pause", "B.Pause", "A.Resume", "B.Resume", "A.Quit", "B.Quit"));
  notes.clear();
  Load("Dos", R"({"objects": []})");
  EXPECT_THAT(notes, ElementsAre("A.OnDisable", "A.OnDestroy", "B.OnDisable", "B.OnDestroy"));
}

TEST_F(LifecycleTest, FixedStepsFollowAccumulatedTime) {
  Load("Uno", R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}]}]})");
  auto* recorder = runtime.Find("A")->GetComponent<Recorder>();
  // The default of one note would hide the further steps.
  recorder->fixedNotes = 100;
  // Worked through at 0.02 s per step: 0.05 gives two steps and leaves 0.01, the next 0.01
  // completes the third, and the final 0.005 is too little for another. Three steps in all,
  // however the frames were cut.
  headless.Step(0.05);  // 2 steps, 0.01 s left over
  headless.Step(0.01);  // the left-over makes a third
  headless.Step(0.005);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "A.FixedUpdate"), 3);
  EXPECT_FLOAT_EQ(runtime.time().fixedDeltaTime, 0.02f);
}

TEST_F(LifecycleTest, InvokeCallsByNameAfterItsDelay) {
  Load("Uno", R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}]}]})");
  auto* recorder = runtime.Find("A")->GetComponent<Recorder>();
  recorder->updateNotes = 0;
  headless.Step();  // frame 1
  notes.clear();
  // Queued before the immediate call but due after it, so the expected order shows that calls run
  // by due time and not by the order of asking.
  recorder->Invoke("Ping", 0.1);  // due 0.1 s after frame 1: in frame 6
  recorder->Invoke("Ping", 0);    // at the end of the next frame, not this one
  EXPECT_TRUE(recorder->IsInvoking("Ping"));
  // Five frames of 0.02 s, numbers 2 to 6, which just reaches the later call.
  headless.Advance(0.1);
  EXPECT_THAT(notes, ElementsAre("A.Ping@2", "A.Ping@6"));
  EXPECT_FALSE(recorder->IsInvoking("Ping"));

  log::Capture capture;
  // An unknown name gives 0 instead of a handle and logs one line naming the method. The capture
  // has to be in place beforehand to see it.
  EXPECT_EQ(recorder->Invoke("NoSuchMethod", 1), 0u);
  EXPECT_THAT(capture.lines(), ElementsAre(HasSubstr("NoSuchMethod")));
  recorder->Invoke("Ping", 0.02);
  recorder->CancelInvoke("Ping");
  // Runs well past the cancelled call's due time; the count must stay at the two earlier notes.
  headless.Advance(0.1);
  EXPECT_EQ(notes.size(), 2u);
}

// Writes down the frame in which each wait ends. The runtime and the list are taken by reference
// and used after the routine has been suspended, so both must outlive it.
Routine Waits(Runtime& runtime, std::vector<std::string>& out) {
  out.push_back("start@" + std::to_string(runtime.time().frameCount));
  co_await WaitSeconds{0};
  out.push_back("wait0@" + std::to_string(runtime.time().frameCount));
  co_await NextFrame{};
  out.push_back("frame@" + std::to_string(runtime.time().frameCount));
  co_await WaitSeconds{0.1};
  out.push_back("wait0.1@" + std::to_string(runtime.time().frameCount));
  int polls = 0;
  // The condition is first tried at once, in frame 8, and then once per frame, so the third poll,
  // which makes it true, falls in frame 10.
  co_await WaitUntil{[&] { return ++polls == 3; }};
  out.push_back("until@" + std::to_string(runtime.time().frameCount));
}

TEST_F(LifecycleTest, RoutineWaitsEndOnTheirFrames) {
  Load("Uno", R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}]}]})");
  headless.Step();  // frame 1
  std::vector<std::string> out;
  // The body runs up to its first wait right here, without waiting for a frame, which is why the
  // first note carries frame 1. The tenth of a second later on takes five frames, from 3 to 8.
  runtime.Find("A")->GetComponent<Recorder>()->StartRoutine(Waits(runtime, out));
  headless.Advance(0.3);
  EXPECT_THAT(out, ElementsAre("start@1", "wait0@2", "frame@3", "wait0.1@8", "until@10"));
}

TEST_F(LifecycleTest, RoutinesWaitForAnAsynchronousOperation) {
  Load("Uno", R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}]}]})");
  headless.Step();
  AsyncOperation operation;
  uint64_t resumedAt = 0;
  // The lambda captures nothing and gets all it needs as parameters, because a coroutine keeps its
  // parameters while the temporary lambda is gone after this statement. The operation is passed by
  // value, and completing the original still wakes the routine, so copies share their state.
  runtime.Find("A")->runner().Start(
      [](AsyncOperation waited, Runtime& rt, uint64_t& out) -> Routine {
        co_await waited;
        out = rt.time().frameCount;
      }(operation, runtime, resumedAt));
  // Frames 2 to 6 pass with the operation unfinished, and the routine must not move on.
  headless.Advance(0.1);
  EXPECT_EQ(resumedAt, 0u);
  operation.Complete();  // between frames 6 and 7
  // Completion does not resume the routine on the spot; it continues in the next frame.
  headless.Step();
  EXPECT_EQ(resumedAt, 7u);
}

TEST_F(LifecycleTest, SceneChangeEndsRoutinesDelayedCallsAndTweensButNotSurvivors) {
  Load("Uno", R"({"objects": [
    {"name": "A", "components": [{"type": "Recorder"}]},
    {"name": "Scheduler", "persistent": true, "components": [{"type": "Recorder"}]}]})");
  headless.Step();
  GameObject* survivor = runtime.Find("Scheduler");
  auto* doomed = runtime.Find("A")->GetComponent<Recorder>();
  auto* kept = survivor->GetComponent<Recorder>();
  bool routineEnded = false;
  // Its destructor is the signal: it runs when the suspended routine is destroyed, since the
  // ten-second wait cannot finish within this test.
  struct Flag {
    bool* flag;
    ~Flag() { *flag = true; }
  };
  doomed->StartRoutine([](bool* flag) -> Routine {
    Flag guard{flag};
    co_await WaitSeconds{10};
  }(&routineEnded));
  doomed->Invoke("Ping", 0.5);
  kept->Invoke("Ping", 0.5);
  bool tweenDone = false;
  runtime.tweens().Scale(*runtime.Find("A"), 2, 1).OnComplete([&] { tweenDone = true; });
  runtime.tweens().Scale(*survivor, 2, 1);

  runtime.LoadScene("Vacia");  // not loaded until the frame ends
  // Loads at once, unlike the request above, so the checks that follow need no frame in between.
  ASSERT_TRUE(runtime.LoadSceneFromText("Vacia", R"({"objects": []})"));
  EXPECT_TRUE(routineEnded);
  EXPECT_EQ(runtime.Find("A"), nullptr);
  EXPECT_EQ(runtime.Find("Scheduler"), survivor);
  // Only the survivor's tween is left; the one on A went with its object and must not report
  // completion either.
  EXPECT_EQ(runtime.tweens().PlayingCount(), 1u);
  notes.clear();
  // Long enough for both the half-second call and the one-second tween to finish if they are still
  // alive.
  headless.Advance(1.1);
  EXPECT_FALSE(tweenDone);
  // Matches only the beginning of the note, because the frame number after it is not the point
  // here. Exactly one call is expected, so surviving the change must not repeat it.
  EXPECT_EQ(
      std::count_if(notes.begin(), notes.end(),
                    [](const std::string& note) { return note.rfind("Scheduler.Ping", 0) == 0; }),
      1);
  EXPECT_FLOAT_EQ(survivor->localScale.x, 2);
}

TEST_F(LifecycleTest, LoadSceneIsAppliedBetweenFrames) {
  Load("Uno", kTwoObjects);
  // Stops with a clear cause when the scene file is missing, rather than letting the change of
  // scene below look broken.
  ASSERT_TRUE(std::filesystem::exists(runtime.resources().root() / "scenes" / "Demo.json"));
  runtime.LoadScene("Demo");
  EXPECT_EQ(runtime.sceneName(), "Uno");
  headless.Step();
  EXPECT_EQ(runtime.sceneName(), "Demo");
  EXPECT_NE(runtime.Find("Cubierta"), nullptr);
}

constexpr const char* kTree = R"({"objects": [
  {"name": "Panel_Top", "tag": "Panel", "children": [
    {"name": "Titulo", "components": [{"type": "Text", "text": "a"}]},
    {"name": "Sub", "components": [{"type": "Text", "text": "b"}]},
    {"name": "Uno", "tag": "Item", "components": [{"type": "Text", "text": "c"}]},
    {"name": "Oculto", "tag": "Item", "active": false, "components": [{"type": "Text", "text": "d"}]},
    {"name": "Dos", "tag": "Item", "components": [{"type": "Text", "text": "e"}]}]},
  {"name": "Otro", "tag": "Item", "position": [100, 50], "children": [
    {"name": "Hijo", "position": [10, 20]}]}]})";

TEST_F(LifecycleTest, ObjectsByTagNameAndChildOrder) {
  Load("Arbol", kTree);
  std::vector<std::string> tagged;
  // The order goes down into children before moving on to the next root, so the two items inside
  // the panel come before Otro.
  for (GameObject* object : runtime.FindGameObjectsWithTag("Item"))
    tagged.push_back(object->name());
  EXPECT_THAT(tagged, ElementsAre("Uno", "Dos", "Otro"));  // scene order, hidden ones left out
  EXPECT_EQ(runtime.FindWithTag("Item")->name(), "Uno");
  // A path finds a hidden object, which the search by tag leaves out.
  EXPECT_EQ(runtime.Find("Panel_Top/Oculto")->name(), "Oculto");

  std::vector<std::string> texts;
  for (Text* text : runtime.Find("Panel_Top")->GetComponentsInChildren<Text>())
    texts.push_back(text->text);
  EXPECT_THAT(texts, ElementsAre("a", "b", "c", "e"));
  texts.clear();
  // Passing true includes hidden objects, in their place among the siblings and not at the end.
  for (Text* text : runtime.Find("Panel_Top")->GetComponentsInChildren<Text>(true)) {
    texts.push_back(text->text);
  }
  EXPECT_THAT(texts, ElementsAre("a", "b", "c", "d", "e"));

  // Re-parenting keeps the world position and goes to the end of the new parent's children.
  GameObject* child = runtime.Find("Hijo");
  // Hijo lies at 110, 70 in world terms: its own 10, 20 plus the parent's 100, 50. Its local
  // position has to be recalculated on the move to keep that.
  const Vec3 before = child->position();
  child->SetParent(runtime.Find("Panel_Top"));
  EXPECT_EQ(child->parent()->name(), "Panel_Top");
  // The panel already had five children, numbered 0 to 4 with the hidden one counted, so the
  // newcomer gets 5.
  EXPECT_EQ(child->SiblingIndex(), 5u);
  EXPECT_NEAR(child->position().x, before.x, 1e-3);
  EXPECT_NEAR(child->position().y, before.y, 1e-3);
  runtime.Find("Uno")->SetAsLastSibling();
  std::vector<std::string> order;
  for (GameObject* each : runtime.Find("Panel_Top")->Children()) order.push_back(each->name());
  EXPECT_THAT(order, ElementsAre("Titulo", "Sub", "Oculto", "Dos", "Hijo", "Uno"));
}

TEST_F(LifecycleTest, CloningCopiesTheSubtreeAndPointsItsReferencesIntoTheCopy) {
  Load("Lista", R"({"objects": [{"name": "Lista", "children": [
    {"name": "Fila", "components": [
      {"type": "Toggle", "checkmark": "Marca"}, {"type": "Recorder"}],
      "children": [{"name": "Marca", "components": [{"type": "Picture"}]}]}]}]})");
  GameObject& original = *runtime.Find("Fila");
  notes.clear();
  // The copy wakes up inside this call, so it is ready to use when the reference comes back. Its
  // name has no suffix, so a lookup by name does not tell it from the original.
  GameObject& copy = runtime.Instantiate(original, runtime.Find("Lista"));
  EXPECT_THAT(notes, ElementsAre("Fila.Awake", "Fila.OnEnable"));
  EXPECT_EQ(copy.SiblingIndex(), 1u);
  auto* toggle = copy.GetComponent<Toggle>();
  ASSERT_NE(toggle, nullptr);
  // There are now two objects called Marca. The copied toggle must point to the one in its own
  // subtree, or clicking the copy would change the original's mark.
  EXPECT_EQ(toggle->checkmark.Get(), copy.FindChild("Marca"));
  EXPECT_NE(toggle->checkmark.Get(), original.FindChild("Marca"));
  // Methods are bound to the copy, not the original.
  notes.clear();
  copy.GetComponent<Recorder>()->CallMethod("Ping");
  EXPECT_EQ(notes.size(), 1u);
  runtime.Destroy(copy);
  // Back to the original alone right after Destroy, without a frame in between.
  EXPECT_EQ(runtime.Find("Lista")->ChildCount(), 1u);
}

TEST_F(LifecycleTest, ControllerIsMadeForItsSceneAndButtonsCallIt) {
  // Ties the controller to the scene's name, so the two strings must match and the registration
  // has to come before the load.
  ControllerRegistry::Register<Recorder>("ConControlador");
  Load("ConControlador", R"({"controllerObject": "Gestor", "objects": [
    {"name": "Boton", "size": [200, 100], "components": [
      {"type": "Picture"}, {"type": "Button", "onClick": "Ping"}]}]})");
  ASSERT_NE(runtime.controller(), nullptr);
  // No object in the list is called Gestor: it is created from the controllerObject entry to carry
  // the controller.
  EXPECT_EQ(runtime.controller()->gameObject().name(), "Gestor");
  headless.Step();
  notes.clear();
  // The button names only a method, with no target, and the call ends up at the controller.
  EXPECT_TRUE(headless.Click("Boton"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_THAT(notes[0], HasSubstr("Gestor.Ping"));
}

// A scene text that must be refused, with a part of the message that has to explain why.
struct BadScene {
  const char* text;
  const char* expected;
};

TEST_F(LifecycleTest, BadScenesFailWithFileAndObjectAndKeepTheCurrentScene) {
  // A good scene is loaded first, since the point is that a refused one leaves it untouched,
  // objects as well as name.
  Load("Buena", kTree);
  const BadScene cases[] = {
      {R"({"objects": [{"name": "X", "components": [{"type": "Nada"}]}]})",
       "\"X\": tipo de componente desconocido \"Nada\""},
      {R"({"objects": [{"name": "P", "children": [{"name": "T", "components": [{"type": "Text", "fontSize": "grande"}]}]}]})",
       "objeto \"P/T\": el campo \"fontSize\" debe ser un número"},
      {R"({"objects": [{"name": "T", "components": [{"type": "Toggle", "checkmark": "Falta"}]}]})",
       "no existe el objeto \"Falta\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "Animator", "controller": "NoExiste"}]}]})",
       "NoExiste"},
      {R"({"objects": [{"nombre": "A"}]})", "sin \"name\""},
      {"{no es json", "no es un documento JSON"},
  };
  for (const BadScene& bad : cases) {
    // A new capture in each round, so a message from an earlier case cannot satisfy a later one.
    log::Capture capture;
    EXPECT_FALSE(runtime.LoadSceneFromText("Rota", bad.text)) << bad.text;
    // Asserted because taking the last line of an empty list would be undefined.
    ASSERT_FALSE(capture.lines().empty());
    // The text comes from memory, yet the message names a file, built from the scene name that was
    // passed in.
    EXPECT_THAT(capture.lines().back(), HasSubstr("scenes/Rota.json")) << bad.text;
    EXPECT_THAT(capture.lines().back(), HasSubstr(bad.expected)) << bad.text;
    EXPECT_EQ(runtime.sceneName(), "Buena");
    EXPECT_NE(runtime.Find("Panel_Top"), nullptr);
  }
}

}  // namespace
}  // namespace truco::runtime::testing
