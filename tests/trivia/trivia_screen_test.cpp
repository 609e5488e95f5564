// The trivia screen in a headless runtime over a question table of the test's own, with a
// recording loopback server standing for the backend: the draw of the question, the three
// attempts, the time limit, the outcome turned into the next tournament state and reported,
// and the ways back to the main menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/Random.h"
#include "menus/LoadScreenCardAnimation.h"
#include "profile/PlayerProfile.h"
#include "runtime/Components.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "services/ServicesConstants.h"
#include "tests/services/BaseUriSource.h"
#include "tests/tools/RecordingServer.h"
#include "tools/concurrency/EngineThreading.h"
#include "tools/rest/HttpClient.h"
#include "trivia/TriviaManager.h"
#include "trivia/TriviaPlayerData.h"

namespace truco::trivia::testing {
namespace {

using M = TriviaManager;
// The headless runtime's frame length in seconds. Checks on timing leave a margin above it, such
// as 0.05 or 0.1, so that they do not hang on a single frame.
constexpr double kFrame = 0.02;

// Hands out the indexes a test asks for, for draws of Range(0, span).
class ScriptedDraws final : public RandomSource {
 public:
  // The span must equal the one the code under test draws from, or the scripted indexes come out
  // as others. For this screen it is kRows - 1.
  ScriptedDraws(int span, std::deque<int> indexes) : span_(span), indexes_(std::move(indexes)) {}
  // With a span of 9, index 4 gives 4.5 / 9 of 2^32, which is 2^31. Aiming at the middle of the
  // share keeps integer rounding from tipping the draw into a neighbour. Once the script has run
  // out, further draws get index 0.
  uint32_t NextUInt32() override {
    const int index = indexes_.empty() ? 0 : indexes_.front();
    if (!indexes_.empty()) indexes_.pop_front();
    // The middle of the index's share of the 32-bit range.
    return static_cast<uint32_t>(((static_cast<uint64_t>(index) << 32) + (1ull << 31)) /
                                 static_cast<uint64_t>(span_));
  }
  size_t left() const { return indexes_.size(); }

 private:
  int span_;
  std::deque<int> indexes_;
};

using BaseUriSource = truco::test_support::BaseUriSource;

// Question i: "Pregunta i?", answers "Respuesta i.0" to "Respuesta i.2", the right one i % 3.
std::string Table(int rows) {
  // The header must come first, since loading skips the first record. The fields hold no commas or
  // quotes, so they need no quoting.
  std::string csv = "trivia,a0,a1,a2,correct\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    csv += "Pregunta " + n + "?,Respuesta " + n + ".0,Respuesta " + n + ".1,Respuesta " + n +
           ".2," + std::to_string(i % 3) + "\n";
  }
  return csv;
}

// Gives each test its own server, data folder and question table, and puts the process-wide state
// back afterwards. A typical test sets the profile with OwesTrivia, scripts the draw through Open,
// moves the game clock with Advance, presses a button, and then lets PumpUntilAnswered finish the
// report before it looks at the server.
class TriviaScreenTest : public ::testing::Test {
 protected:
  static constexpr int kRows = 10;

