// The table's display on the real screen: which of two played cards lies on top, the cards shown
// at the end of a hand for an envido or a flor, the time bars and the end-of-match texts.
#include <algorithm>

#include "offline_support.h"
#include "table/TableObjects.h"
#include "table/UIGameManager.h"

namespace truco::offline_testing {
namespace {

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::Player;

class Display : public OfflineTable {
 protected:
  void SetUp() override {
    OfflineTable::SetUp();
    Open(3);
    deck = Gs().trucoDeck().get();
    table = Table();
  }
  const Card* C(const char* name) { return deck->Find(name); }
  // Lays two played cards on the table, seat 1's object first, as the screen would.
  void Trick(const char* seat1, const char* seat2, bool seat1First) {
    GameData& gs = Gs();
    gs.player1PlayedCards.push_back(C(seat1));
    gs.player2PlayedCards.push_back(C(seat2));
    runtime::GameObject* father = table->playedCardFather;
    auto lay = [&](const char* card) {
      runtime::GameObject& object = Rt().CreateObject(card, father);
      object.AddComponent<runtime::Picture>().sprite = table::CardSprite(card);
    };
    if (seat1First) {
      lay(seat1);
      lay(seat2);
    } else {
      lay(seat2);
      lay(seat1);
    }
  }
  // Both hands as dealt: the local cards and the other seat's face-down ones.
  std::vector<const runtime::GameObject*> HandCards() const {
    std::vector<const runtime::GameObject*> cards(table->myCards.begin(), table->myCards.end());
    cards.insert(cards.end(), table->enemyCards.begin(), table->enemyCards.end());
    EXPECT_EQ(cards.size(), 6u);
    return cards;
  }
  std::vector<std::string> Order() {
    std::vector<std::string> names;
    for (runtime::GameObject* child : table->playedCardFather->Children()) {
      names.push_back(table::ShownCardImage(child));
    }
    return names;
  }

