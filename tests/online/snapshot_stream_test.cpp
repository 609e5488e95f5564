// The snapshot writer and streaming reader: exact text, members the record lacks, and input
// shapes a peer of another version (or an attacker) could send.
#include <gtest/gtest.h>

#include <string>

#include "engine/Log.h"
#include "engine/support/DeckLoader.h"
#include "online/GameDataSerializer.h"

namespace {

// Checks the text form of a game state in both directions: a filled GameData is serialized against
// an exact string, and JSON texts are given to DeSerialize, which must either accept or refuse
// them. Each test starts from a fresh state with a loaded deck attached, and takes the card
// pointers it needs from that same deck. The refusal test keeps one state across all its texts, so
// a partial write caused by one of them shows at once.
class SnapshotStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deck_ = truco::LoadDeck("TrucoDeck");
    ASSERT_NE(deck_, nullptr);
    state_.SetTrucoDeck(deck_);
  }
  std::shared_ptr<const Deck> deck_;
  GameData state_;
};

TEST_F(SnapshotStreamTest, WritesEveryFieldInWireOrder) {
  state_.player1Name = "Ana \"la\" Peña";
  // The float nearest to 0.1, widened to double, is 0.10000000149011612, so the expected text
  // carries those digits and not 0.1.
  state_.maxTimeToPlay = 0.1f;
  state_.playerFirst = Constants::Truco::Player::PLAYER_2;
  // The null is an empty slot. It is written as "" so that 7_oro keeps index 2 instead of sliding
  // down to 1.
  state_.player1PlayedCards = {deck_->Find("1_espada"), nullptr, deck_->Find("7_oro")};
  state_.envidoState = Constants::Truco::EnvidoState::FALTA_ENVIDO_QUERIDO;
  EXPECT_EQ(
      GameDataSerializer::Serialize(state_),
      R"({"gameID":0,"player1Name":"Ana \"la\" Peña","player2Name":"",)"
      R"("player1AvatarIndx":0,"player2AvatarIndx":0,"florIsActive":false,)"
      R"("matchOnCourse":false,"gameOnCourse":false,"player1Score":0,"player2Score":0,)"
      R"("maxScore":30,"maxTimeToPlay":0.10000000149011612,"playerFirst":2,"playerPlay":0,)"
      R"("playerMustAnswer":0,"player1Cards":[],"player1PlayedCards":["1_espada","","7_oro"],)"
      R"("player1EnvidoPoints":0,"player1Flor":false,"player1FlorPoints":0,"player2Cards":[],)"
      R"("player2PlayedCards":[],"player2EnvidoPoints":0,"player2Flor":false,)"
      R"("player2FlorPoints":0,"round":1,"trucoState":0,"whoCalledLastTruco":0,)"
      R"("envidoState":33,"whoCalledLastEnvido":0,"envidoWinner":0,"envidoWinnedPoints":0,)"
      R"("florState":0,"whoCalledLastFlor":0,"florWinner":0,"florWinnedPoints":0,)"
      R"("handWinner":0})");
}

TEST_F(SnapshotStreamTest, SkipsMembersTheRecordLacksWhateverTheirShape) {
  // 200000 levels of nesting: a skipper that called itself once per level could run out of stack
  // here.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string text = R"({"extra": {"a": [1, {"b": null}], "c": "x"}, "player1Score": 5,)"
                           R"( "deep": )" +
                           deep + R"(, "future": true, "round": 2, "maxTimeToPlay": 30})";
  ASSERT_TRUE(GameDataSerializer::DeSerialize(text, state_));
  EXPECT_EQ(state_.player1Score, 5);
  // A number with a very long mantissa (once a read past the end of the text) is read too.
  const std::string longNumber = R"({"maxTimeToPlay": 0.)" + std::string(400, '0') + "1}";
  // The long number is read into a copy, so its tiny value does not replace the 30 checked below.
  GameData other = state_;
  EXPECT_TRUE(GameDataSerializer::DeSerialize(longNumber, other));
  EXPECT_EQ(state_.round, 2);
  EXPECT_FLOAT_EQ(state_.maxTimeToPlay, 30.0f);
  EXPECT_EQ(state_.trucoDeck(), deck_);  // the designer's references stay
}

TEST_F(SnapshotStreamTest, RefusesShapesThatAreNotASnapshot) {
  state_.player1Score = 9;
  // Some texts are well-formed JSON with a value out of range: 4294967296 is 2^32, which would
  // wrap to 0 in 32 bits, and 1e39 fits a double but not a float, whose limit is about 3.4e38.
  const char* refused[] = {
      "",
      "null",
      "[]",
      R"({"player1Score": 1} {"player1Score": 2})",
      R"({"player1Score": 1.5})",
      R"({"player1Score": 4294967296})",
      R"({"maxTimeToPlay": 1e39})",
      R"({"player1Cards": [null]})",
      R"({"player1Cards": [["1_oro"]]})",
      R"({"player1Cards": "1_oro"})",
      R"({"player1Name": 3})",
      R"({"player1Name": "\xC3\x28"})",  // invalid UTF-8
      R"({"player1Name": "a\udc00b"})",  // a lone surrogate: no UTF-8 for it
      R"({"playerFirst": 3})",
      R"({"florState": 12})",
      R"({"gameOnCourse": 1})",
      R"({"round": {}})",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    // A new capture for each text, so the count of one line belongs to this text alone.
    truco::log::Capture capture;
    EXPECT_FALSE(GameDataSerializer::DeSerialize(text, state_));
    // The text with two objects starts with a valid score of 1, yet the 9 must survive: nothing is
    // kept from a refused text.
    EXPECT_EQ(state_.player1Score, 9);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].rfind("GameDataSerializer: estado rechazado: ", 0), 0u);
  }
}

}  // namespace