  void SetUp() override {
    menus::RegisterMenuComponents();
    RegisterTriviaScreen();
    // The screen reports to the loopback server, whose address is known only once it exists, so
    // the source is set anew for every test.
    Services::ServicesConstants::SetSettingsSource(
        std::make_shared<BaseUriSource>(server.BaseUri()));
    server.SetDefaultAnswer(200, truco::testing::RecordingServer::kOkBody);
    // Both are single instances that outlive a test; without this a test would start with the
    // profile and the attempts of the one before.
    PlayerProfile::ForgetInstance();
    TriviaPlayerData::ForgetInstance();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep runs side by side from sharing a folder, and
    // remove_all clears what an interrupted run with the same id may have left.
    folder = std::filesystem::path(::testing::TempDir()) /
             (std::string("trivia_") + info->test_suite_name() + "_" + info->name() + "_" +
              std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    // The game's assets, but a question table of the test's own.
    const std::filesystem::path real = truco::runtime::Resources::DefaultRoot();
    const std::filesystem::path assets = folder / "assets";
    std::filesystem::create_directories(assets / "text");
    for (const auto& entry : std::filesystem::directory_iterator(real)) {
      // The folder "text" was made above as a real directory. Linking the game's own in its place
      // would clash with it, and WriteTable must write to the test's copy, not to the shipped
      // table.
      if (entry.path().filename() == "text") continue;
      std::filesystem::create_directory_symlink(entry.path(), assets / entry.path().filename());
    }
    WriteTable(Table(kRows));
    runtime::RuntimeOptions options;
    options.assets = assets;
    options.dataFolder = folder / "data";
    // Comes last, because the runtime is given the assets and data folders prepared above.
    headless = std::make_unique<runtime::Headless>(options, kFrame);
  }

  // The runtime goes before the two instances that were obtained from it, and the folder goes
  // last, when nothing of the runtime is left to use it. The settings source is cleared because
  // the server's address is of no use after this test.
  void TearDown() override {
    headless.reset();
    PlayerProfile::ForgetInstance();
    TriviaPlayerData::ForgetInstance();
    Services::ServicesConstants::SetSettingsSource(nullptr);
    std::filesystem::remove_all(folder);
  }

  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is on disk when the call returns. It needs the folder SetUp creates.
  void WriteTable(const std::string& csv) {
    std::ofstream(folder / "assets" / "text" / "trivia.csv") << csv;
  }

  runtime::Runtime& rt() { return headless->runtime(); }
  PlayerProfile& Profile() { return PlayerProfile::Instance(rt()); }
  TriviaPlayerData& Memory() { return TriviaPlayerData::Instance(rt()); }
  // Valid only while the trivia scene is the current one; in another scene the cast gives null.
  // Call it afresh after a scene load instead of keeping the reference.
  M& Screen() { return *dynamic_cast<M*>(rt().controller()); }

  // A player who owes the trivia of a first-round win (105) in tournament 31.
  void OwesTrivia(int32_t state = 105) {
    // The state code picks the outcome. In these tests a right answer turns 105 into 103, 108 into
    // 106 and 213 into 211, and a wrong third attempt turns 105 into 104.
    Profile().mail = "ana@correo.com";
    Profile().tournamentID = 31;
    Profile().tournamentName = "Copa de Verano";
    Profile().myTournamentState = state;
    Profile().mustAnswerTrivia = 1;
    Profile().SaveTournamentData();
    Profile().SaveNotificationData();
  }

  // Opens the screen with the draws the test scripts, and runs its first frame.
  void Open(std::deque<int> draws) {
    // The span is 9 for 10 rows, as the screen leaves the last row out of the draw. Both objects
    // go away when Open returns, so a later reload draws from the usual source unless the test
    // puts another script in place.
    ScriptedDraws random(kRows - 1, std::move(draws));
    ScopedSharedRandom scope(random);
    // An ASSERT in a helper leaves only the helper. The test itself goes on, and its next check
    // shows the failure.
    ASSERT_TRUE(rt().LoadSceneNow(M::kSceneName));
    headless->Step();
    // Further scripted draws, if any, happen in the next frames.
    while (random.left() > 0 && Screen().triviaIndx < 0) headless->Step();
  }

  std::string Question() { return Screen().answerText->text; }
  std::string AnswerLabel(size_t i) {
    return Screen()
        .optionButtons[i]
        ->gameObject()
        .GetComponentInChildren<runtime::Text>(true)
        ->text;
  }
  // The button of the right (or a wrong) answer to the question shown.
  const char* ButtonFor(bool right) {
    static const char* names[] = {"Boton_A", "Boton_B", "Boton_C"};
    // Table marks answer i % 3 as right, so row 5 gives 2: Boton_C is right, and the wrong choice
    // wraps round to Boton_A. A question must be on screen, since a triviaIndx of -1 would index
    // outside the names.
    const int correct = Screen().triviaIndx % 3;
    return names[right ? correct : (correct + 1) % 3];
  }
  void Press(const char* name) { ASSERT_TRUE(headless->Click(name)) << name; }

  // Waits for the backend's answers without moving the game clock.
  bool PumpUntilAnswered() {
    // The deadline is in real time because the answers come over a real socket. Ten seconds only
    // bounds a hang; the loop ends as soon as no routine is pending and no request is in flight.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Tools::Concurrency::EngineThreading::PendingRoutines() != 0 ||
           Tools::REST::Commands::HttpClient::Shared()->InFlight() != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Tools::REST::Commands::HttpClient::Shared()->WaitForActivity(std::chrono::milliseconds(20));
      // Runs the routines that wait for the answer without stepping the headless runtime, so the
      // screen's own timers stand still and the tests can measure them from the press.
      Tools::Concurrency::EngineThreading::Update(kFrame);
    }
    return true;
  }