  const Deck* deck = nullptr;
  GameManagerOffline* table = nullptr;
};

TEST_F(Display, TheStrongerCardOfATrickLiesOnTop) {
  Gs().playerFirst = Player::PLAYER_1;
  // Won by the card played second: already on top.
  Trick("4_copa", "3_oro", true);
  table->ShowCardsByRank();
  EXPECT_EQ(Order(), (std::vector<std::string>{"4_copa", "3_oro"}));
  // Trick 2 tied after seat 1 lost trick 1: unchanged.
  Trick("7_copa", "7_basto", true);
  table->ShowCardsByRank();
  EXPECT_EQ(Order(), (std::vector<std::string>{"4_copa", "3_oro", "7_copa", "7_basto"}));
}

TEST_F(Display, ACardWonByTheFirstPlayedIsBroughtOnTop) {
  Gs().playerFirst = Player::PLAYER_1;
  Trick("1_espada", "5_oro", true);
  table->ShowCardsByRank();
  EXPECT_EQ(Order(), (std::vector<std::string>{"5_oro", "1_espada"}));
  // Trick 2 tied while seat 1 won trick 1: swapped.
  Trick("6_copa", "6_oro", true);
  table->ShowCardsByRank();
  EXPECT_EQ(Order(), (std::vector<std::string>{"5_oro", "1_espada", "6_oro", "6_copa"}));
}

TEST_F(Display, EnvidoOfTheOtherSeatWithBothCardsInHand) {
  GameData& gs = Gs();
  gs.player2Cards = {C("7_oro"), C("4_copa"), C("6_oro")};
  gs.envidoState = EnvidoState::ENVIDO_QUERIDO;
  gs.envidoWinner = Player::PLAYER_2;
  table->ShowEnvidoWinnerCards();
  const auto& slots = table->enemyPlayedCards;
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_TRUE(slots[0]->activeSelf());
  EXPECT_TRUE(slots[1]->activeSelf());
  EXPECT_FALSE(slots[2]->activeSelf());
  EXPECT_EQ(table::ShownCardImage(slots[0]), "7_oro");
  EXPECT_EQ(table::ShownCardImage(slots[1]), "6_oro");
  const runtime::Vec2 screen = Rt().screenSize();
  EXPECT_NEAR(slots[0]->position().x, UIGameManager::TablePosition(screen, 0, false).x, 0.5f);
  EXPECT_NEAR(slots[1]->position().x, UIGameManager::TablePosition(screen, 1, false).x, 0.5f);
  EXPECT_NEAR(slots[0]->position().y, UIGameManager::TablePosition(screen, 0, false).y, 0.5f);
  EXPECT_EQ(slots[0]->parent(), table->playedCardFather);
}

TEST_F(Display, TheBotsCardsShownFaceUpLeaveItsHand) {
  GameData& gs = Gs();
  gs.florIsActive = true;
  gs.florState = FlorState::FLOR_QUERIDO;
  gs.florWinner = Player::PLAYER_2;
  table->ShowFlorWinnerCards();
  for (runtime::GameObject* faceDown : table->enemyCards) {
    EXPECT_FALSE(faceDown->activeSelf()) << faceDown->name();
  }
}

TEST_F(Display, EnvidoWonWithACardAlreadyPlayedShowsNothingMore) {
  GameData& gs = Gs();
  // The local seat's envido is the 7 of oro alone, already on the table.
  gs.player1Cards = {C("4_copa"), C("2_espada")};
  gs.player1PlayedCards = {C("7_oro")};
  gs.envidoState = EnvidoState::ENVIDO_QUERIDO;
  gs.envidoWinner = Player::PLAYER_1;
  const size_t before = table->playedCardFather->ChildCount();
  table->ShowEnvidoWinnerCards();
  EXPECT_EQ(table->playedCardFather->ChildCount(), before);
}

TEST_F(Display, ARefusedEnvidoShowsNoCards) {
  GameData& gs = Gs();
  gs.envidoState = EnvidoState::REAL_ENVIDO_RECHAZADO;
  gs.envidoWinner = Player::PLAYER_2;
  table->ShowEnvidoWinnerCards();
  for (runtime::GameObject* slot : table->enemyPlayedCards) EXPECT_FALSE(slot->activeSelf());
}

TEST_F(Display, FlorOfTheOtherSeatFillsTheSlotsFromTheLast) {
  GameData& gs = Gs();
  gs.player2Cards = {C("1_copa"), C("5_copa"), C("12_copa")};
  gs.florIsActive = true;
  gs.florState = FlorState::FLOR_QUERIDO;
  gs.florWinner = Player::PLAYER_2;
  table->ShowFlorWinnerCards();
  const auto& slots = table->enemyPlayedCards;
  const runtime::Vec2 screen = Rt().screenSize();
  const char* shown[] = {"1_copa", "5_copa", "12_copa"};
  for (int j = 0; j < 3; ++j) {
    runtime::GameObject* slot = slots[static_cast<size_t>(2 - j)];
    EXPECT_TRUE(slot->activeSelf());
    EXPECT_EQ(table::ShownCardImage(slot), shown[j]);
    EXPECT_NEAR(slot->position().x, UIGameManager::TablePosition(screen, j, false).x, 0.5f);
  }
}

// The screen rectangle an object covers (its turn included), as min and max corners.
struct Box {
  runtime::Vec2 min, max;
  bool Overlaps(const Box& other) const {
    return min.x < other.max.x && other.min.x < max.x && min.y < other.max.y && other.min.y < max.y;
  }
};

Box BoxOf(const runtime::GameObject& object) {
  runtime::Vec2 corners[4];
  object.WorldCorners(corners);
  Box box{corners[0], corners[0]};
  for (const runtime::Vec2& corner : corners) {
    box.min = {std::min(box.min.x, corner.x), std::min(box.min.y, corner.y)};
    box.max = {std::max(box.max.x, corner.x), std::max(box.max.y, corner.y)};
  }
  return box;
}

TEST_F(Display, TricksLieInTwoOverlappingRowsAcrossTheMiddle) {
  Head().Advance(1.0);  // the deal settled
  const runtime::Vec2 screen = Rt().screenSize();
  // Every table place, filled by a played-card slot of the other seat (their size on the table).
  std::vector<Box> mine, other;
  runtime::GameObject* slot = table->enemyPlayedCards.at(0);
  for (int k = 0; k < 3; ++k) {
    slot->SetPosition(UIGameManager::TablePosition(screen, k, true));
    mine.push_back(BoxOf(*slot));
    slot->SetPosition(UIGameManager::TablePosition(screen, k, false));
    other.push_back(BoxOf(*slot));
  }
  const float middle = 0.5f * screen.x;
  EXPECT_NEAR((mine[1].min.x + mine[1].max.x) / 2, middle, 2.0f) << "the second trick is centred";
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_GE(mine[k].min.x, 0.0f);
    EXPECT_LE(mine[k].max.x, screen.x);
    // The other seat's card lies above the local one of the same trick, over a strip of it
    // (less than half, so both cards read).
    EXPECT_TRUE(other[k].Overlaps(mine[k])) << k;
    EXPECT_GT(other[k].min.y, mine[k].min.y + 0.5f * (mine[k].max.y - mine[k].min.y)) << k;
    if (k == 0) continue;
    // Left to right, each a little over the one before and most of it still in sight.
    EXPECT_TRUE(mine[k].Overlaps(mine[k - 1])) << k;
    EXPECT_GT(mine[k].min.x, (mine[k - 1].min.x + mine[k - 1].max.x) / 2) << k;
  }
  // Both rows stay between the two hands.
  for (const runtime::GameObject* card : HandCards()) {
    const Box hand = BoxOf(*card);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_FALSE(hand.Overlaps(mine[k]) || hand.Overlaps(other[k])) << card->name() << " " << k;
    }
  }
}

