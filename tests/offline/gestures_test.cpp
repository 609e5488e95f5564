// Playing a card on the real screen: a drag above 30 % of the screen height plays it, a drop
// below is sent back, a double tap plays it wherever it lies, and nothing is played out of turn.
#include "offline_support.h"

namespace truco::offline_testing {
namespace {

using Constants::Truco::Player;

class Gestures : public OfflineTable {
 protected:
  std::string FirstCard() { return Table()->myCards.front()->name(); }
};

TEST_F(Gestures, DragAboveThirtyPercentPlaysTheCard) {
  Open(3);
  ASSERT_EQ(Gs().playerPlay, Player::PLAYER_1);
  const std::string name = FirstCard();
  const std::string image = Gs().player1Cards[0]->image;
  const runtime::Vec2 at = *Head().CenterOf(name);
  ASSERT_TRUE(Head().PressAt(name));
  Head().DragTo({at.x, 1000}, 8);
  Head().Release({at.x, 1000});
  ASSERT_EQ(Gs().player1PlayedCards.size(), 1u);
  EXPECT_EQ(Gs().player1PlayedCards[0]->image, image);
  EXPECT_EQ(Gs().player1Cards.size(), 2u);
  EXPECT_EQ(Table()->myCards.size(), 2u);
  runtime::GameObject* card = Rt().Find(name);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->tag(), "Played");
  EXPECT_EQ(card->parent(), Rt().FindWithTag("PlayedCards"));
  EXPECT_EQ(Gs().playerPlay, Player::PLAYER_2);
  EXPECT_EQ(Rt().playedSounds().back(), "play_card");
}

}  // namespace
}  // namespace truco::offline_testing