  std::vector<std::string> Marks() {
    std::vector<std::string> marks;
    for (runtime::Picture* mark : Screen().playedPoints) marks.push_back(mark->sprite);
    return marks;
  }

  // Declared first, so it is built before the other members and destroyed after them, and captures
  // what they log in between.
  log::Capture logs;
  truco::testing::RecordingServer server;
  std::filesystem::path folder;
  std::unique_ptr<runtime::Headless> headless;
};

// ResetData matters here: a fresh memory counts row 0 as asked, while a reset one holds -1, which
// matches no row.
TEST_F(TriviaScreenTest, ShowsTheDrawnQuestionItsAnswersAndTheTournament) {
  OwesTrivia();
  Memory().ResetData();
  Open({4});
  EXPECT_EQ(Screen().triviaIndx, 4) << "after a reset the first draw is taken";
  EXPECT_EQ(Question(), "Pregunta 4?");
  EXPECT_EQ(AnswerLabel(0), "Respuesta 4.0");
  EXPECT_EQ(AnswerLabel(2), "Respuesta 4.2");
  EXPECT_EQ(Screen().tournamentTitleText->text, "Torneo Copa de Verano");
  EXPECT_EQ(Memory().indx1, 4);
  EXPECT_EQ(Marks(),
            (std::vector<std::string>{"trivia_pendiente", "trivia_pendiente", "trivia_pendiente"}));
  // The bar shrinks with the time left.
  headless->Advance(30);
  // The tolerance of 0.01 takes in the frame that Open ran before the 30 seconds.
  EXPECT_NEAR(Screen().timeBar->localScale.x, 0.5f, 0.01f);
}

// The word is recognised in any case and in any place, and only a name without it gets the prefix.
TEST_F(TriviaScreenTest, TitleSaysTorneoOnce) {
  EXPECT_EQ(M::TournamentTitle("Copa de Verano"), "Torneo Copa de Verano");
  EXPECT_EQ(M::TournamentTitle("TORNEO de Invierno"), "TORNEO de Invierno");
  EXPECT_EQ(M::TournamentTitle("Gran Torneo"), "Gran Torneo");
}

// With 10 rows the draws must run from 0 to 8. The fixed seed makes the 60 loads repeat exactly,
// and asking for 8 of the 9 possible rows leaves room for one that does not come up.
TEST_F(TriviaScreenTest, TheLastRowIsNeverDrawn) {
  OwesTrivia();
  std::set<int> drawn;
  SeededRandom random(7);
  ScopedSharedRandom scope(random);
  for (int load = 0; load < 60; ++load) {
    // Without the reset an earlier index could be refused, and the single Step below would then
    // find no question drawn yet.
    Memory().ResetData();
    ASSERT_TRUE(rt().LoadSceneNow(M::kSceneName));
    headless->Step();
    drawn.insert(Screen().triviaIndx);
  }
  EXPECT_EQ(*drawn.begin(), 0);
  EXPECT_EQ(*drawn.rbegin(), kRows - 2);
  EXPECT_GE(drawn.size(), 8u);
}

// A refused draw is not repeated within the frame: triviaIndx stays negative and the next frame
// draws again. That is why Open keeps stepping while draws are left, and why the log shows 0 twice
// before 3.
TEST_F(TriviaScreenTest, AQuestionAlreadyAskedIsDrawnAgainOnTheNextFrame) {
  OwesTrivia();
  // A fresh install: the stored indexes are 0, so row 0 counts as asked.
  Open({0, 0, 3});
  EXPECT_EQ(Screen().triviaIndx, 3);
  EXPECT_EQ(Question(), "Pregunta 3?");
  std::vector<std::string> draws;
  for (const std::string& line : logs.lines()) {
    if (line.starts_with("Trivia Indx: ")) draws.push_back(line);
  }
  EXPECT_EQ(draws,
            (std::vector<std::string>{"Trivia Indx: 0", "Trivia Indx: 0", "Trivia Indx: 3"}));
}

TEST_F(TriviaScreenTest, RightAnswerAtTheFirstAttemptReportsTheNextState) {
  OwesTrivia(105);
  Memory().ResetData();
  Open({2});
  // The answers take a press only after the uncovering, so each test waits this long before
  // pressing.
  headless->Advance(M::kUncoverSeconds);
  Press(ButtonFor(true));
  EXPECT_EQ(rt().playedSounds().back(), "right_answer");
  // Disabled at once, so a second press cannot count as another attempt while the report is under
  // way.
  EXPECT_FALSE(Screen().optionButtons[0]->interactable);
  ASSERT_TRUE(PumpUntilAnswered());
  ASSERT_EQ(server.ReceivedCount(), 1u);
  const auto request = server.received()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_NE(request.target.find("UpdatePlayerState"), std::string::npos);
  EXPECT_EQ(request.body,
            R"({"UserEmail":"ana@correo.com","TournamentId":31,"PlayerStatusCode":103})");
  EXPECT_EQ(Profile().myTournamentState, 103);
  EXPECT_EQ(Profile().mustAnswerTrivia, 0);
  EXPECT_EQ(Memory().trial1, 0) << "a right outcome resets the memory";
  EXPECT_EQ(Memory().indx1, -1);
  EXPECT_EQ(Marks()[0], "trivia_acierto");
  EXPECT_EQ(logs.lines().back(), "Trivia | Estado del jugador recibido con éxito");

  // Waiting for the server moved no game time, so the stay is still counted from the press. The
  // two checks pin the return to the menu between 0.1 s before and 0.1 s after twice
  // kReportSeconds.
  headless->Advance(2 * M::kReportSeconds - 0.1);
  EXPECT_EQ(rt().sceneName(), M::kSceneName);
  headless->Advance(0.2);
  EXPECT_EQ(rt().sceneName(), M::kMainMenuScene);
}

TEST_F(TriviaScreenTest, WrongAnswerReloadsWithAnotherQuestionThenRightAtTheSecond) {
  OwesTrivia(108);
  Memory().ResetData();
  Open({5});
  headless->Advance(M::kUncoverSeconds);
  Press(ButtonFor(false));
  EXPECT_EQ(rt().playedSounds().back(), "wrong_answer");
  EXPECT_EQ(Memory().trial1, -1);
  EXPECT_EQ(Marks()[0], "trivia_error");
  // Taken before the wait, so that the difference shows exactly one reload.
  const uint64_t loads = rt().sceneLoadCount();
  {
    // The reload draws 5 again (asked at attempt 1), then 6.
    ScriptedDraws random(kRows - 1, {5, 6});
    ScopedSharedRandom scope(random);
    headless->Advance(2 * M::kRetrySeconds + 0.1);
    EXPECT_EQ(rt().sceneLoadCount(), loads + 1);
    EXPECT_EQ(rt().sceneName(), M::kSceneName);
    headless->Step();
  }
  EXPECT_EQ(Screen().triviaIndx, 6);
  EXPECT_EQ(Memory().indx2, 6);
  EXPECT_EQ(Marks()[0], "trivia_error") << "the first attempt's mark stays";
  // A wrong attempt with others still to come is kept on the device; nothing goes to the server
  // until there is an outcome.
  EXPECT_EQ(server.ReceivedCount(), 0u);

  headless->Advance(M::kUncoverSeconds);
  Press(ButtonFor(true));
  ASSERT_TRUE(PumpUntilAnswered());
  ASSERT_EQ(server.ReceivedCount(), 1u);
  EXPECT_NE(server.received()[0].body.find("\"PlayerStatusCode\":106"), std::string::npos);
  EXPECT_EQ(Profile().myTournamentState, 106);
  EXPECT_EQ(Memory().trial3, 0) << "the third attempt is never played";
}

// Starts at the third attempt by marking two as wrong (-1). Rows 1 and 2 count as asked, so the
// scripted 7 is free to be taken.
TEST_F(TriviaScreenTest, WrongThirdAttemptReportsTheWrongOutcomeWithoutReloading) {
  OwesTrivia(105);
  Memory().trial1 = -1;
  Memory().trial2 = -1;
  Memory().indx1 = 1;
  Memory().indx2 = 2;
  Memory().indx3 = -1;
  Memory().SaveData();
  Open({7});
  EXPECT_EQ(Marks(),
            (std::vector<std::string>{"trivia_error", "trivia_error", "trivia_pendiente"}));
  headless->Advance(M::kUncoverSeconds);
  const uint64_t loads = rt().sceneLoadCount();
  Press(ButtonFor(false));
  ASSERT_TRUE(PumpUntilAnswered());
  ASSERT_EQ(server.ReceivedCount(), 1u);
  EXPECT_NE(server.received()[0].body.find("\"PlayerStatusCode\":104"), std::string::npos);
  EXPECT_EQ(Profile().myTournamentState, 104);
  EXPECT_EQ(Memory().trial3, -1) << "a wrong outcome keeps the memory";
  EXPECT_NE(std::find(logs.lines().begin(), logs.lines().end(), "Trivia: contestaste mal!"),
            logs.lines().end());
  headless->Advance(2 * M::kReportSeconds + 0.1);
  // The one extra load is the main menu's. A retry of the trivia would have made it two.
  EXPECT_EQ(rt().sceneLoadCount(), loads + 1);
  EXPECT_EQ(rt().sceneName(), M::kMainMenuScene);
}

// The timeout must act once, not on each frame after the limit. trial1 turns to -1 while trial2
// stays 0, through a further second and a late press.
TEST_F(TriviaScreenTest, RunningOutOfTimeIsOneWrongAttempt) {
  OwesTrivia();
  Memory().ResetData();
  Open({3});
  const size_t sounds = rt().playedSounds().size();
  headless->Advance(Screen().timeToAnswer + 0.1);
  EXPECT_EQ(Memory().trial1, -1);
  EXPECT_EQ(Memory().trial2, 0);
  headless->Advance(1.0);
  EXPECT_FALSE(headless->Click(ButtonFor(true))) << "too late: the answers no longer take a press";
  EXPECT_EQ(Memory().trial2, 0);
  int wrongSounds = 0;
  for (size_t i = sounds; i < rt().playedSounds().size(); ++i) {
    // Adds 1 for each match, as the comparison converts to an integer. Counting starts at the size
    // taken before the wait, which leaves out earlier sounds.
    wrongSounds += rt().playedSounds()[i] == "wrong_answer";
  }
  EXPECT_EQ(wrongSounds, 1);
  headless->Advance(2 * M::kRetrySeconds);
  EXPECT_EQ(Screen().playerHasAnswered, false) << "a fresh attempt";
  EXPECT_EQ(Memory().trial1, -1);
}

// The server answers with HTTP 200 and puts the failure in the body's Status, so the screen has to
// read the value and cannot go by the HTTP code alone.
TEST_F(TriviaScreenTest, AFailedReportStillReturnsToTheMenuWithTheError) {
  OwesTrivia(213);
  Memory().ResetData();
  server.SetDefaultAnswer(
      200, R"({"Status":{"Value":3,"Name":"UserNotFound","Description":"no existe"}})");
  Open({1});
  headless->Advance(M::kUncoverSeconds);
  Press(ButtonFor(true));
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(Question(), "[Error Trivia]\nUpdatePlayerStateResponse\nCod [3]");
  EXPECT_NE(std::find(logs.lines().begin(), logs.lines().end(),
                      "Trivia | Valor: 3 Nombre: UserNotFound Descripcion: no existe"),
            logs.lines().end());
  EXPECT_EQ(Profile().myTournamentState, 211) << "the new state is kept on the device";
  headless->Advance(2 * M::kReportSeconds + 0.1);
  EXPECT_EQ(rt().sceneName(), M::kMainMenuScene);
}

// mustAnswerTrivia is 1 here too, so it is the state code that decides: 100 has no trivia outcome,
// and a right answer leaves it as it is.
TEST_F(TriviaScreenTest, AStateThatOwesNoTriviaIsKeptAndNotReported) {
  OwesTrivia(100);
  Memory().ResetData();
  Open({1});
  headless->Advance(M::kUncoverSeconds);
  Press(ButtonFor(true));
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(server.ReceivedCount(), 0u);
  EXPECT_EQ(Profile().myTournamentState, 100);
  headless->Advance(2 * M::kReportSeconds + 0.1);
  EXPECT_EQ(rt().sceneName(), M::kMainMenuScene);
}

// Leaving is not an attempt: trial1 stays 0 and nothing is sent, so the player still owes the
// trivia on coming back.
TEST_F(TriviaScreenTest, ReturningToTheMenuLeavesTheTriviaOwed) {
  OwesTrivia();
  Memory().ResetData();
  Open({1});
  headless->Advance(M::kUncoverSeconds);
  Press("Boton_Volver");
  EXPECT_EQ(rt().playedSounds().back(), "button_click");
  headless->Advance(2 * M::kLeaveSeconds + 0.05);
  EXPECT_EQ(rt().sceneName(), M::kMainMenuScene);
  EXPECT_EQ(Profile().mustAnswerTrivia, 1);
  EXPECT_EQ(Memory().trial1, 0);
  EXPECT_EQ(server.ReceivedCount(), 0u);
}

TEST_F(TriviaScreenTest, EscapeGoesBackUnlessTheReportIsOnItsWay) {
  OwesTrivia();
  Memory().ResetData();
  Open({1});
  headless->Advance(M::kUncoverSeconds);
  headless->PressKey(runtime::Key::Escape);
  headless->Step();
  headless->Advance(2 * M::kLeaveSeconds + 0.05);
  EXPECT_EQ(rt().sceneName(), M::kMainMenuScene);
  EXPECT_EQ(Profile().mustAnswerTrivia, 1);
  EXPECT_EQ(server.ReceivedCount(), 0u);

  // Answered: Escape is ignored; the screen leaves on its own after the report's answer.
  Open({1});
  headless->Advance(M::kUncoverSeconds);
  // ButtonFor reads the row on screen at this moment, so the press is right whichever question was
  // drawn.
  Press(ButtonFor(true));
  headless->PressKey(runtime::Key::Escape);
  headless->Step();
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(server.ReceivedCount(), 1u);
  EXPECT_EQ(Profile().myTournamentState, 103);
  // Had Escape been obeyed, the menu would be open by now, as leaving takes twice kLeaveSeconds.
  headless->Advance(2 * M::kLeaveSeconds + 0.05);
  EXPECT_EQ(rt().sceneName(), M::kSceneName) << "not cut short by the Escape";
  headless->Advance(2 * M::kReportSeconds);
  EXPECT_EQ(rt().sceneName(), M::kMainMenuScene);
}

TEST_F(TriviaScreenTest, ATableWithoutQuestionsSaysSoAndLetsThePlayerLeave) {
  // Rewriting the file after SetUp works because the question table is read later than the
  // runtime's creation.
  WriteTable("trivia,a0,a1,a2,correct\n");
  OwesTrivia();
  Open({});
  EXPECT_EQ(Screen().triviaIndx, -1);
  EXPECT_EQ(Question(), "No hay preguntas para la Trivia.\nVolvé al menú.");
  EXPECT_FALSE(Screen().optionButtons[1]->interactable);
  headless->Advance(Screen().timeToAnswer + 1);
  EXPECT_EQ(Memory().trial1, 0) << "no question, no attempt";
}

// Sprites, sounds and button methods are joined to the scene by name, so the compiler cannot catch
// a misspelt one. This walk over the loaded scene does.
TEST_F(TriviaScreenTest, EveryPictureSoundAndButtonOfTheSceneExists) {
  OwesTrivia();
  Open({1});
  auto* controller = dynamic_cast<runtime::Behaviour*>(rt().controller());
  ASSERT_NE(controller, nullptr);
  int buttons = 0;
  rt().VisitAll(true, [&](const runtime::GameObject& object) {
    if (auto* picture = object.GetComponent<runtime::Picture>();
        picture && !picture->sprite.empty()) {
      EXPECT_TRUE(rt().resources().Find(runtime::AssetKind::Sprite, picture->sprite))
          << picture->sprite;
    }
    if (auto* button = object.GetComponent<runtime::Button>()) {
      ++buttons;
      EXPECT_EQ(button->onClick.size(), 1u) << object.name();
      // The check above does not stop the test, so the size is tested again before onClick[0] is
      // read.
      if (button->onClick.size() == 1) {
        EXPECT_TRUE(controller->HasMethod(button->onClick[0].method)) << object.name();
      }
    }
    return true;
  });
  // The three answers and the button back to the menu.
  EXPECT_EQ(buttons, 4);
  // These names sit in the controller's fields, not in a Picture of the scene, so the walk above
  // does not reach them before an answer puts one on show.
  for (const std::string* sprite : {&Screen().rightAnswer, &Screen().wrongAnswer}) {
    EXPECT_TRUE(rt().resources().Find(runtime::AssetKind::Sprite, *sprite)) << *sprite;
  }
  for (const std::string* clip :
       {&Screen().clipClicButton, &Screen().clipRightAnswer, &Screen().clipWrongAnswer}) {
    EXPECT_TRUE(rt().resources().Find(runtime::AssetKind::Sound, *clip)) << *clip;
  }
}

}  // namespace
}  // namespace truco::trivia::testing