TEST_F(Display, TheDeckLiesOnScreenByTheManoClearOfCardsAndButtons) {
  Head().Advance(1.0);  // the deal settled
  const runtime::Vec2 screen = Rt().screenSize();
  std::vector<const runtime::GameObject*> clear = HandCards();
  for (const char* button : {"Boton_Envido", "Boton_Truco", "Boton_Quiero", "Boton_Mazo"}) {
    clear.push_back(Rt().Find(button));
    ASSERT_NE(clear.back(), nullptr) << button;
  }
  for (Player mano : {Player::PLAYER_1, Player::PLAYER_2}) {
    Gs().playerFirst = mano;
    table->UpdateDeckPosition();
    const Box deckBox = BoxOf(*table->deck);
    EXPECT_GE(deckBox.min.x, 0.0f);
    EXPECT_LE(deckBox.max.x, screen.x);
    EXPECT_GE(deckBox.min.y, 0.0f);
    EXPECT_LE(deckBox.max.y, screen.y);
    // Beside the mano: the local seat's lower half and right side, the other's upper and left.
    const float x = (deckBox.min.x + deckBox.max.x) / 2;
    const float y = (deckBox.min.y + deckBox.max.y) / 2;
    if (mano == Player::PLAYER_1) {
      EXPECT_GT(x, 0.5f * screen.x);
      EXPECT_LT(y, 0.5f * screen.y);
    } else {
      EXPECT_LT(x, 0.5f * screen.x);
      EXPECT_GT(y, 0.5f * screen.y);
    }
    for (const runtime::GameObject* object : clear) {
      EXPECT_FALSE(deckBox.Overlaps(BoxOf(*object))) << object->name();
    }
    for (int k = 0; k < 3; ++k) {
      for (bool myRow : {true, false}) {
        runtime::GameObject* slot = table->enemyPlayedCards.at(0);
        slot->SetPosition(UIGameManager::TablePosition(screen, k, myRow));
        EXPECT_FALSE(deckBox.Overlaps(BoxOf(*slot))) << k << myRow;
      }
    }
  }
}

TEST_F(Display, TimeBars) {
  GameData& gs = Gs();
  gs.playerPlay = Player::PLAYER_1;
  ASSERT_EQ(table->lightPlaying.size(), 2u);
  UIGameManager::UpdateTimeBar(gs, Player::PLAYER_1, table->lightPlaying, 15, 30);
  EXPECT_FLOAT_EQ(table->lightPlaying[0]->gameObject().localScale.x, 0.5f);
  EXPECT_TRUE(table->lightPlaying[0]->gameObject().activeSelf());
  EXPECT_FALSE(table->lightPlaying[1]->gameObject().activeSelf());
  UIGameManager::UpdateTimeBar(gs, Player::PLAYER_1, table->lightPlaying, 30, 30);
  for (runtime::Picture* bar : table->lightPlaying) {
    EXPECT_FALSE(bar->gameObject().activeSelf());
    EXPECT_FLOAT_EQ(bar->gameObject().localScale.x, 1.0f);
  }
}

