// The score keeper: counters within their bounds, the plus buttons at the target, switching
// boards, restart, a point given back while its mark is leaving, and leaving the screen.
#include <gmock/gmock.h>

#include "ShellTestSupport.h"

namespace truco::shell::testing {
namespace {

using scorekeeper::ScoreboardManager;

// Works the score keeper through its on-screen buttons and compares the counters, their labels,
// the drawn marks and the state of the plus buttons. The profile's target is set before OpenBoard,
// which also fills the board pointer and so has to come first, and again after a Restart. A press
// changes the counters at once while the marks grow or shrink over time, so tests call Settle
// before judging marks at rest, except where the immediate state is the point.
struct ScoreboardTest : ShellFixture {
  ScoreboardManager* board = nullptr;

  void OpenBoard() {
    Open("Score_Board");
    board = &Controller<ScoreboardManager>();
    headless->Advance(0.6);  // the cover is gone
  }
  // Presses a button through the screen, as a finger would.
  void Press(const std::string& button) { ASSERT_TRUE(headless->Click(button)) << button; }
  // Each press has to land. A plus button stopped at the target refuses the click, so asking for
  // more presses than the target allows fails the test.
  void PressTimes(const std::string& button, int times) {
    for (int press = 0; press < times; ++press) Press(button);
  }
  // Lets the marks' tweens finish.
  void Settle() { headless->Advance(0.4); }
  // In plusMinusButtons the plus buttons sit at 0 and 2 and the minus buttons at 1 and 3.
  runtime::Button& Plus(size_t index) { return *board->plusMinusButtons[index]; }
  std::string PictureOf(const runtime::Button& button) {
    return button.gameObject().GetComponent<runtime::Picture>()->sprite;
  }
  // Both plus buttons are checked together, since one counter at the target stops them both. The
  // minus buttons must stay usable in either case, or a point could not be taken back.
  void ExpectPlusUsable(bool usable) {
    for (size_t index : {0u, 2u}) {
      EXPECT_EQ(Plus(index).interactable, usable) << index;
      // A stopped button keeps its pressed picture as its sprite, so it looks held down.
      EXPECT_EQ(PictureOf(Plus(index)),
                usable ? board->plusButtonNormalSprite : Plus(index).pressedSprite)
          << index;
    }
    EXPECT_TRUE(board->plusMinusButtons[1]->interactable);
    EXPECT_TRUE(board->plusMinusButtons[3]->interactable);
  }
  // Checks each counter against its label too, which catches a change that was not written to the
  // screen.
  void ExpectScore(int mine, int theirs) {
    EXPECT_EQ(board->myPoints, mine);
    EXPECT_EQ(board->enemyPoints, theirs);
    EXPECT_EQ(TextOf("Puntos_Nosotros"), std::to_string(mine));
    EXPECT_EQ(TextOf("Puntos_Ellos"), std::to_string(theirs));
  }
};

TEST_F(ScoreboardTest, OpensOnTheProfilesTargetWithEveryMarkHiddenAndTheCoverGone) {
  struct Case {
    int pointsIndx;
    int target;
  };
  // Index 1 selects 30; the 7 matches neither board and must fall back to 15.
  for (Case test : {Case{0, 15}, Case{1, 30}, Case{7, 15}}) {
    Restart();
    profile().pointsIndx = test.pointsIndx;
    OpenBoard();
    EXPECT_EQ(board->maxPoints, test.target);
    EXPECT_EQ(TextOf("Valor"), std::to_string(test.target));
    ASSERT_EQ(board->myPointsObjects15.size(), 15u);
    ASSERT_EQ(board->enemyPointsObjects15.size(), 15u);
    ASSERT_EQ(board->myPointsObjects30.size(), 30u);
    ASSERT_EQ(board->enemyPointsObjects30.size(), 30u);
    for (const auto* list : {&board->myPointsObjects15, &board->enemyPointsObjects15,
                             &board->myPointsObjects30, &board->enemyPointsObjects30}) {
      EXPECT_EQ(board->CountShown(*list), 0);
    }
    // Mark i stands for point i + 1: the lists follow the names, not the scene's order.
    EXPECT_EQ(board->myPointsObjects30[9]->name(), "Mio_10");
    EXPECT_EQ(board->enemyPointsObjects15[0]->name(), "Rival_01");
    ExpectScore(0, 0);
    EXPECT_FALSE(board->exitImage->gameObject().activeSelf());
    EXPECT_FALSE(board->endMacthImage->gameObject().activeSelf());
    EXPECT_EQ(Object("Tablero_15").activeSelf(), test.target == 15);
    EXPECT_EQ(Object("Tablero_30").activeSelf(), test.target == 30);
    ExpectPlusUsable(true);
  }
}

TEST_F(ScoreboardTest, CountersStayWithinZeroAndTheTarget) {
  OpenBoard();
  // The minus buttons accept clicks at zero, so the lower bound has to be held by the counter
  // itself.
  Press("Boton_MenosMio");
  Press("Boton_MenosRival");
  ExpectScore(0, 0);
  PressTimes("Boton_MasMio", 14);
  Press("Boton_MasRival");
  Settle();
  ExpectScore(14, 1);
  EXPECT_EQ(board->CountShown(board->myPointsObjects15), 14);
  EXPECT_EQ(board->CountShown(board->enemyPointsObjects15), 1);
  // Marks are drawn only on the board in use; the other board's list stays empty.
  EXPECT_EQ(board->CountShown(board->myPointsObjects30), 0);
  ExpectPlusUsable(true);

  // Fifteen: both plus buttons stop, for either player; a press on them does nothing.
  Press("Boton_MasMio");
  ExpectScore(15, 1);
  ExpectPlusUsable(false);
  // Theirs is only at 1, yet its plus button refuses the click because the other counter has
  // reached the target.
  EXPECT_FALSE(headless->Click("Boton_MasRival"));
  board->MyPlusButton();  // even called directly, the counter stays at the target
  ExpectScore(15, 1);

  // A minus brings both counters below the target again.
  Press("Boton_MenosMio");
  ExpectScore(14, 1);
  ExpectPlusUsable(true);
  Settle();
  EXPECT_EQ(board->CountShown(board->myPointsObjects15), 14);
}

TEST_F(ScoreboardTest, SwitchingFromThirtyToFifteenWithTwentyTwoCapsAtFifteen) {
  profile().pointsIndx = 1;
  OpenBoard();
  PressTimes("Boton_MasRival", 22);
  Settle();
  EXPECT_EQ(board->CountShown(board->enemyPointsObjects30), 22);

  Press("Boton_Objetivo");
  Settle();
  EXPECT_EQ(board->maxPoints, 15);
  EXPECT_EQ(TextOf("Valor"), "15");
  // The 22 is cut to the new target of 15. That counter now stands at the target, so the plus
  // buttons stop as well.
  ExpectScore(0, 15);
  EXPECT_EQ(board->CountShown(board->enemyPointsObjects15), 15);
  // The old board's marks are cleared, not just hidden along with the board.
  EXPECT_EQ(board->CountShown(board->enemyPointsObjects30), 0);
  EXPECT_TRUE(Object("Tablero_15").activeSelf());
  EXPECT_FALSE(Object("Tablero_30").activeSelf());
  ExpectPlusUsable(false);
}

TEST_F(ScoreboardTest, SwitchingFromFifteenToThirtyReenablesThePlusButtons) {
  OpenBoard();
  PressTimes("Boton_MasMio", 15);
  // Uses Click and not Press, because here a refused click is the expected result.
  EXPECT_FALSE(headless->Click("Boton_MasRival"));  // stopped: we are at the target
  EXPECT_EQ(board->enemyPoints, 0);
  // Dropping to 14 frees the plus buttons, so the other side can take its 7 points before ours
  // returns to 15.
  Press("Boton_MenosMio");
  PressTimes("Boton_MasRival", 7);
  Press("Boton_MasMio");
  ExpectScore(15, 7);
  ExpectPlusUsable(false);

  Press("Boton_Objetivo");
  Settle();
  EXPECT_EQ(board->maxPoints, 30);
  // With the target raised to 30, a counter at 15 is no longer at the limit; both counts carry
  // over unchanged.
  ExpectPlusUsable(true);
  EXPECT_EQ(board->CountShown(board->myPointsObjects30), 15);
  EXPECT_EQ(board->CountShown(board->enemyPointsObjects30), 7);
  EXPECT_EQ(board->CountShown(board->myPointsObjects15), 0);
  EXPECT_EQ(board->CountShown(board->enemyPointsObjects15), 0);
}

TEST_F(ScoreboardTest, RestartHidesEveryMarkAndShowsZeroTwice) {
  OpenBoard();
  PressTimes("Boton_MasMio", 15);
  // Going back from 15 to 14 frees the plus buttons again; without it the nine presses that follow
  // would be refused.
  PressTimes("Boton_MenosMio", 1);
  PressTimes("Boton_MasRival", 9);
  Settle();
  Press("Boton_Reiniciar");
  Press("Panel_Reiniciar_Si");
  ExpectScore(0, 0);
  // No Settle comes before this: restart must hide the marks at once instead of letting them
  // shrink. It reads activeSelf because CountShown already leaves out a mark that is still
  // shrinking.
  for (const auto* list : {&board->myPointsObjects15, &board->enemyPointsObjects15}) {
    for (const runtime::GameObject* mark : *list) EXPECT_FALSE(mark->activeSelf()) << mark->name();
  }
  ExpectPlusUsable(true);
}

TEST_F(ScoreboardTest, MarksGrowInAndShrinkOutAndAPointGivenBackStaysDrawn) {
  OpenBoard();
  Press("Boton_MasMio");
  runtime::GameObject& first = *board->myPointsObjects15[0];
  EXPECT_TRUE(first.activeSelf());
  EXPECT_LT(first.localScale.x, 1.0f);  // growing
  Settle();
  EXPECT_FLOAT_EQ(first.localScale.x, 1.0f);

  // Minus, then plus before the mark has finished leaving: the point is drawn.
  Press("Boton_MenosMio");
  EXPECT_TRUE(first.activeSelf());  // still shrinking
  // A leaving mark stops counting as soon as the point is taken, although its object stays active
  // until the shrink ends.
  EXPECT_EQ(board->CountShown(board->myPointsObjects15), 0);
  Press("Boton_MasMio");
  // Long enough for the interrupted shrink to have ended too; had it still been running, it would
  // have hidden the mark again.
  Settle();
  EXPECT_TRUE(first.activeSelf());
  EXPECT_FLOAT_EQ(first.localScale.x, 1.0f);
  EXPECT_EQ(board->CountShown(board->myPointsObjects15), 1);

  // With nothing interrupting it, the shrink ends by switching the mark off.
  Press("Boton_MenosMio");
  Settle();
  EXPECT_FALSE(first.activeSelf());
}

TEST_F(ScoreboardTest, EachButtonPlaysItsSound) {
  OpenBoard();
  struct Case {
    const char* button;
    const char* clip;
  };
  // The order matters: the yes button can be pressed only once Boton_Reiniciar has opened the
  // question, and the exit comes last because it leaves the screen. The rival's minus is pressed
  // at zero and still plays its clip.
  for (Case test : {Case{"Boton_MasMio", "score_plus"}, Case{"Boton_MenosRival", "score_minus"},
                    Case{"Boton_Reiniciar", "open_menu"}, Case{"Panel_Reiniciar_Si", "score_minus"},
                    Case{"Boton_Objetivo", "open_menu"}, Case{"Boton_Salir", "open_menu"}}) {
    Press(test.button);
    ASSERT_FALSE(rt().playedSounds().empty());
    EXPECT_EQ(rt().playedSounds().back(), test.clip) << test.button;
  }
}

TEST_F(ScoreboardTest, ExitCoversForOneSecondThenLoadsTheMainMenu) {
  OpenBoard();
  Press("Boton_Salir");
  headless->PressKey(runtime::Key::Escape);  // already leaving: the cover does not start over
  runtime::Picture& cover = *board->exitImage;
  EXPECT_TRUE(cover.gameObject().activeSelf());
  // Nothing is requested at 0.9 s, while the cover is still not opaque; the request comes by 0.9 +
  // 0.15 = 1.05 s, just past the full second.
  EXPECT_EQ(NextRequest(0.9), "");
  EXPECT_LT(cover.alpha(), 1.0f);
  EXPECT_EQ(NextRequest(0.15), "Menu_Main");
}

// A counter at the target says who won, and the plus buttons read as out of use (pressed
// picture, dimmed sign) until a point is taken back.
TEST_F(ScoreboardTest, AtTheTargetTheRibbonSaysWhoWonAndThePlusSignsDim) {
  profile().pointsIndx = 0;  // 15
  OpenBoard();
  runtime::GameObject& ribbon = board->endMacthImage->gameObject();
  const auto winner = [&] {
    return ribbon.FindChild("Texto_Ganador")->GetComponent<runtime::Text>();
  };
  const auto sign = [&](size_t index) {
    return Plus(index).gameObject().GetComponentInChildren<runtime::Text>(true)->alpha();
  };
  EXPECT_FALSE(ribbon.activeSelf());
  PressTimes("Boton_MasMio", 15);
  EXPECT_TRUE(ribbon.activeSelf());
  EXPECT_EQ(winner()->text, "¡GANAMOS!");
  EXPECT_EQ(board->endMacthImage->sprite, "table/end_won");
  ExpectPlusUsable(false);
  // The sign is a Text below the button with an alpha of its own, dimmed apart from the button's
  // picture. Both signs dim although only one side has reached the target.
  EXPECT_FLOAT_EQ(sign(0), 0.45f);
  EXPECT_FLOAT_EQ(sign(2), 0.45f);

  Press("Boton_MenosMio");
  EXPECT_FALSE(ribbon.activeSelf());
  ExpectPlusUsable(true);
  EXPECT_FLOAT_EQ(sign(0), 1.0f);

  // Ours stays at 14 while theirs reaches 15, so the ribbon must now name the other side and swap
  // its picture.
  PressTimes("Boton_MasRival", 15);
  EXPECT_TRUE(ribbon.activeSelf());
  EXPECT_EQ(winner()->text, "GANARON ELLOS");
  EXPECT_EQ(board->endMacthImage->sprite, "table/end_lost");
  Press("Boton_Reiniciar");
  Press("Panel_Reiniciar_Si");
  EXPECT_FALSE(ribbon.activeSelf());
}

TEST_F(ScoreboardTest, EscapeLeavesAsTheExitButtonDoes) {
  OpenBoard();
  headless->PressKey(runtime::Key::Escape);
  EXPECT_TRUE(board->exitImage->gameObject().activeSelf());
  EXPECT_EQ(rt().playedSounds().back(), "open_menu");
  EXPECT_EQ(NextRequest(1.1), "Menu_Main");
}

// "Reiniciar" asks first: NO (or Escape) keeps both counters, and nothing under the question
// takes a press while it is open.
TEST_F(ScoreboardTest, RestartAsksFirst) {
  OpenBoard();
  PressTimes("Boton_MasMio", 3);
  Settle();
  runtime::GameObject* question = rt().Find("Panel_Reiniciar");
  ASSERT_NE(question, nullptr);
  EXPECT_FALSE(question->activeSelf());
  Press("Boton_Reiniciar");
  EXPECT_TRUE(question->activeSelf());
  ExpectScore(3, 0);
  // The result of the click is ignored; what counts is that the score underneath stays at 3 to 0.
  headless->Click("Boton_MasMio");  // covered by the question
  Settle();
  ExpectScore(3, 0);
  Press("Panel_Reiniciar_No");
  EXPECT_FALSE(question->activeSelf());
  ExpectScore(3, 0);
  Press("Boton_Reiniciar");
  // Escape closes the question first and leaves the screen only when no question is open, so the
  // exit cover must stay hidden here.
  headless->PressKey(runtime::Key::Escape);
  EXPECT_FALSE(question->activeSelf());
  EXPECT_FALSE(board->exitImage->gameObject().activeSelf()) << "Escape closed the question only";
  ExpectScore(3, 0);
}

}  // namespace
}  // namespace truco::shell::testing
