// The tournament's rules over state codes: what a player may report, and how rounds settle.
#include "servers/backend/Bracket.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace truco::backend::bracket {
namespace {

TEST(Bracket, ReportsFollowOnlyFromTheCurrentCode) {
  struct Case {
    int32_t from, to;
    std::optional<Report> report;
  };
  for (const Case& c :
       {Case{100, 101, Report::Start}, Case{427, 402, Report::Start}, Case{427, 428, std::nullopt},
        Case{101, 105, Report::Won}, Case{402, 413, Report::Won}, Case{402, 404, Report::Left},
        Case{102, 106, Report::TriviaRight}, Case{404, 411, Report::TriviaRight},
        Case{105, 101, std::nullopt}, Case{100, 105, std::nullopt}, Case{1, 2, std::nullopt},
        Case{405, 405, std::nullopt}}) {
    EXPECT_EQ(ClassifyReport(c.from, c.to), c.report) << c.from << " -> " << c.to;
  }
}

// The code a player of a one-player round settles to: the round closed, then what is still
// owed counted as wrong.
int32_t SettleAlone(RoundPlayer player) {
  return SettleTrivia(CloseRound({player}).front());
}

TEST(Bracket, RoundEndSettlesWhatIsLeftAndSendsPlayersOn) {
  struct Case {
    int32_t code;
    bool searched;
    int game;
    int32_t settled;
    Destination next;
  };
  for (const Case& c : {
           Case{103, true, 1, 103, Destination::Winners},     // won, right trivia
           Case{106, true, -1, 106, Destination::Losers},     // lost, right trivia: second chance
           Case{100, false, 0, 109, Destination::Losers},     // never looked for a rival
           Case{100, true, 0, 110, Destination::Winners},     // nobody to play: a bye
           Case{105, true, 1, 104, Destination::Eliminated},  // trivia left unanswered
           Case{101, true, 1, 104, Destination::Eliminated},  // won, then never answered
           Case{101, true, 0, 107, Destination::Eliminated},  // a game without a result
           Case{113, true, 0, 112, Destination::Eliminated},  // the walkover's trivia unanswered
           Case{111, true, 0, 111, Destination::Winners},
           Case{203, true, 1, 203, Destination::Winners},
           Case{206, true, -1, 206, Destination::Eliminated},  // a loss in the winners' is out
           Case{200, false, 0, 209, Destination::Eliminated},
           Case{310, true, 0, 310, Destination::Losers},
           Case{311, true, 0, 311, Destination::Losers},
       }) {
    const int32_t settled = SettleAlone({c.code, c.searched, false, c.game, -1});
    EXPECT_EQ(settled, c.settled) << c.code;
    EXPECT_EQ(After(settled), c.next) << c.code;
  }
}

// A rival who did not show up (x13, then the trivia) beside nobody to play (x10), in each
// stage. Each round is a small fixture of players; `gameRival` pairs the players of a game.
TEST(Bracket, ARivalWhoDidNotShowUpIsNotTheSameAsNobodyToPlay) {
  struct Case {
    const char* what;
    std::vector<RoundPlayer> round;  // codes as units, added to the stage's base
    std::vector<int32_t> closed;     // units
  };
  const std::vector<Case> cases = {
      {"searched, and the only other player never did",
       {{0, true, false, 0, -1}, {0, false, false, 0, -1}},
       {13, 9}},
      {"searched, and everyone else played",
       {{0, true, false, 0, -1}, {5, true, true, 1, 2}, {8, true, true, -1, 1}},
       {10, 5, 8}},
      {"searched, and the others were paired but never got their game going",
       {{0, true, false, 0, -1}, {0, true, true, 0, -1}, {0, true, true, 0, -1}},
       {10, 10, 10}},
      {"started the game, the rival never did, nothing recorded",
       {{1, true, true, 0, 1}, {0, true, true, 0, 0}},
       {13, 9}},
      {"the game opened and neither started it",
       {{0, true, true, 0, 1}, {0, true, true, 0, 0}},
       {10, 10}},
      {"both started it and nothing was recorded",
       {{1, true, true, 0, 1}, {1, true, true, 0, 0}},
       {2, 2}},
      {"never reported the start of a game the rival won",
       {{0, true, true, -1, 1}, {5, true, true, 1, 0}},
       {8, 5}},
      {"never reported the start of a game won when the rival was excluded",
       {{0, true, true, 1, -1}, {0, false, false, 0, -1}},
       {5, 9}},
      {"a lone searcher beside a paired pair and an absentee",
       {{0, true, false, 0, -1},
        {3, true, true, 1, 2},
        {6, true, true, -1, 1},
        {0, false, false, 0, -1}},
       {13, 3, 6, 9}},
  };
  for (int32_t base : {100, 200, 300}) {
    for (const Case& c : cases) {
      std::vector<RoundPlayer> round = c.round;
      for (RoundPlayer& p : round) p.code += base;
      const std::vector<int32_t> closed = CloseRound(round);
      ASSERT_EQ(closed.size(), c.closed.size()) << c.what;
      for (size_t i = 0; i < closed.size(); ++i) {
        EXPECT_EQ(closed[i], base + c.closed[i]) << base << ": " << c.what << ", jugador " << i;
        EXPECT_EQ(OwesNoShowTrivia(closed[i]), c.closed[i] == 13) << base << ": " << c.what;
      }
    }
    // The walkover's trivia: right goes on in the player's bracket, wrong (or never answered)
    // is out; x10 goes on without one.
    const Destination bracket = base == 300 ? Destination::Losers : Destination::Winners;
    EXPECT_EQ(ClassifyReport(base + 13, base + 11), Report::TriviaRight) << base;
    EXPECT_EQ(ClassifyReport(base + 13, base + 12), Report::TriviaWrong) << base;
    EXPECT_EQ(After(SettleTrivia(base + 11)), bracket) << base;
    EXPECT_EQ(After(SettleTrivia(base + 13)), Destination::Eliminated) << base;
    EXPECT_EQ(After(SettleTrivia(base + 10)), bracket) << base;
    // A closed round closed again stays as it is: its second end settles, it does not re-close.
    const std::vector<int32_t> again =
        CloseRound({{base + 13, true, false, 0, -1}, {base + 9, false, false, 0, -1}});
    EXPECT_EQ(again, (std::vector<int32_t>{base + 13, base + 9})) << base;
  }
  // Stages do not mix: an absentee of the losers' bracket is no rival of a winners' searcher.
  EXPECT_EQ(CloseRound({{200, true, false, 0, -1}, {300, false, false, 0, -1}}),
            (std::vector<int32_t>{210, 309}));
}

TEST(Bracket, FinalNeedsTwoLossesForTheWinnersChampion) {
  using R = decltype(FinalOutcome::result);
  struct Case {
    int32_t w;
    bool wSearched;
    int wGame;
    int32_t l;
    bool lSearched;
    int lGame;
    R result;
    int32_t wAfter, lAfter;
  };
  for (const Case& c : {
           Case{405, true, 1, 414, true, -1, FinalOutcome::Champion, 405, 414},
           Case{408, true, -1, 411, true, 1, FinalOutcome::SecondFinal, 408, 411},
           Case{409, true, -1, 411, true, 1, FinalOutcome::ChampionLosersSide, 409, 421},
           Case{400, false, 0, 427, false, 0, FinalOutcome::Replay, 400, 427},
           Case{400, true, 0, 427, true, 0, FinalOutcome::Replay, 400, 427},
           Case{406, true, 1, 415, true, -1, FinalOutcome::NoWinner, 406, 415},
           // The rival did not show up: the trivia for the title (423) or for the second
           // final (426); the same when the side started a game its rival never started.
           Case{400, true, 0, 427, false, 0, FinalOutcome::TriviaOwed, 423, 419},
           Case{400, false, 0, 427, true, 0, FinalOutcome::TriviaOwed, 417, 426},
           Case{401, true, 0, 427, true, 0, FinalOutcome::TriviaOwed, 423, 419},
           Case{400, true, 0, 402, true, 0, FinalOutcome::TriviaOwed, 417, 426},
           // Both started and nothing was recorded: both left.
           Case{401, true, 0, 402, true, 0, FinalOutcome::NoWinner, 409, 412},
           // A side that never reported the start of a game with a result.
           Case{407, true, 1, 427, true, -1, FinalOutcome::NoWinner, 406, 415},
           // The round's second end, after the walkover's trivia.
           Case{423, true, 0, 419, false, 0, FinalOutcome::NoWinner, 422, 419},
           Case{422, true, 0, 419, false, 0, FinalOutcome::NoWinner, 422, 419},
           Case{417, false, 0, 424, true, 0, FinalOutcome::SecondFinal, 417, 424},
           Case{417, false, 0, 425, true, 0, FinalOutcome::Champion, 421, 425},
           Case{417, false, 0, 426, true, 0, FinalOutcome::Champion, 421, 425},
       }) {
    const FinalOutcome outcome = SettleFinal(c.w, c.wSearched, c.wGame, c.l, c.lSearched, c.lGame);
    EXPECT_EQ(outcome.result, c.result) << c.w << " / " << c.l;
    EXPECT_EQ(outcome.winnersSide, c.wAfter) << c.w << " / " << c.l;
    EXPECT_EQ(outcome.losersSide, c.lAfter) << c.w << " / " << c.l;
  }
  EXPECT_EQ(ClassifyReport(423, 421), Report::TriviaRight);
  EXPECT_EQ(ClassifyReport(426, 424), Report::TriviaRight);
  EXPECT_TRUE(IsChampion(421));

  EXPECT_EQ(SettleSecondFinal(503, true, 1, 506, true, -1).result, FinalOutcome::Champion);
  for (auto [a, aSearched, b] : {std::tuple{500, false, 500}, std::tuple{500, true, 501}}) {
    // `b` looked (or started the game) and `a` never showed up.
    const FinalOutcome walkover = SettleSecondFinal(a, aSearched, 0, b, true, 0);
    EXPECT_EQ(walkover.result, FinalOutcome::TriviaOwed) << a << " / " << b;
    EXPECT_EQ(walkover.winnersSide, 509) << a << " / " << b;
    EXPECT_EQ(walkover.losersSide, 513) << a << " / " << b;
  }
  const FinalOutcome unanswered = SettleSecondFinal(509, false, 0, 513, true, 0);
  EXPECT_EQ(unanswered.result, FinalOutcome::NoWinner);
  EXPECT_EQ(unanswered.losersSide, 512);
  EXPECT_EQ(ClassifyReport(513, 511), Report::TriviaRight);
}

}  // namespace
}  // namespace truco::backend::bracket
