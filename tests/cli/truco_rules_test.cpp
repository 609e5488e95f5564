// The JSON-lines protocol of truco-rules, in process and through the real binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cli/truco_rules/RulesTool.h"
#include "engine/Random.h"

namespace {

using truco::rules_tool::Json;
using truco::rules_tool::Session;

// Seat 1 is mano with 7 and 6 of espada and 3 of copa (envido 33); seat 2 holds three figures
// of different suits (envido 0).
constexpr const char* kDealtState = R"({"state": {
  "florIsActive": false, "matchOnCourse": true, "gameOnCourse": true,
  "player1Score": 3, "player2Score": 4, "maxScore": 30, "maxTimeToPlay": 30,
  "playerFirst": 1, "playerPlay": 1, "playerMustAnswer": 0,
  "player1Cards": ["7_espada", "6_espada", "3_copa"], "player1PlayedCards": [],
  "player2Cards": ["12_copa", "11_oro", "10_basto"], "player2PlayedCards": [],
  "round": 1}})";

// GoogleTest builds a new fixture for each test, so every test starts with its own Session. Within
// one test the session keeps its match state and its clock from line to line, so the order of the
// calls matters.
class TrucoRulesTest : public ::testing::Test {
 protected:
  // Parsing here is a check in itself: an answer that isn't JSON throws and fails the test,
  // whether the request was accepted or refused.
  Json Send(const std::string& line) { return Json::parse(session_.HandleLine(line)); }
  // Arguments go by position in a JSON array. A braced list at the call site becomes that array:
  // {"PLAYER_1"} sends one argument, while {{"a", "b", "c"}} sends one argument that is itself a
  // list.
  Json Call(const std::string& name, const Json& args = Json::array()) {
    Json request;
    request["fn"] = name;
    request["args"] = args;
    return Send(request.dump());
  }
  Session session_;
};

TEST_F(TrucoRulesTest, RefusedRequestsChangeNothing) {
  ASSERT_TRUE(Send(kDealtState)["ok"]);
  // With no hand winner this call works as a pure read: its answer carries the state as text,
  // which serves as the baseline for the comparison after each refused line.
  const std::string before = Call("AddTrucoPoints")["state"].dump();  // no winner: adds nothing
  // The error column is a fragment looked for inside the message, so "tres" is enough. The numeric
  // cases sit on the edges: 34 is one past the last envido state, 33, and the 32-bit extremes are
  // well-formed integers that must be refused for their range and not for their type.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"not json", "la línea no es un JSON válido"},
      {"[1, 2]", "cada línea debe ser un objeto JSON"},
      {R"({"fn": "NoSuchThing"})", "función desconocida: NoSuchThing"},
      {R"({"fn": "CallingTruco", "args": ["PLAYER_9"]})", "argumento 1"},
      {R"({"fn": "CallingTruco", "args": []})", "falta el argumento 1"},
      {R"({"fn": "CallEnvido", "args": ["PLAYER_1", 34]})", "estado de envido"},
      {R"({"fn": "Play", "args": ["PLAYER_2", "7_espada"]})", "no está en la mano"},
      {R"({"fn": "Play", "args": ["PLAYER_1", "8_oro"]})", "carta desconocida"},
      {R"({"fn": "EnvidoPoints", "args": [["1_oro", "2_oro", "3_oro", "4_oro"]]})", "tres"},
      {R"({"state": {"player1Cards": ["1_oro", "2_oro", "3_oro", "4_oro"]}})", "player1Cards"},
      {R"({"state": {"player1Score": "mucho"}})", "player1Score"},
      {R"({"state": {"player1Score": -2147483648}})",
       R"(estado rechazado: valor fuera de rango en "player1Score")"},
      {R"({"state": {"round": 2147483647}})", R"(valor fuera de rango en "round")"},
      {R"({"state": {"player1EnvidoPoints": 2147483647}})", "\"player1EnvidoPoints\""},
      {R"({"state": {"player1Cards": ["1_oro"], "player2Cards": ["1_oro"]}})", "aparece dos veces"},
      {R"({"state": {}, "fn": "ResetHand"})", "uno de los dos"},
  };
  // The brackets balance, so the text is valid JSON and must be refused for its depth of 100
  // arrays, not for its syntax.
  const std::string deep =
      R"({"fn": "EnvidoPoints", "args": )" + std::string(100, '[') + std::string(100, ']') + "}";
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& c : cases) lines.emplace_back(c.line, c.error);
  lines.emplace_back(deep, "anida demasiado");
  for (const auto& [line, error] : lines) {
    // The cut keeps the trace readable for the deep line, which holds 200 brackets.
    SCOPED_TRACE(line.substr(0, 80));
    const Json answer = Send(line);
    EXPECT_FALSE(answer["ok"]);
    EXPECT_NE(answer["error"].get<std::string>().find(error), std::string::npos) << answer["error"];
    // The comparison runs after each line and not once at the end, so a request that was applied
    // in part before its refusal is reported under its own trace.
    EXPECT_EQ(Call("AddTrucoPoints")["state"].dump(), before);
  }
}

