// The bot's decisions through truco-rules, with the draws given in "rolls".
#include <gtest/gtest.h>

#include <string>

#include "cli/truco_rules/RulesTool.h"

namespace {

using truco::rules_tool::Json;
using truco::rules_tool::Session;

class BotFunctionsTest : public ::testing::Test {
 protected:
  // Seat 1 is mano and has led the 3 of oro; the bot (seat 2) holds the 4, 2 and 7 of espada
  // (envido 31, flor 33) and must play.
  void SetUp() override {
    ASSERT_TRUE(Send(R"({"state": {
      "florIsActive": false, "matchOnCourse": true, "gameOnCourse": true,
      "player1Score": 0, "player2Score": 0, "maxScore": 30, "maxTimeToPlay": 30,
      "playerFirst": 1, "playerPlay": 2, "playerMustAnswer": 0,
      "player1Cards": ["5_oro", "6_oro"], "player1PlayedCards": ["3_oro"],
      "player2Cards": ["4_espada", "2_espada", "7_espada"], "player2PlayedCards": [],
      "round": 1}})")["ok"]);
  }
  Json Send(const std::string& line) { return Json::parse(session_.HandleLine(line)); }
  Json Call(const std::string& name, const Json& args = Json::array()) {
    Json request;
    request["fn"] = name;
    request["args"] = args;
    return Send(request.dump());
  }
  // Calls `name` with the draws as its only argument.
  Json WithRolls(const std::string& name, const Json& rolls) {
    return Call(name, Json::array({rolls}));
  }
  Session session_;
};

TEST_F(BotFunctionsTest, DecisionsUseTheGivenDraws) {
  // Round 1, a 2 as middle card (rank 9 > 7): truco when r <= 89, then when r > 74.
  EXPECT_EQ(WithRolls("TrucoDecition", Json::array({89}))["result"], true);
  EXPECT_EQ(WithRolls("TrucoDecition", Json::array({74}))["result"], true);
  const Json sorted = WithRolls("TrucoDecition", Json::array({0}));
  EXPECT_EQ(sorted["state"]["player2Cards"], Json::array({"4_espada", "2_espada", "7_espada"}));

  // 31 points with nothing sung: falta envido up to 84, else nothing.
  EXPECT_EQ(WithRolls("EnvidoDecitionTree", Json::array({84}))["result"], 31);
  EXPECT_EQ(WithRolls("EnvidoDecitionTree", Json::array({85}))["result"], 0);
  EXPECT_EQ(WithRolls("EnvidoDecitionTree", Json::array({85}))["log"],
            Json::array({"BOTin: Nada"}));

  // The weakest card that beats the 3 of oro; the bot goes on playing.
  EXPECT_EQ(Call("SelectCardToPlay")["result"], "7_espada");
  EXPECT_EQ(Call("IllPlayMyCard")["result"], true);

  // On an empty flor ladder the decision is "flor"; it writes the bot's flor points.
  const Json flor = WithRolls("FlorDecitionTree", Json::array({0}));
  EXPECT_EQ(flor["result"], 1);
  EXPECT_EQ(flor["state"]["player2FlorPoints"], 33);
}

TEST_F(BotFunctionsTest, DoYourThingMakesOneMove) {
  // Envido draw 95 (31 points: nothing), truco draw 80 (a 2 in the middle: truco).
  const Json called = WithRolls("DoYourThing", Json::array({95, 80}));
  ASSERT_TRUE(called["ok"]) << called;
  EXPECT_EQ(called["state"]["trucoState"], 1);
  EXPECT_EQ(called["state"]["whoCalledLastTruco"], 2);
  EXPECT_EQ(called["state"]["playerMustAnswer"], 1);
  EXPECT_EQ(called["log"], Json::array({"BOTin: Nada", "BOTin: (envido) No te canto nada...",
                                        "BOTin: (truco) canto...", "Truco?"}));
}

TEST_F(BotFunctionsTest, DrawsBeyondTheListComeFromTheSharedSource) {
  const std::string before = Call("FaltaEnvidoPoints")["state"].dump();  // changes nothing
  const Json moved = WithRolls("DoYourThing", Json::array());
  ASSERT_TRUE(moved["ok"]) << moved;
  EXPECT_NE(moved["state"].dump(), before);  // an envido call, a truco call or a card
  const Json plain = Call("TrucoDecition");
  ASSERT_TRUE(plain["ok"]);
  EXPECT_TRUE(plain["result"].is_boolean());
}

TEST_F(BotFunctionsTest, BadRollsAreRefusedAndChangeNothing) {
  const std::string before = Call("IllPlayMyCard")["state"].dump();
  for (const Json& rolls : {Json(Json::array({100})), Json(Json::array({-1})), Json("x"),
                            Json(Json::array({1.5})), Json(Json::array({"1"}))}) {
    SCOPED_TRACE(rolls.dump());
    const Json answer = WithRolls("DoYourThing", rolls);
    EXPECT_FALSE(answer["ok"]);
    EXPECT_NE(answer["error"].get<std::string>().find("rolls"), std::string::npos);
  }
  EXPECT_EQ(Call("IllPlayMyCard")["state"].dump(), before);
}

}  // namespace
