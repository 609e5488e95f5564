// The local seat's time to act: 30 s on the offline table, counted from the start of its turn.
#include "offline_support.h"

namespace truco::offline_testing {
namespace {

using Constants::Truco::EnvidoState;
using Constants::Truco::Player;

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

}  // namespace
}  // namespace truco::offline_testing
