// The local seat's time to act: 30 s on the offline table, counted from the start of its turn.
#include <algorithm>

#include "offline_support.h"

namespace truco::offline_testing {
namespace {

using Constants::Truco::EnvidoState;
using Constants::Truco::Player;
using truco::Action;

class TimeOut : public OfflineTable {};

TEST_F(TimeOut, PlayingInRoundOneWithNothingSungGivesTheBotTheHand) {
  Open(3);
  ASSERT_EQ(Gs().playerPlay, Player::PLAYER_1);
  int frames = 1;  // Open ran the first step, which started the local turn
  while (Gs().gameOnCourse && frames < 2000) {
    Head().Step();
    ++frames;
  }
  ASSERT_FALSE(Gs().gameOnCourse);
  // The timer passes 30 s in the step after 30 s of steps have been counted.
  float timer = 0;
  int expected = 0;
  while (!(timer > 30.0f)) {
    timer += 0.02f;
    ++expected;
  }
  EXPECT_EQ(frames, expected);
  EXPECT_EQ(Gs().handWinner, Player::PLAYER_2);
  EXPECT_EQ(Gs().player2Score, 2);
  EXPECT_EQ(Gs().player1Score, 0);
  EXPECT_EQ(Rt().playedSounds().back(), "no_quiero");
}

TEST_F(TimeOut, AnUnansweredEnvidoIsRefusedAndTheHandGoesOn) {
  Open(3);
  GameData& gs = Gs();
  // Seat 1 plays, then the bot (now to play) sings envido.
  ASSERT_TRUE(Head().PressAt("Carta_1"));
  Head().DragTo({540, 1000}, 8);
  Head().Release({540, 1000});
  ASSERT_EQ(gs.playerPlay, Player::PLAYER_2);
  Rules::CallEnvido(gs, Player::PLAYER_2, EnvidoState::ENVIDO_CANTADO);
  Table()->GameFlowHandler();
  ASSERT_EQ(gs.playerMustAnswer, Player::PLAYER_1);
  ASSERT_TRUE(RunUntil([&] { return gs.envidoWinner != Player::NO_ONE; }, 31.0));
  EXPECT_EQ(gs.envidoState, EnvidoState::ENVIDO_RECHAZADO);
  EXPECT_EQ(gs.envidoWinner, Player::PLAYER_2);
  EXPECT_EQ(gs.player2Score, 1);
  EXPECT_TRUE(gs.gameOnCourse);
  // The re-evaluation 2.25 s later gives the turn back, and the timer starts again.
  ASSERT_TRUE(RunUntil([&] { return gs.playerPlay != Player::NO_ONE; }, 2.5));
  Head().Step();
  EXPECT_LT(Table()->timer, 0.1f);
  EXPECT_TRUE(gs.gameOnCourse);
}

// The clock restarts whenever who must play or answer changes, also when the seat to play
// stays the same: after answering a raise the local seat has its whole time to play.
TEST_F(TimeOut, AnsweringARaiseGivesTheWholeTimeToPlay) {
  Open(3);
  GameData& gs = Gs();
  ASSERT_EQ(gs.playerPlay, Player::PLAYER_1);
  Table()->SeatMove(Player::PLAYER_1, Action::Truco());
  ASSERT_EQ(gs.playerMustAnswer, Player::PLAYER_2);
  Table()->SeatMove(Player::PLAYER_2, Action::Truco());  // retruco
  ASSERT_EQ(gs.playerMustAnswer, Player::PLAYER_1);
  Head().Advance(20.0);
  EXPECT_GT(Table()->timer, 19.9f);
  Table()->SeatMove(Player::PLAYER_1, Action::AnswerTruco(true));
  ASSERT_TRUE(RunUntil([&] { return gs.playerPlay == Player::PLAYER_1; }, 3.0));
  ASSERT_EQ(gs.playerMustAnswer, Player::NO_ONE);
  Head().Step();
  EXPECT_LT(Table()->timer, 0.05f);
  Head().Advance(29.0);
  EXPECT_TRUE(gs.gameOnCourse) << "not timed out 20 + 29 s into the turn";
  EXPECT_EQ(gs.player2Score, 0);
}

// The local seat's bar shows its time left, and turns red and blinks in its last 10 s.
TEST_F(TimeOut, TheLastSecondsOfTheLocalTurnAreMarked) {
  Open(3);
  runtime::GameObject* bar = Rt().Find("Barra_Mia");
  ASSERT_NE(bar, nullptr);
  auto* picture = bar->GetComponent<runtime::Picture>();
  Head().Advance(15.0);
  ASSERT_TRUE(bar->activeSelf());
  EXPECT_NEAR(bar->localScale.x, 0.5f, 0.01f);
  EXPECT_EQ(picture->color, runtime::Color{}) << "its own colour with time to spare";
  Head().Advance(6.0);
  EXPECT_EQ(picture->color.WithAlpha(1), UIGameManager::kTimeWarningColor);
  float lowest = 1, highest = 0;
  for (int frame = 0; frame < 30; ++frame) {
    Head().Step();
    lowest = std::min(lowest, picture->color.a);
    highest = std::max(highest, picture->color.a);
  }
  EXPECT_LT(lowest, 0.5f) << "it blinks";
  EXPECT_EQ(highest, 1.0f);
  // Once the hand is over (time out) the bar goes out.
  ASSERT_TRUE(RunUntil([&] { return !Gs().gameOnCourse; }, 10.0));
  Head().Step();
  EXPECT_FALSE(bar->activeSelf());
}

// The in-game menu: its SALIR asks before abandoning, and while the menu or the question is open
// the local seat's clock stands still (offline nobody else waits for it).
TEST_F(TimeOut, TheMenuAsksBeforeLeavingAndHoldsTheLocalClock) {
  Open(3);
  ASSERT_EQ(Gs().playerPlay, Player::PLAYER_1);
  Head().Advance(1.0);
  ASSERT_TRUE(Head().Click("Boton_Menu"));
  Head().Advance(0.5);
  const float held = Table()->timer;
  Head().Advance(40.0);
  EXPECT_FLOAT_EQ(Table()->timer, held) << "the clock waits for the menu";
  EXPECT_TRUE(Gs().gameOnCourse);

  runtime::GameObject* question = Rt().Find("Panel_Abandonar");
  ASSERT_NE(question, nullptr);
  ASSERT_FALSE(question->activeSelf());
  ASSERT_TRUE(Head().Click("Quit_Button"));
  EXPECT_TRUE(question->activeSelf());
  Head().Advance(2.0);
  EXPECT_EQ(Rt().sceneName(), GameManagerOffline::kSceneName) << "nothing left yet";
  EXPECT_FLOAT_EQ(Table()->timer, held);

  ASSERT_TRUE(Head().Click("Panel_Abandonar_No"));
  EXPECT_FALSE(question->activeSelf());
  Head().Advance(1.0);
  EXPECT_GT(Table()->timer, held + 0.5f) << "the menu closed with the question: the clock runs";
  EXPECT_TRUE(Gs().matchOnCourse);

  ASSERT_TRUE(Head().Click("Boton_Menu"));
  Head().Advance(0.5);
  ASSERT_TRUE(Head().Click("Quit_Button"));
  ASSERT_TRUE(Head().Click("Panel_Abandonar_Si"));
  ASSERT_TRUE(RunUntil([&] { return Rt().sceneName() == "Menu_Main"; }, 2.0));
}

}  // namespace
}  // namespace truco::offline_testing
