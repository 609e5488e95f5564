// Cards, ranks and the play deck; the match state's start of match, start of hand and copy.
#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "tests/engine/test_support.h"

namespace truco::test {
namespace {

// --- Cards and the deck asset -----------------------------------------------------------------

int ExpectedRank(int number, Suit suit) {
  // The trick ladder written out independently of the deck, from 1 for the 4s to 14 for the 1 of
  // espada. Only the 7s and the 1s depend on the suit: the 7 of oro is 11, the 7 of espada 12 and
  // the other two 4.
  switch (number) {
    case 4:
      return 1;
    case 5:
      return 2;
    case 6:
      return 3;
    case 7:
      return suit == Suit::ORO ? 11 : suit == Suit::ESPADA ? 12 : 4;
    case 10:
      return 5;
    case 11:
      return 6;
    case 12:
      return 7;
    case 1:
      return suit == Suit::ESPADA ? 14 : suit == Suit::BASTO ? 13 : 8;
    case 2:
      return 9;
    case 3:
      return 10;
    // 8 and 9 aren't in this deck, so they have no rung.
    default:
      return -1;
  }
}

TEST(PlayDeck, HoldsTheFortyCardsNamedByNumberAndSuitWithTheirRanks) {
  const auto deck = PlayDeck();
  EXPECT_EQ(deck->name, "TrucoDeck");
  ASSERT_EQ(deck->deck.size(), 40u);
  const std::array<std::pair<Suit, const char*>, 4> suits{
      {{Suit::COPA, "copa"}, {Suit::BASTO, "basto"}, {Suit::ORO, "oro"}, {Suit::ESPADA, "espada"}}};
  std::set<std::string> names;
  // Four suits by ten numbers make 40 names. Since the deck holds exactly 40 cards and each name
  // is found, there is no room for a duplicate or an extra card.
  for (const auto& [suit, suitName] : suits) {
    for (int number : {1, 2, 3, 4, 5, 6, 7, 10, 11, 12}) {
      const std::string name = std::to_string(number) + "_" + suitName;
      SCOPED_TRACE(name);
      const Card* card = deck->Find(name);
      // The assertion stops the test on a missing card, because the lines below dereference the
      // pointer.
      ASSERT_NE(card, nullptr);
      EXPECT_EQ(Constants::Truco::ToInt(card->number), number);
      EXPECT_EQ(card->type, suit);
      EXPECT_EQ(Constants::Truco::ToInt(card->rank), ExpectedRank(number, suit));
      EXPECT_EQ(card->image, name);  // face pictures are unique too
      names.insert(card->name);
    }
  }
  EXPECT_EQ(names.size(), 40u);
  EXPECT_EQ(deck->Find("8_oro"), nullptr);
  EXPECT_EQ(deck->Find("1_Espada"), nullptr);  // suits are lower-case
}

TEST(PlayDeck, IsLoadedOnceAndShared) {
  // Comparing addresses, not contents, shows that the second load hands out the same object. Tests
  // that compare cards by pointer depend on this sharing.
  EXPECT_EQ(LoadDeck("TrucoDeck").get(), LoadDeck("TrucoDeck").get());
  std::string error;
  // A name with a path in it is refused with a null deck and a message, even though it would lead
  // to a deck of a valid name.
  EXPECT_EQ(LoadDeck("../decks/TrucoDeck", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(Ranks, OrderTheCardsAsTheTrickLadder) {
  struct Case {
    const char* stronger;
    const char* weaker;
  };
  // Taken in order, the pairs go down the ladder one rung at a time, from 14 over 13 to 2 over 1.
  // The step from 5 to 4 appears twice, with a 10 over each of the two low 7s.
  const Case cases[] = {
      {"1_espada", "1_basto"}, {"1_basto", "7_espada"},  {"7_espada", "7_oro"},
      {"7_oro", "3_espada"},   {"3_copa", "2_oro"},      {"2_basto", "1_oro"},
      {"1_copa", "12_espada"}, {"12_oro", "11_copa"},    {"11_basto", "10_oro"},
      {"10_copa", "7_copa"},   {"10_espada", "7_basto"}, {"7_basto", "6_espada"},
      {"6_oro", "5_copa"},     {"5_basto", "4_espada"},
  };
  for (const Case& c : cases) {
    EXPECT_GT(C(c.stronger)->rank, C(c.weaker)->rank) << c.stronger << " over " << c.weaker;
  }
  // The 1 of espada beats every other card; the 1 of basto every other but it.
  for (const Card& card : PlayDeck()->deck) {
    // A card can't outrank itself, so the top card is left out here; the next check also leaves
    // out the 1 of espada because it is the one card above the 1 of basto.
    if (card.name != "1_espada") {
      EXPECT_GT(C("1_espada")->rank, card.rank) << card.name;
    }
    if (card.name != "1_espada" && card.name != "1_basto") {
      EXPECT_GT(C("1_basto")->rank, card.rank) << card.name;
    }
  }
  // Outside the special 1s and 7s the suit makes no difference to the rank, so two such cards tie.
  EXPECT_EQ(C("1_oro")->rank, C("1_copa")->rank);
  EXPECT_EQ(C("3_oro")->rank, C("3_basto")->rank);
  EXPECT_EQ(C("7_copa")->rank, C("7_basto")->rank);
}

TEST(CardEquality, IsNumberAndSuitOnly) {
  // A copy with its picture and rank changed must still be equal, so neither field may enter the
  // comparison. A null argument is legal and compares as different.
  Card other = *C("7_oro");
  other.image = "otra_imagen";
  other.rank = Rank::NADA;
  EXPECT_TRUE(C("7_oro")->Equals(&other));
  EXPECT_TRUE(*C("7_oro") == other);
  EXPECT_FALSE(C("7_oro")->Equals(C("7_espada")));
  EXPECT_FALSE(C("7_oro")->Equals(C("6_oro")));
  EXPECT_FALSE(C("7_oro")->Equals(nullptr));
}

TEST(CardListSwap, ExchangesCardsAndSizesOfListsOfDifferentLengths) {
  CardList three{C("1_espada"), C("4_oro"), C("7_oro")};
  CardList one{C("3_copa")};
  CardList none;
  // Lists of three and of one card check that the sizes are exchanged with the cards; swapping
  // just the slots would leave two wrong lengths.
  three.swap(one);
  EXPECT_EQ(one, (CardList{C("1_espada"), C("4_oro"), C("7_oro")}));
  EXPECT_EQ(three, (CardList{C("3_copa")}));
  swap(three, none);  // the free function found by argument lookup
  EXPECT_EQ(three.size(), 0u);
  EXPECT_EQ(none, (CardList{C("3_copa")}));
  // An emptied list takes cards again from its first slot.
  EXPECT_TRUE(three.push_back(C("6_oro")));
  EXPECT_EQ(three, (CardList{C("6_oro")}));
}

TEST(CardSort, OrdersByAscendingRank) {
  std::vector<const Card*> cards{C("1_espada"), C("4_oro"), C("3_copa"), C("7_oro")};
  // The ranks here are 14, 1, 10 and 11, so the sorted order is 4 of oro, 3 of copa, 7 of oro, 1
  // of espada.
  std::sort(cards.begin(), cards.end(), RankLess);
  EXPECT_EQ(cards, (std::vector<const Card*>{C("4_oro"), C("3_copa"), C("7_oro"), C("1_espada")}));
}

TEST(DeckFile, RefusesMalformedDecks) {
  // The entries fail in turn for text that isn't JSON, cards that aren't a list, a missing rank,
  // the number 8, a type of 5 and a repeated name. The last entry is two adjacent literals that
  // the language joins into one string.
  const char* bad[] = {
      "no es json",
      R"({"cards": 3})",
      R"({"cards": [{"name": "1_oro", "number": 1, "type": 3}]})",
      R"({"cards": [{"name": "1_oro", "number": 8, "type": 3, "rank": 8}]})",
      R"({"cards": [{"name": "1_oro", "number": 1, "type": 5, "rank": 8}]})",
      R"({"cards": [{"name": "a", "number": 1, "type": 3, "rank": 8},)"
      R"({"name": "a", "number": 2, "type": 3, "rank": 9}]})",
  };
  for (const char* text : bad) {
    // Declared inside the loop, so a message left by an earlier deck can't satisfy the check for
    // this one.
    std::string error;
    EXPECT_FALSE(Deck::FromJson(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// --- Ladder classes and the enumerations' wire values ------------------------------------------

TEST(EnvidoStates, FallIntoTheWaitingRefusedAndAcceptedGroups) {
  // The three sets hold 11 values each and share none, which covers 1 to 33; 0 belongs to no
  // group. The order within a group isn't uniform: 5 is accepted and 6 refused, but 2 is refused
  // and 3 accepted.
  const std::set<int> waiting{1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31};
  const std::set<int> refused{2, 6, 9, 11, 14, 17, 20, 23, 26, 29, 32};
  const std::set<int> accepted{3, 5, 8, 12, 15, 18, 21, 24, 27, 30, 33};
  // Every value, and values no state has (a snapshot may carry any integer; the groups are bit
  // tests, so the values around a 64-bit word's ends are included).
  std::vector<int> values{-1, 64, 65, 1000};
  for (int value = 0; value <= 34; ++value) values.push_back(value);
  for (const int value : values) {
    const auto state = static_cast<EnvidoState>(value);
    EXPECT_EQ(Constants::Truco::IsEnvidoWaiting(state), waiting.count(value) == 1) << value;
    EXPECT_EQ(Constants::Truco::IsEnvidoRefused(state), refused.count(value) == 1) << value;
    EXPECT_EQ(Constants::Truco::IsEnvidoAccepted(state), accepted.count(value) == 1) << value;
    EXPECT_EQ(Constants::Truco::IsValid<EnvidoState>(value), value >= 0 && value <= 33) << value;
  }
  // Each waiting state is refused into the next refused value of its group.
  auto refusedOf = refused.begin();
  for (int value : waiting) {
    EXPECT_EQ(Constants::Truco::ToInt(
                  Constants::Truco::RefusedEnvidoState(static_cast<EnvidoState>(value))),
              *refusedOf++);
  }
  // A state that isn't waiting has nothing to refuse, and the result is NADA.
  EXPECT_EQ(Constants::Truco::RefusedEnvidoState(EnvidoState::ENVIDO_QUERIDO), EnvidoState::NADA);
  // The two groups that list QUERIDO first.
  EXPECT_EQ(Constants::Truco::ToInt(EnvidoState::REAL_ENVIDO_QUERIDO), 5);
  EXPECT_EQ(Constants::Truco::ToInt(EnvidoState::ENVIDO_ENVIDO_RECHAZADO), 9);
}

TEST(FlorAndTrucoStates, FallIntoTheirGroups) {
  // 0 falls in no group, and the first waiting state, 1, is followed directly by its accepted
  // state 2: a first flor has no refused state of its own.
  for (int value = 0; value <= 11; ++value) {
    const auto state = static_cast<FlorState>(value);
    const bool waiting = value == 1 || value == 3 || value == 6 || value == 9;
    const bool refused = value == 4 || value == 7 || value == 10;
    const bool accepted = value == 2 || value == 5 || value == 8 || value == 11;
    EXPECT_EQ(Constants::Truco::IsFlorWaiting(state), waiting) << value;
    EXPECT_EQ(Constants::Truco::IsFlorRefused(state), refused) << value;
    EXPECT_EQ(Constants::Truco::IsFlorAccepted(state), accepted) << value;
  }
  for (int value = 0; value <= 9; ++value) {
    EXPECT_EQ(Constants::Truco::IsTrucoWaiting(static_cast<TrucoState>(value)),
              value == 1 || value == 4 || value == 7)
        << value;
  }
  EXPECT_FALSE(Constants::Truco::IsValid<FlorState>(12));
  EXPECT_FALSE(Constants::Truco::IsValid<TrucoState>(10));
  EXPECT_FALSE(Constants::Truco::IsValid<Player>(3));
  // Valid numbers aren't one continuous range: 8 lies between 7 and 10 and is still refused.
  EXPECT_FALSE(Constants::Truco::IsValid<Number>(8));
  EXPECT_TRUE(Constants::Truco::IsValid<Number>(10));
}

TEST(EnumerationNames, ReadBackAsTheirValues) {
  for (int value = 0; value <= 33; ++value) {
    const auto state = static_cast<EnvidoState>(value);
    // Parse gives an optional, and an empty one is unequal to any state, so a name that can't be
    // read back fails here too.
    EXPECT_EQ(Constants::Truco::Parse<EnvidoState>(Constants::Truco::Name(state)), state);
  }
  EXPECT_EQ(Constants::Truco::Name(EnvidoState::ENVIDO_REAL_ENVIDO_QUERIDO),
            "ENVIDO_REAL_ENVIDO_QUERIDO");
  EXPECT_EQ(Constants::Truco::Parse<Rank>("HEMBRA"), Rank::HEMBRA);
  EXPECT_EQ(Constants::Truco::ToInt(*Constants::Truco::Parse<Rank>("MACHO")), 14);
  EXPECT_EQ(Constants::Truco::Parse<Player>("PLAYER_3"), std::nullopt);
  EXPECT_EQ(Constants::Truco::Opponent(P1), P2);
  // NOBODY maps to itself, so code that asks for the opponent of an unset seat gets an unset seat
  // back.
  EXPECT_EQ(Constants::Truco::Opponent(NOBODY), NOBODY);
}

// --- The match state --------------------------------------------------------------------------

bool AllDistinct(const GameData& gs) {
  // Counts distinct addresses, which works because dealt cards point into one shared deck. Six
  // means two full hands with no repeat; a short hand or a null slot gives false.
  std::set<const Card*> cards;
  for (const CardList* list : {&gs.player1Cards, &gs.player2Cards}) {
    for (const Card* card : *list) {
      if (card == nullptr) return false;
      cards.insert(card);
    }
  }
  return cards.size() == 6;
}

TEST(MatchInitialization, StartsAMatchAndDealsItsFirstHand) {
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  // Leftovers of an earlier match.
  gs.player1Score = 12;
  gs.player2Score = 30;
  gs.trucoState = TrucoState::VALECUATRO_QUERIDO;
  gs.envidoState = EnvidoState::FALTA_ENVIDO_QUERIDO;
  gs.florState = FlorState::FLOR_FLOR_QUERIDO;
  gs.envidoWinner = gs.florWinner = gs.handWinner = P2;
  gs.round = 3;
  gs.player1EnvidoPoints = 30;
  gs.player2FlorPoints = 25;
  gs.player1Flor = true;
  SeededRandom random(7);
  // The arguments are the match id, the target score, the flor switch and the seconds to play. The
  // leftovers set above make each zero below a real reset and not just a default value.
  gs.MatchInitialization(0, 30, 1, 120, random);

  EXPECT_EQ(gs.gameID, 0);
  EXPECT_EQ(gs.player1Score, 0);
  EXPECT_EQ(gs.player2Score, 0);
  EXPECT_EQ(gs.maxScore, 30);
  EXPECT_FLOAT_EQ(gs.maxTimeToPlay, 120.0f);
  EXPECT_TRUE(gs.florIsActive);
  EXPECT_TRUE(gs.matchOnCourse);
  EXPECT_TRUE(gs.gameOnCourse);
  EXPECT_EQ(gs.round, 1);
  EXPECT_EQ(gs.player1Cards.size(), 3u);
  EXPECT_EQ(gs.player2Cards.size(), 3u);
  EXPECT_TRUE(gs.player1PlayedCards.empty());
  EXPECT_TRUE(gs.player2PlayedCards.empty());
  EXPECT_TRUE(AllDistinct(gs));
  EXPECT_EQ(gs.trucoState, TrucoState::NADA);
  EXPECT_EQ(gs.envidoState, EnvidoState::NADA);
  EXPECT_EQ(gs.florState, FlorState::NADA);
  for (Player seat : {gs.whoCalledLastTruco, gs.whoCalledLastEnvido, gs.whoCalledLastFlor,
                      gs.envidoWinner, gs.florWinner, gs.handWinner, gs.playerMustAnswer}) {
    EXPECT_EQ(seat, NOBODY);
  }
  EXPECT_EQ(gs.envidoWinnedPoints + gs.florWinnedPoints + gs.player1EnvidoPoints +
                gs.player2EnvidoPoints + gs.player1FlorPoints + gs.player2FlorPoints,
            0);
  EXPECT_FALSE(gs.player1Flor || gs.player2Flor);
  // Who starts depends on the random source, so the test checks that the turn is the mano's and
  // not which seat that is.
  EXPECT_EQ(gs.playerPlay, gs.playerFirst);

  // A second start on the same object must replace the settings of the first; here a switch of 0
  // turns flor off.
  gs.MatchInitialization(812, 15, 0, 30, random);
  EXPECT_EQ(gs.gameID, 812);
  EXPECT_EQ(gs.maxScore, 15);
  EXPECT_FALSE(gs.florIsActive);
  EXPECT_FLOAT_EQ(gs.maxTimeToPlay, 30.0f);
}

TEST(ResetHand, PassesTheManoEachHand) {
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  SeededRandom random(3);
  // Two hands from either seat come back to the same mano, so the pass is checked in both
  // directions.
  for (Player before : {P1, P2}) {
    gs.playerFirst = before;
    gs.ResetHand(random);
    EXPECT_EQ(gs.playerFirst, Constants::Truco::Opponent(before));
    EXPECT_EQ(gs.playerPlay, gs.playerFirst);
    gs.ResetHand(random);
    EXPECT_EQ(gs.playerFirst, before);
    EXPECT_EQ(gs.playerPlay, before);
  }
  gs.playerFirst = NOBODY;  // a state never set up still gets a mano
  // The opponent of NOBODY is NOBODY, so passing the mano alone would leave this state without
  // one; seat 1 is the fallback.
  gs.ResetHand(random);
  EXPECT_EQ(gs.playerFirst, P1);
}

TEST(ResetHand, DealsAlternatelyStartingWithTheMano) {
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  const auto& deck = PlayDeck()->deck;
  // Repeated positions are drawn again: 5 and 0 repeat here.
  ScriptedDeckPositions positions({5, 17, 5, 0, 39, 0, 22, 8});
  gs.playerFirst = P1;  // seat 2 is mano after the pass
  gs.ResetHand(positions);
  ASSERT_EQ(gs.playerFirst, P2);
  EXPECT_EQ(gs.player2Cards, (CardList{&deck[5], &deck[0], &deck[22]}));
  EXPECT_EQ(gs.player1Cards, (CardList{&deck[17], &deck[39], &deck[8]}));

  // Without repeats six draws are enough, and the mano, now seat 1, takes the first, third and
  // fifth.
  ScriptedDeckPositions again({1, 2, 3, 4, 5, 6});
  gs.ResetHand(again);
  ASSERT_EQ(gs.playerFirst, P1);
  EXPECT_EQ(gs.player1Cards, (CardList{&deck[1], &deck[3], &deck[5]}));
  EXPECT_EQ(gs.player2Cards, (CardList{&deck[2], &deck[4], &deck[6]}));
}

TEST(ResetHand, ClearsTheHandAndKeepsAFinishedMatchFinished) {
  GameData gs = Hand({"1_espada", "2_oro"}, {"3_oro"});
  Play(gs, P1);
  gs.round = 3;
  gs.gameOnCourse = false;
  gs.trucoState = TrucoState::RETRUCO_QUERIDO;
  gs.whoCalledLastTruco = P2;
  gs.playerMustAnswer = P1;
  // The score and the match flag describe a finished match, and a new hand must not reopen it even
  // though the hand itself starts again.
  gs.player1Score = 30;
  gs.matchOnCourse = false;
  SeededRandom random(11);
  gs.ResetHand(random);
  EXPECT_FALSE(gs.matchOnCourse);
  EXPECT_TRUE(gs.gameOnCourse);
  EXPECT_EQ(gs.round, 1);
  EXPECT_EQ(gs.trucoState, TrucoState::NADA);
  EXPECT_EQ(gs.whoCalledLastTruco, NOBODY);
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);
  EXPECT_TRUE(gs.player1PlayedCards.empty());
  EXPECT_TRUE(AllDistinct(gs));
  EXPECT_EQ(gs.player1Score, 30);  // scores belong to the match

  // One point below the target the same call sets the match flag back to true, so the flag is
  // worked out from the scores at each reset.
  gs.player1Score = 29;
  gs.ResetHand(random);
  EXPECT_TRUE(gs.matchOnCourse);
}

TEST(ResetHand, CanDealEveryCardOfTheDeck) {
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  SeededRandom random(2024);
  std::set<const Card*> seen;
  // The limit of 200 hands ends the loop if some card can't be drawn; the loop normally stops as
  // soon as 40 different cards have been seen.
  for (int hand = 0; hand < 200 && seen.size() < 40; ++hand) {
    gs.ResetHand(random);
    ASSERT_TRUE(AllDistinct(gs));
    for (const Card* card : gs.player1Cards) seen.insert(card);
    for (const Card* card : gs.player2Cards) seen.insert(card);
  }
  EXPECT_EQ(seen.size(), 40u);
}

TEST(ResetHand, DealsNothingFromADeckOfFewerThanSixCards) {
  auto small = std::make_shared<Deck>();
  for (const char* name : {"1_oro", "2_oro", "3_oro", "4_oro", "5_oro"}) {
    // The cards are copied into a separate deck, so the shared one isn't touched. Five cards are
    // one short of the six that two hands need, and redrawing repeats could then never finish.
    small->deck.push_back(*C(name));
  }
  GameData gs;
  gs.SetTrucoDeck(small);
  log::Capture capture;
  SeededRandom random(1);
  gs.ResetHand(random);
  EXPECT_TRUE(gs.player1Cards.empty());
  EXPECT_TRUE(gs.player2Cards.empty());
  EXPECT_EQ(capture.lines(),
            (Lines{"ResetHand: el mazo tiene menos de seis cartas, no se reparte"}));

  // A state without a deck must also come through the call with empty hands.
  GameData noDeck;
  noDeck.ResetHand(random);
  EXPECT_TRUE(noDeck.player1Cards.empty());
}

TEST(ResetHand, UsesTheSharedRandomSourceByDefault) {
  GameData a;
  GameData b;
  a.SetTrucoDeck(PlayDeck());
  b.SetTrucoDeck(PlayDeck());
  // Two generators with equal seeds stand in for the shared source, one per scope, so both hands
  // are dealt from the same sequence and the states must match in full.
  SeededRandom first(99);
  SeededRandom second(99);
  {
    ScopedSharedRandom scope(first);
    a.ResetHand();
  }
  {
    ScopedSharedRandom scope(second);
    b.ResetHand();
  }
  EXPECT_TRUE(a.SameValues(b));
}

// --- CopyGameData -----------------------------------------------------------------------------

TEST(CopyGameData, CopiesEveryFieldAfterTheCurrentFrame) {
  GameData live = Hand({"1_espada", "7_oro", "4_copa"}, {"3_oro", "2_basto", "12_copa"}, P2);
  live.player1Name = "Ana";
  live.player2Name = "Rival";
  live.player2AvatarIndx = 4;
  live.player1Score = 17;
  live.trucoState = TrucoState::TRUCO_QUERIDO;
  live.SetEnemyCardBack(C("4_oro"));
  Play(live, P2, 1);
  GameData prev;

  RoutineRunner runner;
  // Starting the routine doesn't copy yet. The copy happens when the next tick resumes it, which
  // lets the rest of the current frame see the previous state.
  runner.Start(prev.CopyGameData(live, 0));
  EXPECT_FALSE(prev.SameValues(live));  // a wait of 0 still lets this frame finish
  runner.Tick(0);
  EXPECT_TRUE(prev.SameValues(live));
  // The deck and the card back are checked separately through their accessors, next to the
  // comparison of values.
  EXPECT_EQ(prev.trucoDeck(), live.trucoDeck());
  EXPECT_EQ(prev.enemyCardBack(), C("4_oro"));
  EXPECT_EQ(runner.PendingCount(), 0u);

  // The copy's lists are its own: playing on afterwards leaves them as they were.
  Play(live, P1, 0);
  // The live state now has one card fewer in seat 1's hand, while the copy still shows three in
  // hand and none played.
  EXPECT_EQ(prev.player1PlayedCards.size(), 0u);
  EXPECT_EQ(prev.player1Cards.size(), 3u);
  EXPECT_EQ(prev.player2PlayedCards, Cards({"2_basto"}));
}

TEST(CopyGameData, StartedInsideAFrameCopiesOnTheNextOne) {
  GameData live = Hand({"1_espada"}, {"3_oro"});
  GameData prev;
  RoutineRunner runner;
  // Here the copy is started from inside a tick. The frame that starts it must not also resume it,
  // so a second tick is needed before the values match.
  runner.Invoke([&] { runner.Start(prev.CopyGameData(live, 0)); }, 0);
  runner.Tick(0);  // runs the call, which starts the copy
  EXPECT_FALSE(prev.SameValues(live));
  runner.Tick(0);
  EXPECT_TRUE(prev.SameValues(live));
}

TEST(CopyGameData, WaitsItsTimerAndReadsTheSourceThen) {
  GameData live = Hand({"1_espada"}, {"3_oro"});
  GameData prev;
  RoutineRunner runner;
  runner.Start(prev.CopyGameData(live, 2.26f));
  runner.AdvanceBy(2.25);
  EXPECT_FALSE(prev.SameValues(live));
  // The routine reads the source when its wait ends, not when it starts, so the 9 arrives in the
  // copy. The source must therefore stay alive for the whole wait.
  live.player2Score = 9;  // changed while the copy waits
  runner.AdvanceBy(0.01);
  EXPECT_TRUE(prev.SameValues(live));
  EXPECT_EQ(prev.player2Score, 9);
}

}  // namespace
}  // namespace truco::test