TEST_F(Display, EndOfMatchTextsOfALocalWin) {
  GameData& gs = Gs();
  gs.player1Score = 15;
  gs.player2Score = 11;
  gs.maxScore = 15;
  table->ShowEndGameScore();
  const auto& texts = table->endMatchText;
  ASSERT_GE(texts.size(), 9u);
  EXPECT_TRUE(texts[0]->gameObject().activeSelf());
  EXPECT_TRUE(texts[1]->gameObject().activeSelf());
  EXPECT_FALSE(texts[2]->gameObject().activeSelf());
  EXPECT_FALSE(texts[3]->gameObject().activeSelf());
  EXPECT_FLOAT_EQ(texts[5]->alpha(), 0.7f);
  EXPECT_FLOAT_EQ(texts[7]->alpha(), 0.7f);
  EXPECT_FLOAT_EQ(texts[4]->alpha(), 1.0f);
  EXPECT_EQ(texts[4]->text, "Ana");
  EXPECT_EQ(texts[5]->text, "Tabirel");
  EXPECT_EQ(texts[6]->text, "15");
  EXPECT_EQ(texts[7]->text, "11");
  for (size_t i = 4; i <= 8; ++i) EXPECT_TRUE(texts[i]->gameObject().activeSelf());
}

TEST_F(Display, TopPanelAvatarsFollowTheSeatToAct) {
  GameData& gs = Gs();
  const PlayerProfileObjects& objects = *table->playerProfileObjects;
  ASSERT_EQ(table->playerAvatar.size(), 2u);
  gs.playerPlay = Player::PLAYER_2;
  table->UpdateAvatar();
  EXPECT_EQ(table->playerAvatar[0]->sprite, objects.avatarBlancoYNegro[2]);
  EXPECT_EQ(table->playerAvatar[1]->sprite, objects.avatar.back());
  gs.playerPlay = Player::NO_ONE;
  table->UpdateAvatar();
  EXPECT_EQ(table->playerAvatar[1]->sprite, objects.avatarBlancoYNegro.back());
  EXPECT_EQ(table->playerText[0]->text, "Ana");
  EXPECT_EQ(table->playerText[1]->text, "Tabirel");
}

}  // namespace
}  // namespace truco::offline_testing

namespace truco::offline_testing {
namespace {

// A hand that ends after an accepted envido: the winner points at its cards 1.35 s into the
// end-of-hand staging, the cards lie on the table at 2.34 s and the new-hand button comes in at
// 4.05 s.
TEST_F(OfflineTable, EndOfHandAfterAnAcceptedEnvido) {
  Open(3);
  GameData& gs = Gs();
  Head().Advance(0.6);
  ASSERT_TRUE(Head().Click("Boton_Envido"));
  Head().Advance(0.5);
  ASSERT_TRUE(Head().Click("Boton_Envido_Envido"));
  Rules::CallEnvido(gs, Player::PLAYER_2, EnvidoState::ENVIDO_QUERIDO);
  Table()->GameFlowHandler();
  ASSERT_EQ(gs.envidoWinner, Player::PLAYER_1) << "seed 3 deals seat 1 the better envido";
  ASSERT_TRUE(RunUntil([&] { return gs.playerPlay == Player::PLAYER_1; }, 4.0));
  Head().Advance(0.3);
  ASSERT_TRUE(Head().Click("Boton_Mazo"));
  ASSERT_FALSE(gs.gameOnCourse);
  const std::string said = " Mis " + std::to_string(gs.player1EnvidoPoints) + " en mesa";
  GameMessagesHandler& messages = *GameMessagesHandler::Instance;
  const size_t tableBefore = Table()->playedCardFather->ChildCount();
  // The staging starts in the next step; count from there.
  auto at = [&](double seconds) { Head().Advance(seconds); };
  at(0.02 + 1.34);
  EXPECT_NE(messages.CurrentLine(1), said);
  at(0.02);
  EXPECT_EQ(messages.CurrentLine(1), said);
  at(2.34 - 1.36 - 0.02);
  EXPECT_EQ(Table()->playedCardFather->ChildCount(), tableBefore);
  at(0.02);
  EXPECT_GT(Table()->playedCardFather->ChildCount(), tableBefore);
  at(4.05 - 2.34 - 0.02);
  EXPECT_FALSE(Table()->animNextHandButton->GetBool("ButtonIsIn"));
  at(0.02);
  EXPECT_TRUE(Table()->animNextHandButton->GetBool("ButtonIsIn"));
}

}  // namespace
}  // namespace truco::offline_testing
