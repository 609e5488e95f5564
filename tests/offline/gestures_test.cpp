// Playing a card on the real screen: a drag above 30 % of the screen height plays it, a drop
// below is sent back, a double tap plays it wherever it lies, and nothing is played out of turn.
#include "offline_support.h"

namespace truco::offline_testing {
namespace {

using Constants::Truco::Player;

// Sends presses, drags and releases through the real screen, then compares three views of the
// outcome: the hand and played cards in GameData, the table's own card list and the card object in
// the scene. Tests that depend on tap timing first wait for the drag controller's timer to
// restart, so that both taps share one window. The out-of-turn test needs a legal play first, to
// pass the turn. The mazo tests call the table's handler directly instead of using the pointer.
class Gestures : public OfflineTable {
 protected:
  // Reads the list at the moment of the call. A played card leaves myCards, so a later call names
  // another card; tests keep the name from before the play to find the same object again.
  std::string FirstCard() { return Table()->myCards.front()->name(); }
};

TEST_F(Gestures, DragAboveThirtyPercentPlaysTheCard) {
  Open(3);
  ASSERT_EQ(Gs().playerPlay, Player::PLAYER_1);
  const std::string name = FirstCard();
  // Copied before the drag because playing the card removes it from player1Cards, and index 0 then
  // holds another one.
  const std::string image = Gs().player1Cards[0]->image;
  const runtime::Vec2 at = *Head().CenterOf(name);
  ASSERT_TRUE(Head().PressAt(name));
  // On a screen 1920 high the 30 % line lies at 576, so 1000 is well above it. Keeping x fixed
  // makes height the only thing that changes.
  Head().DragTo({at.x, 1000}, 8);
  Head().Release({at.x, 1000});
  ASSERT_EQ(Gs().player1PlayedCards.size(), 1u);
  EXPECT_EQ(Gs().player1PlayedCards[0]->image, image);
  EXPECT_EQ(Gs().player1Cards.size(), 2u);
  EXPECT_EQ(Table()->myCards.size(), 2u);
  runtime::GameObject* card = Rt().Find(name);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->tag(), "Played");
  // The same object is moved under the played cards rather than replaced, which is why it is still
  // found by its old name.
  EXPECT_EQ(card->parent(), Rt().FindWithTag("PlayedCards"));
  EXPECT_EQ(Gs().playerPlay, Player::PLAYER_2);
  EXPECT_EQ(Rt().playedSounds().back(), "play_card");
}

TEST_F(Gestures, DropBelowThirtyPercentIsSentBack) {
  Open(3);
  const std::string name = FirstCard();
  runtime::GameObject* card = Rt().Find(name);
  const runtime::Vec3 home = card->position();
  const runtime::Vec2 at = *Head().CenterOf(name);
  ASSERT_TRUE(Head().PressAt(name));
  // 0.28 of 1920 is 537.6, just under the line at 576, so the drop is tested close to the limit.
  Head().DragTo({at.x, 0.28f * 1920}, 8);
  Head().Release({at.x, 0.28f * 1920});
  // The send-back takes 0.125 s; after 0.2 s the card is at rest and its position and scale can be
  // compared with home.
  Head().Advance(0.2);
  EXPECT_TRUE(Gs().player1PlayedCards.empty());
  EXPECT_EQ(card->tag(), "Draggable");
  EXPECT_NEAR(card->position().x, home.x, 0.5f);
  EXPECT_NEAR(card->position().y, home.y, 0.5f);
  EXPECT_NEAR(card->localScale.x, 2.0f, 1e-3f);
  EXPECT_EQ(Table()->myCards.size(), 3u);
}

TEST_F(Gestures, ACardShowingNoCardInHandPlaysNothingAndGoesBack) {
  Open(3);
  // The first card object shows a face that is not in the hand (one of the bot's cards).
  const std::string name = FirstCard();
  runtime::GameObject* card = Rt().Find(name);
  const runtime::Vec3 home = card->position();
  const std::string stale = Gs().player2Cards[0]->image;
  table::FacePicture(card)->sprite = table::CardSprite(stale);
  // Makes sure the swapped face is the one the table reads. Otherwise the drag would play a real
  // card of the hand and the refusal would not be tested.
  ASSERT_EQ(table::ShownCardImage(card), stale);
  const runtime::Vec2 at = *Head().CenterOf(name);
  ASSERT_TRUE(Head().PressAt(name));
  Head().DragTo({at.x, 1000}, 8);
  Head().Release({at.x, 1000});
  Head().Advance(0.2);
  EXPECT_TRUE(Gs().player1PlayedCards.empty());
  EXPECT_EQ(Gs().player1Cards.size(), 3u);
  // A refused card must not cost the turn either.
  EXPECT_EQ(Gs().playerPlay, Player::PLAYER_1);
  EXPECT_EQ(card->tag(), "Draggable");
  EXPECT_NEAR(card->position().y, home.y, 0.5f);
  EXPECT_EQ(Table()->myCards.size(), 3u);
}

TEST_F(Gestures, DoubleTapPlaysTheCardWhereItLies) {
  Open(3);
  const std::string name = FirstCard();
  const std::string image = Gs().player1Cards[0]->image;
  // The tap window is a rolling 0.6 s: start right after it has been reset.
  DragInputController* drag = Table()->dragController;
  ASSERT_NE(drag, nullptr);
  // A timer under 0.05 s leaves about 0.55 s of the window, ample for two taps 0.14 s apart.
  ASSERT_TRUE(RunUntil([&] { return drag->timer < 0.05f; }, 1.0));
  ASSERT_TRUE(Head().PressAt(name));
  Head().Release();
  EXPECT_TRUE(Gs().player1PlayedCards.empty()) << "one tap does not play";
  // Longer than the 0.125 s send-back started by the first release, since a press during it is
  // ignored, yet short enough to stay in the tap window.
  Head().Advance(0.14);
  ASSERT_TRUE(Head().PressAt(name));
  Head().Release();
  ASSERT_EQ(Gs().player1PlayedCards.size(), 1u);
  EXPECT_EQ(Gs().player1PlayedCards[0]->image, image);
  EXPECT_EQ(Rt().Find(name)->tag(), "Played");
}

// A touchpad tap sends the press and the release in the same frame.
TEST_F(Gestures, ATapInOneFrameEndsTheGesture) {
  Open(3);
  const std::string name = FirstCard();
  runtime::GameObject* card = Rt().Find(name);
  const runtime::Vec3 home = card->position();
  const runtime::Vec2 at = *Head().CenterOf(name);
  // Both events are queued before a single step, so they arrive in one frame. Head's PressAt and
  // Release would spend a frame each.
  auto tap = [&] {
    Rt().input().PointerPressed(at);
    Rt().input().PointerReleased(at);
    Head().Step();
  };
  tap();
  EXPECT_FALSE(Table()->dragController->draggingObject);
  Head().Advance(0.2);
  // The pointer moves here with nothing pressed. Had the tap left the gesture open, the card would
  // follow it sideways and past the play line.
  Head().DragTo({at.x + 200, 1000}, 8);
  EXPECT_TRUE(Gs().player1PlayedCards.empty());
  EXPECT_NEAR(card->position().x, home.x, 0.5f) << "the card does not follow the pointer";
  EXPECT_NEAR(card->position().y, home.y, 0.5f);
  EXPECT_NEAR(card->localScale.x, 2.0f, 1e-3f) << "back to its size in the hand";

  // Two such taps close together are a double tap (the tap window is a rolling 0.6 s).
  DragInputController* drag = Table()->dragController;
  ASSERT_TRUE(RunUntil([&] { return drag->timer < 0.05f; }, 1.0));
  tap();
  Head().Advance(0.14);
  tap();
  Head().Step();
  EXPECT_EQ(Gs().player1PlayedCards.size(), 1u);
  EXPECT_FALSE(drag->draggingObject);
}

TEST_F(Gestures, APressDuringTheSendBackIsIgnored) {
  Open(3);
  DragInputController* drag = Table()->dragController;
  // With the window just restarted, both presses fall inside it, so an expired window cannot be
  // why no card is played.
  ASSERT_TRUE(RunUntil([&] { return drag->timer < 0.05f; }, 1.0));
  const std::string name = FirstCard();
  ASSERT_TRUE(Head().PressAt(name));
  Head().Release();
  ASSERT_TRUE(drag->tweenSQ.IsPlaying());
  ASSERT_TRUE(Head().PressAt(name));  // within the 0.125 s of the send-back
  EXPECT_FALSE(drag->draggingObject);
  Head().Release();
  EXPECT_TRUE(Gs().player1PlayedCards.empty()) << "not a double tap";
  Head().Advance(0.2);
  EXPECT_FALSE(drag->tweenSQ.IsPlaying());
}

TEST_F(Gestures, TwoTapsOnDifferentCardsAreNotADoubleTap) {
  Open(3);
  DragInputController* drag = Table()->dragController;
  ASSERT_TRUE(RunUntil([&] { return drag->timer < 0.05f; }, 1.0));
  ASSERT_TRUE(Head().PressAt("Carta_1"));
  Head().Release();
  Head().Advance(0.14);
  // The timing is that of a valid double tap; only the change of card keeps it from playing.
  ASSERT_TRUE(Head().PressAt("Carta_2"));
  Head().Release();
  EXPECT_TRUE(Gs().player1PlayedCards.empty());
  EXPECT_EQ(drag->selectedCard.Get(), Rt().Find("Carta_2"));
}

TEST_F(Gestures, NothingIsPlayedOutOfTurn) {
  Open(3);
  const std::string name = FirstCard();
  // This first drag is legal and hands the turn to seat 2, which the rest of the test depends on.
  ASSERT_TRUE(Head().PressAt(name));
  Head().DragTo({540, 1000}, 8);
  Head().Release({540, 1000});
  ASSERT_EQ(Gs().playerPlay, Player::PLAYER_2);
  const std::string second = Table()->myCards.front()->name();
  runtime::GameObject* card = Rt().Find(second);
  const runtime::Vec3 home = card->position();
  ASSERT_TRUE(Head().PressAt(second));
  Head().DragTo({540, 1000}, 8);
  // Checked while the pointer is still down, because after the release a card that had followed it
  // could already be back home.
  EXPECT_NEAR(card->position().y, home.y, 0.5f) << "the card does not follow the pointer";
  Head().Release({540, 1000});
  Head().Advance(0.2);
  EXPECT_EQ(Gs().player1PlayedCards.size(), 1u);
  EXPECT_NEAR(card->position().y, home.y, 0.5f);
  EXPECT_EQ(card->tag(), "Draggable");
}

TEST_F(Gestures, APressOnAButtonDoesNotPickUpTheCardUnderIt) {
  Open(3);
  // The envido panel opens above the hand; a card put under it (as one sliding back home passes
  // under it) must not be picked up through the panel (the cover has gone first).
  Head().Advance(0.6);
  ASSERT_TRUE(Head().Click("Boton_Envido"));
  Head().Advance(0.5);
  runtime::GameObject* middle = Rt().Find("Carta_2");
  const runtime::Vec3 panel = Rt().Find("Panel_Envido")->position();
  middle->SetPosition({panel.x, panel.y, 0});
  const runtime::Vec2 point{panel.x, panel.y + 80};
  // Proves that the interface covers the point. Without a hit here the press would reach the card
  // directly and the test would say nothing about the panel.
  ASSERT_FALSE(runtime::HitTestInterface(Rt(), point).empty());
  Head().PressAt(point);
  EXPECT_FALSE(Table()->dragController->draggingObject);
  Head().Release(point);
}

TEST_F(Gestures, MazoIsPaidOnce) {
  Open(3);
  GameData& gs = Gs();
  Table()->ButtonMazo();
  EXPECT_FALSE(gs.gameOnCourse);
  EXPECT_EQ(gs.handWinner, Player::PLAYER_2);
  EXPECT_EQ(gs.player2Score, 2) << "round 1 with nothing sung";
  EXPECT_EQ(GameMessagesHandler::Instance->CurrentLine(1), " ¡Al mazo!");
  // Calling the handler directly gets a second press through even though the hand is already over.
  Table()->ButtonMazo();
  EXPECT_EQ(gs.player2Score, 2) << "a second press pays nothing more";
}

TEST_F(Gestures, MazoWithACallPendingGivesTheHandToTheOtherSeat) {
  Open(3);
  GameData& gs = Gs();
  // Sets up the state of an unanswered truco from seat 2: nobody may play a card and seat 1 owes
  // the answer.
  gs.trucoState = Constants::Truco::TrucoState::TRUCO_CANTADO;
  gs.whoCalledLastTruco = Player::PLAYER_2;
  gs.playerPlay = Player::NO_ONE;
  gs.playerMustAnswer = Player::PLAYER_1;
  Table()->ButtonMazo();
  EXPECT_FALSE(gs.gameOnCourse);
  EXPECT_EQ(gs.handWinner, Player::PLAYER_2);
  // The debt has to be cleared along with the hand, or seat 1 would still be asked to answer after
  // it has ended.
  EXPECT_EQ(gs.playerMustAnswer, Player::NO_ONE);
}

}  // namespace
}  // namespace truco::offline_testing