TEST_F(TrucoRulesTest, EnumerationsByNameOrNumberAndLogLines) {
  ASSERT_TRUE(Send(kDealtState)["ok"]);
  // Both calls go to the same session: seat 1's call leaves the truco waiting at 1, so seat 2's
  // call is taken as the raise, state 4, and not as a new truco.
  const Json byName = Call("CallingTruco", {"PLAYER_1"});
  EXPECT_EQ(byName["state"]["trucoState"], 1);
  EXPECT_EQ(byName["log"], Json::array({"Truco?"}));
  const Json byNumber = Call("CallingTruco", {2});
  EXPECT_EQ(byNumber["state"]["trucoState"], 4);
  EXPECT_EQ(byNumber["log"], Json::array({"Retruco dijiste?"}));
  // The outer braces are the argument list and the inner ones the single card-list argument; one
  // pair would send three separate arguments.
  EXPECT_EQ(Call("EnvidoCards", {{"4_copa", "5_oro", "6_basto"}})["result"],
            Json::array({"6_basto"}));
  // 20 for two cards of one suit plus 7 and 6 gives 33; the 3 of copa doesn't count.
  EXPECT_EQ(Call("EnvidoPoints", {{"7_espada", "6_espada", "3_copa"}})["result"], 33);
  EXPECT_EQ(Call("Flor", {{"7_oro", "1_oro", "12_oro"}})["result"], true);
}

// An accepted envido worth 33 against 0, through the flow step: credited 3.5 s later, even
// though seat 2's envido is worth nothing.
TEST_F(TrucoRulesTest, FlowStepCreditsAnAcceptedEnvidoOnTheClock) {
  ASSERT_TRUE(Send(kDealtState)["ok"]);
  Call("CallEnvido", {"PLAYER_1", "ENVIDO_CANTADO"});
  // The flow step turns a waiting call into a demand on the other seat. It has to run after the
  // call and again after the answer, since that second run starts the delayed credit.
  ASSERT_EQ(Call("GameFlowHandler")["state"]["playerMustAnswer"], 2);
  Call("CallEnvido", {"PLAYER_2", "ENVIDO_QUERIDO"});
  const Json decided = Call("GameFlowHandler");
  EXPECT_EQ(decided["state"]["envidoWinner"], 1);
  EXPECT_EQ(decided["state"]["player2EnvidoPoints"], 0);
  // No seat may play while the points are pending.
  EXPECT_EQ(decided["state"]["playerPlay"], 0);
  // Waiting 3.49 s stops just short of the 3.5 s credit, so the score is still the dealt 3. The
  // next 0.01 s reaches it, and the accepted envido's 2 points make 5.
  EXPECT_EQ(Call("Wait", {3.49})["state"]["player1Score"], 3);
  const Json credited = Call("Wait", {0.01});
  EXPECT_EQ(credited["state"]["player1Score"], 5);
  // The delayed evaluation at 3.5 s gave the turn back to the mano.
  EXPECT_EQ(credited["state"]["playerPlay"], 1);
}

