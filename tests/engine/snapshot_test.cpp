// The game-state snapshot: what travels, round trips, and input that must leave the receiver's
// state as it was.
#include "online/GameDataSerializer.h"
#include "tests/engine/test_support.h"

namespace truco::test {
namespace {

// A state with every snapshot field away from its default.
GameData Busy() {
  // This state must also pass the receiver's checks, since the round trips depend on it. Each seat
  // has one card in hand and two played, which makes three, no card appears twice, and both scores
  // lie below the target of 15. The empty names become null slots, which do not count as cards.
  GameData gs = Hand({"", "", "3_copa"}, {"4_oro"}, P2, 15);
  gs.gameID = 4711;
  gs.player1Name = "Ana";
  gs.player2Name = "Rival Peña";
  gs.player1AvatarIndx = 3;
  gs.player2AvatarIndx = 7;
  gs.player1Score = 9;
  gs.player2Score = 12;
  gs.maxTimeToPlay = 29.5f;
  gs.playerPlay = NOBODY;
  gs.playerMustAnswer = P1;
  gs.player1PlayedCards = Cards({"1_espada", "", "7_oro"});
  gs.player2PlayedCards = Cards({"2_basto", "12_copa"});
  // 33 is the highest envido value the receiver accepts; the rejection table uses 34 for this same
  // field.
  gs.player1EnvidoPoints = 33;
  gs.player2EnvidoPoints = 27;
  gs.player1Flor = true;
  gs.player1FlorPoints = 31;
  gs.player2Flor = true;
  gs.player2FlorPoints = 22;
  gs.round = 3;
  // The bad-input test searches the serialized text for the numbers of these states (trucoState 7,
  // envidoState 27, florState 10) as well as for the scores and names above. A change here has to
  // be carried over to its search strings.
  gs.trucoState = TrucoState::VALECUATRO_CANTADO;
  gs.whoCalledLastTruco = P2;
  gs.envidoState = EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO;
  gs.whoCalledLastEnvido = P1;
  gs.envidoWinner = P1;
  gs.envidoWinnedPoints = 6;
  gs.florState = FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO;
  gs.whoCalledLastFlor = P1;
  gs.florWinner = P2;
  gs.florWinnedPoints = 2;
  gs.handWinner = P2;
  // Set so that the round trip can show that this reference stays behind. SameValues does not
  // compare it: the states count as equal although the received one has none.
  gs.SetEnemyCardBack(C("4_copa"));
  return gs;
}

TEST(Snapshot, RoundTripGivesTheSameStateWithTheDecksOwnCards) {
  const GameData sent = Busy();
  GameData received;
  received.SetTrucoDeck(PlayDeck());
  log::Capture capture;
  ASSERT_TRUE(GameDataSerializer::DeSerialize(GameDataSerializer::Serialize(sent), received));
  EXPECT_TRUE(received.SameValues(sent));
  // Cards are compared by address, so decoding has to look the name up in the deck shared with the
  // tests. A new card object with the same name would fail.
  EXPECT_EQ(received.player1PlayedCards[0], C("1_espada"));  // the very card objects
  EXPECT_EQ(received.player1PlayedCards[1], nullptr);        // the empty slot stays
  EXPECT_EQ(received.player1Cards[1], nullptr);
  EXPECT_EQ(capture.lines(), (Lines{"Se termino de copiar el gamedata"}));
  // The private references do not travel.
  EXPECT_EQ(received.enemyCardBack(), nullptr);
  EXPECT_EQ(received.trucoDeck(), PlayDeck());
}

// Pins the exact text, without spaces and with the cards in hand order. An empty list is written
// as [] and not left out, and an empty slot as "", so the positions of the other cards survive the
// trip.
TEST(Snapshot, WritesCardListsAsArraysOfNames) {
  GameData start = Hand({"1_espada", "7_oro", "4_copa"}, {"3_oro", "2_basto", "12_copa"});
  const std::string text = GameDataSerializer::Serialize(start);
  EXPECT_NE(text.find(R"("player1Cards":["1_espada","7_oro","4_copa"])"), std::string::npos);
  EXPECT_NE(text.find(R"("player1PlayedCards":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("player2PlayedCards":[])"), std::string::npos);
  EXPECT_EQ(text, GameDataSerializer::Serialize(start));  // the same state, the same text

  const std::string busy = GameDataSerializer::Serialize(Busy());
  EXPECT_NE(busy.find(R"("player1PlayedCards":["1_espada","","7_oro"])"), std::string::npos);
  // Index 1 is directly after the opening brace, so this fixes the field order and not merely the
  // field's presence.
  EXPECT_EQ(busy.find("\"gameID\":4711"), 1u);                   // the wire record's first field
  EXPECT_NE(busy.find("\"handWinner\":2}"), std::string::npos);  // and its last
}

// The receiver starts with full hands, so a decoder that appended or filled gaps would leave old
// cards behind. The copy taken beforehand must keep its cards, which shows that replacing the
// lists does not reach into earlier copies.
TEST(Snapshot, ReceivedListsReplaceTheReceiversLists) {
  GameData received = Hand({"5_oro", "6_oro", "7_copa"}, {"5_copa", "6_copa", "11_oro"});
  const CardList before = received.player1Cards;
  ASSERT_TRUE(GameDataSerializer::DeSerialize(GameDataSerializer::Serialize(Busy()), received));
  EXPECT_EQ(received.player1Cards, Cards({"", "", "3_copa"}));
  EXPECT_EQ(received.player2Cards, Cards({"4_oro"}));
  EXPECT_EQ(before, Cards({"5_oro", "6_oro", "7_copa"}));
}

// A short text is a whole state and not a patch: the receiver's old values do not shine through.
// The target score, for example, goes from 15 back to 30.
TEST(Snapshot, FieldsAbsentFromTheTextTakeTheirDefaults) {
  GameData received = Busy();
  ASSERT_TRUE(GameDataSerializer::DeSerialize(R"({"player2Score": 5, "round": 2})", received));
  EXPECT_EQ(received.player2Score, 5);
  EXPECT_EQ(received.round, 2);
  EXPECT_EQ(received.maxScore, 30);  // as in a new GameData
  EXPECT_EQ(received.player1Score, 0);
  EXPECT_TRUE(received.player1PlayedCards.empty());
  EXPECT_EQ(received.trucoState, TrucoState::NADA);
  EXPECT_TRUE(received.player1Name.empty());
}

TEST(Snapshot, BadInputLeavesTheTargetUntouched) {
  const std::string good = GameDataSerializer::Serialize(Busy());
  // Makes a variant of the good text with one value changed. If the searched text is missing, the
  // failure is recorded and std::string::replace then throws for the position npos, so a stale
  // search string cannot pass unnoticed as a rejected case.
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // The first group breaks the JSON, a type, an enum range or the integer range: 4294967296 is
  // 2^32 and would become 0 if cut to 32 bits. The second group is well typed but contradictory.
  // Two cards in hand and two played, for instance, keep each list short enough but give the seat
  // four, and 16 envido points exceed the target of 15.
  const std::pair<const char*, std::string> cases[] = {
      {"not json", "esto no es json"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"an array", "[1, 2, 3]"},
      {"a string", R"("estado")"},
      {"score as text", replaced("\"player1Score\":9", "\"player1Score\":\"9\"")},
      {"flag as number", replaced("\"florIsActive\":true", "\"florIsActive\":1")},
      {"name as number", replaced("\"player1Name\":\"Ana\"", "\"player1Name\":5")},
      {"cards as text", replaced(R"("player2Cards":["4_oro"])", R"("player2Cards":"4_oro")")},
      {"card as number", replaced(R"("player2Cards":["4_oro"])", R"("player2Cards":[4])")},
      {"unknown card", replaced(R"("player2Cards":["4_oro"])", R"("player2Cards":["8_oro"])")},
      {"four cards", replaced(R"("player2Cards":["4_oro"])",
                              R"("player2Cards":["4_oro","5_oro","6_oro","7_oro"])")},
      {"truco out of range", replaced("\"trucoState\":7", "\"trucoState\":10")},
      {"envido out of range", replaced("\"envidoState\":27", "\"envidoState\":34")},
      {"flor out of range", replaced("\"florState\":10", "\"florState\":-1")},
      {"seat out of range", replaced("\"playerFirst\":2", "\"playerFirst\":3")},
      {"score too large", replaced("\"player1Score\":9", "\"player1Score\":4294967296")},
      {"fractional score", replaced("\"player1Score\":9", "\"player1Score\":9.5")},
      // Well formed, but no match reaches it (maxScore is 15 here).
      {"a card in both hands",
       replaced(R"("player2Cards":["4_oro"])", R"("player2Cards":["3_copa"])")},
      {"a card in hand and played", replaced(R"("player2PlayedCards":["2_basto","12_copa"])",
                                             R"("player2PlayedCards":["2_basto","4_oro"])")},
      {"four cards for a seat",
       replaced(R"("player2Cards":["4_oro"])", R"("player2Cards":["4_oro","5_oro"])")},
      {"negative score", replaced("\"player1Score\":9", "\"player1Score\":-2147483648")},
      {"score far past the target", replaced("\"player2Score\":12", "\"player2Score\":31")},
      {"no target", replaced("\"maxScore\":15", "\"maxScore\":0")},
      {"huge target", replaced("\"maxScore\":15", "\"maxScore\":2147483647")},
      {"round 0", replaced("\"round\":3", "\"round\":0")},
      {"round 4", replaced("\"round\":3", "\"round\":4")},
      {"huge round", replaced("\"round\":3", "\"round\":2147483647")},
      {"envido points past 33",
       replaced("\"player1EnvidoPoints\":33", "\"player1EnvidoPoints\":34")},
      {"huge envido points",
       replaced("\"player2EnvidoPoints\":27", "\"player2EnvidoPoints\":2147483647")},
      {"negative envido points",
       replaced("\"player2EnvidoPoints\":27", "\"player2EnvidoPoints\":-1")},
      {"flor points past 38", replaced("\"player1FlorPoints\":31", "\"player1FlorPoints\":39")},
      {"envido won for more than the target",
       replaced("\"envidoWinnedPoints\":6", "\"envidoWinnedPoints\":16")},
      {"negative flor won", replaced("\"florWinnedPoints\":2", "\"florWinnedPoints\":-1")},
  };
  for (const auto& [name, text] : cases) {
    // Each case gets a fresh target whose cards and score differ from the sent state, so a decoder
    // that wrote some fields before rejecting the text would be caught.
    GameData target = Hand({"5_oro", "6_oro", "7_copa"}, {"5_copa", "6_copa", "11_oro"});
    target.player1Score = 3;
    const GameData before = target;
    log::Capture capture;
    EXPECT_FALSE(GameDataSerializer::DeSerialize(text, target)) << name;
    EXPECT_TRUE(target.SameValues(before)) << name;
    // Fatal on purpose, because the next check reads the first line and an empty list must not be
    // indexed.
    ASSERT_EQ(capture.lines().size(), 1u) << name;
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test.
    EXPECT_EQ(capture.lines()[0].rfind("GameDataSerializer: estado rechazado: ", 0), 0u) << name;
  }
}

TEST(Snapshot, AnImpossibleStateIsNamedInTheDiagnostic) {
  GameData target = Busy();
  const GameData before = target;
  // Fields left out take their defaults, so each text carries a single fault: a value out of
  // range, a card that appears twice, and 2 + 2 cards for one seat. One target serves the three
  // cases because a rejected text must not alter it.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"round": 2147483647})", R"(valor fuera de rango en "round": 2147483647)"},
      {R"({"player1Cards": ["1_oro"], "player2PlayedCards": ["1_oro"]})",
       R"(la carta "1_oro" aparece dos veces)"},
      {R"({"player2Cards": ["1_oro", "2_oro"], "player2PlayedCards": ["3_oro", "4_oro"]})",
       "el jugador 2 tiene más de tres cartas"},
  };
  for (const auto& [text, why] : cases) {
    log::Capture capture;
    EXPECT_FALSE(GameDataSerializer::DeSerialize(text, target)) << text;
    EXPECT_EQ(capture.lines(),
              (Lines{std::string("GameDataSerializer: estado rechazado: ") + why}));
  }
  EXPECT_TRUE(target.SameValues(before));
}

TEST(Snapshot, ADeckThatCannotBeLoadedIsReportedAndTriedAgain) {
  int loads = 0;
  // The provider belongs to the serializer as a whole and captures a local counter by reference.
  // It has to be replaced before this test ends, or later calls would use a dead variable.
  GameDataSerializer::SetDeckProvider([&loads](std::string_view) {
    ++loads;
    return std::shared_ptr<const Deck>();
  });
  GameData target = Busy();
  const GameData before = target;
  {
    log::Capture capture;
    EXPECT_FALSE(GameDataSerializer::DeSerialize(GameDataSerializer::Serialize(Busy()), target));
    // A failed load is not remembered: this single round trip asks the provider twice and writes
    // the message twice.
    EXPECT_EQ(Count(capture.lines(), "No se encontro TrucoDeck en la carpeta Resources"), 2u);
  }
  EXPECT_TRUE(target.SameValues(before));
  EXPECT_EQ(loads, 2);  // once per use while it fails
  // Puts the real loader back for the tests that follow, and shows that the serializer recovers
  // without any other reset.
  GameDataSerializer::SetDeckProvider([](std::string_view name) { return LoadDeck(name); });
  EXPECT_TRUE(GameDataSerializer::DeSerialize(GameDataSerializer::Serialize(Busy()), target));
}

}  // namespace
}  // namespace truco::test
