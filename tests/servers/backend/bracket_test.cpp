// The tournament's rules over state codes: what a player may report, and how rounds settle.
#include "servers/backend/Bracket.h"

#include <gtest/gtest.h>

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
           Case{203, true, 1, 203, Destination::Winners},
           Case{206, true, -1, 206, Destination::Eliminated},  // a loss in the winners' is out
           Case{200, false, 0, 209, Destination::Eliminated},
           Case{310, true, 0, 310, Destination::Losers},
       }) {
    const int32_t settled = SettleRoundEnd(c.code, c.searched, c.game);
    EXPECT_EQ(settled, c.settled) << c.code;
    EXPECT_EQ(After(settled), c.next) << c.code;
  }
}

TEST(Bracket, FinalNeedsTwoLossesForTheWinnersChampion) {
  using R = decltype(FinalOutcome::result);
  struct Case {
    int32_t w;
    bool wSearched;
    int32_t l;
    bool lSearched;
    R result;
  };
  for (const Case& c : {Case{405, true, 414, true, FinalOutcome::Champion},
                        Case{408, true, 411, true, FinalOutcome::SecondFinal},
                        Case{409, true, 411, true, FinalOutcome::ChampionLosersSide},
                        Case{400, true, 427, false, FinalOutcome::Champion},
                        Case{400, false, 427, true, FinalOutcome::SecondFinal},
                        Case{400, false, 427, false, FinalOutcome::Replay},
                        Case{400, true, 427, true, FinalOutcome::Replay},
                        Case{406, true, 415, true, FinalOutcome::NoWinner}}) {
    EXPECT_EQ(SettleFinal(c.w, c.wSearched, 0, c.l, c.lSearched, 0).result, c.result)
        << c.w << " / " << c.l;
  }
  EXPECT_EQ(SettleSecondFinal(503, true, 1, 506, true, -1).result, FinalOutcome::Champion);
  auto walkover = SettleSecondFinal(500, false, 0, 500, true, 0);
  EXPECT_EQ(walkover.result, FinalOutcome::ChampionLosersSide);
  EXPECT_EQ(walkover.losersSide, kSecondFinalWalkoverChampion);
  EXPECT_EQ(walkover.winnersSide, 509);
}

}  // namespace
}  // namespace truco::backend::bracket