TEST_F(TrucoRulesTest, ZeroWaitRoutinesFinishBeforeTheAnswer) {
  ASSERT_TRUE(
      Send(R"({"state": {"player1Score": 31, "maxScore": 30, "matchOnCourse": true}})")["ok"]);
  // A score of 31 is over the target and comes back cut to 30. With a wait of 0 the routine's
  // effects and its log line are in this same answer, so no Wait call is needed.
  const Json answer = Call("CheckForAWinner", {0});
  EXPECT_EQ(answer["state"]["player1Score"], 30);
  EXPECT_EQ(answer["state"]["matchOnCourse"], false);
  EXPECT_EQ(answer["log"], Json::array({"Terminó el partido: Yo gané"}));
}

TEST_F(TrucoRulesTest, AStateLineReplacesEverythingAndMissingFieldsTakeDefaults) {
  ASSERT_TRUE(Send(kDealtState)["ok"]);
  // The dealt state gives this line something to wipe: score 3 must fall to 0 and three cards to
  // none, where merging the fields would have kept both.
  const Json answer = Send(R"({"state": {"player2Name": "Ana"}})");
  ASSERT_TRUE(answer["ok"]);
  EXPECT_EQ(answer["state"]["player2Name"], "Ana");
  EXPECT_EQ(answer["state"]["player1Score"], 0);
  EXPECT_EQ(answer["state"]["player1Cards"], Json::array());
  EXPECT_EQ(answer["result"], nullptr);
}

TEST_F(TrucoRulesTest, PlayMovesTheCardAndTheEvaluationHandsTheTurnOn) {
  ASSERT_TRUE(Send(kDealtState)["ok"]);
  Call("Play", {"PLAYER_1", "3_copa"});
  const Json answer = Call("UpdateGameState");
  // The two cards left keep their order in the hand. One card played against none is an unfinished
  // trick, so the evaluation passes the turn to seat 2.
  EXPECT_EQ(answer["state"]["player1Cards"], Json::array({"7_espada", "6_espada"}));
  EXPECT_EQ(answer["state"]["player1PlayedCards"], Json::array({"3_copa"}));
  EXPECT_EQ(answer["state"]["playerPlay"], 2);
}

// The real program: one answer line per request line, bad lines included, same deal per seed.
TEST(TrucoRulesBinary, AnswersEveryLineAndSeedsTheDeal) {
  // The process id in the name keeps test processes running at the same time from writing over
  // each other's input.
  const std::string input =
      ::testing::TempDir() + "/truco_rules_input_" + std::to_string(::getpid()) + ".jsonl";
  {
    // The inner block closes the stream, which flushes the three lines to disk before the program
    // reads them.
    std::ofstream file(input);
    file << R"({"fn": "ResetHand"})"
         << "\n"
         << "garbage\n"
         << R"({"fn": "ResetHand"})"
         << "\n";
  }
  // Returns the program's whole standard output. If the pipe can't be opened the result is empty,
  // and the count of three answers below then fails.
  auto run = [&input] {
    const std::string command = std::string(TRUCO_RULES_BINARY) + " --seed 7 < " + input;
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t read = 0;
    while (pipe != nullptr && (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      output.append(buffer, read);
    }
    if (pipe != nullptr) pclose(pipe);
    return output;
  };
  const std::string first = run();
  std::vector<Json> answers;
  size_t start = 0;
  // Only text ended by a newline counts as an answer, so a last line without one would be missing
  // from the count.
  for (size_t end; (end = first.find('\n', start)) != std::string::npos; start = end + 1) {
    answers.push_back(Json::parse(first.substr(start, end - start)));
  }
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[0]["ok"]);
  EXPECT_FALSE(answers[1]["ok"]);
  EXPECT_TRUE(answers[2]["ok"]);
  EXPECT_EQ(answers[0]["state"]["player1Cards"].size(), 3u);
  // The mano passes from one hand to the next within a session, so two different values show that
  // the garbage line between them didn't restart it.
  EXPECT_NE(answers[0]["state"]["playerFirst"], answers[2]["state"]["playerFirst"]);
  // A second process with the same seed must give the same bytes, dealt cards included.
  EXPECT_EQ(run(), first);
}

}  // namespace
