// The end of a hand and of the match as the player sees them: who won what under "Fin de la
// mano", the last turn's bar put out, and a solid panel under the match result.
#include "offline_support.h"
#include "table/UIGameManager.h"

namespace truco::offline_testing {
namespace {

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::Player;
using Constants::Truco::TrucoState;

// Checks the end of a hand at two levels. Hand-built GameData rows go straight to
// UIGameManager::EndOfHandSummary, and then a real table is driven with the mazo button until the
// summary object can be read. The summary gets the scores from before the hand, so each row stores
// what a seat gained and the test adds that to fixed starting scores. The last test writes a
// finished hand into the live state, lets the table stage the match result and looks at the panel
// once the end button is in.
struct SummaryCase {
  const char* what;
  Player localSeat;
  TrucoState truco;
  Player handWinner;
  EnvidoState envido;
  Player envidoWinner;
  int32_t envidoPoints;
  Player florWinner;
  int32_t florPoints;
  int32_t gained1, gained2;  // points each seat gained in the hand
  const char* expected;
};

TEST(EndOfHandSummary, SaysWhoWonWhat) {
  // The hand's share is what a seat gained less its envido or flor points: in the third row seat 1
  // gains 4, 2 of them from the envido, which leaves 2 for the refused retruco. In the fourth row
  // the local seat is 2, so seat 2 reads as "Vos" and seat 1 by its name.
  const SummaryCase cases[] = {
      {"a truco won by the other seat", Player::PLAYER_1, TrucoState::TRUCO_QUERIDO,
       Player::PLAYER_2, EnvidoState::NADA, Player::NO_ONE, 0, Player::NO_ONE, 0, 0, 2,
       "Tabirel +2 (truco)"},
      {"a hand without calls and a refused envido", Player::PLAYER_1, TrucoState::NADA,
       Player::PLAYER_2, EnvidoState::ENVIDO_RECHAZADO, Player::PLAYER_1, 1, Player::NO_ONE, 0, 1,
       1, "Tabirel +1 (mano)\nVos +1 (envido no querido)"},
      {"the hand's winner also won the envido", Player::PLAYER_1, TrucoState::RETRUCO_RECHAZADO,
       Player::PLAYER_1, EnvidoState::ENVIDO_QUERIDO, Player::PLAYER_1, 2, Player::NO_ONE, 0, 4, 0,
       "Vos +2 (retruco no querido)\nVos +2 (envido)"},
      {"a flor, seen from seat 2", Player::PLAYER_2, TrucoState::VALECUATRO_QUERIDO,
       Player::PLAYER_1, EnvidoState::NADA, Player::NO_ONE, 0, Player::PLAYER_2, 3, 4, 3,
       "Ana +4 (vale cuatro)\nVos +3 (flor)"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    GameData gs;
    gs.player1Name = "Ana";
    gs.player2Name = "Tabirel";
    // The starting scores differ and are not zero, so printing a total or swapping the seats shows
    // up: in the first row seat 2 ends on 9 but the text must say +2.
    gs.player1Score = 5 + c.gained1;
    gs.player2Score = 7 + c.gained2;
    gs.trucoState = c.truco;
    gs.handWinner = c.handWinner;
    gs.envidoState = c.envido;
    gs.envidoWinner = c.envidoWinner;
    gs.envidoWinnedPoints = c.envidoPoints;
    gs.florWinner = c.florWinner;
    gs.florWinnedPoints = c.florPoints;
    if (c.florWinner != Player::NO_ONE) gs.florState = FlorState::FLOR_QUERIDO;
    EXPECT_EQ(UIGameManager::EndOfHandSummary(gs, c.localSeat, 5, 7), c.expected);
  }
}

TEST_F(OfflineTable, TheEndOfAHandSaysWhoWonWhatAndPutsTheBarOut) {
  Open(3);
  runtime::GameObject* bar = Rt().Find("Barra_Mia");
  Head().Advance(1.0);
  // The bar has to be lit first, or finding it out after the mazo would prove nothing.
  ASSERT_TRUE(bar->activeSelf());
  ASSERT_TRUE(Head().Click("Boton_Mazo"));
  ASSERT_FALSE(Gs().gameOnCourse);
  Head().Step();
  EXPECT_FALSE(bar->activeSelf()) << "nobody is on the clock";
  // With no cards to show the button comes in about 2.34 s after the hand ends, so 3 s is enough.
  ASSERT_TRUE(RunUntil([&] { return Table()->animNextHandButton->GetBool("ButtonIsIn"); }, 3.0));
  runtime::GameObject* summary = Rt().Find("Resumen_Fin_Mano");
  ASSERT_NE(summary, nullptr);
  EXPECT_TRUE(summary->activeInHierarchy());
  // Going to the mazo in round 1 with nothing sung gives the other seat 2 points.
  EXPECT_EQ(summary->GetComponent<runtime::Text>()->text, "Tabirel +2 (mano)");
}

TEST_F(OfflineTable, TheMatchResultSitsOnASolidPanel) {
  Open(3);
  GameData& gs = Gs();
  runtime::GameObject* backing = Rt().Find("Fondo_Fin_Partido");
  ASSERT_NE(backing, nullptr);
  EXPECT_FALSE(backing->activeSelf());
  // One point short of 15, so whatever AddTrucoPoints pays seat 1 reaches that score. The winner
  // is set before the call because the points go to handWinner.
  gs.player1Score = 14;
  gs.handWinner = Player::PLAYER_1;
  gs.gameOnCourse = false;
  gs.playerPlay = Player::NO_ONE;
  Rules::AddTrucoPoints(gs);
  Table()->GameFlowHandler();
  // The limit has to outlast the slower staging too, where the result appears only after 5.59 s
  // and the button follows it.
  ASSERT_TRUE(RunUntil([&] { return Table()->animEndMatchButton->GetBool("ButtonIsIn"); }, 9.0));
  EXPECT_TRUE(backing->activeSelf());
  // Being active does not make the panel solid; only full alpha does.
  EXPECT_EQ(backing->GetComponent<runtime::Picture>()->alpha(), 1.0f);
}

}  // namespace
}  // namespace truco::offline_testing
