// Seeded self-play matches checked move by move: every move that LegalActions offers is taken
// by the rules, every hand ends, every match ends with its winner at exactly maxScore, and the
// match state's invariants hold after every move.
#include <algorithm>
#include <cctype>
#include <map>

#include "cli/truco_sim/SelfPlay.h"
#include "engine/LegalActions.h"
#include "tests/match/match_support.h"

namespace truco::match_test {
namespace {

using selfplay::Policy;
using selfplay::Settings;

// Checks every move and every settled state of one match; the first failures are reported.
class InvariantObserver final : public selfplay::Observer {
 public:
  // With tryEveryOffer set, Moved also applies each offer to its own copy of the state. That costs
  // a copy and a comparison per offer, so the property test turns it on for a part of its matches.
  explicit InvariantObserver(bool tryEveryOffer) : tryEveryOffer_(tryEveryOffer) {}

  // Takes the new deal as the baseline for Settled. Without this reset, the step from one hand to
  // the next, with played cards back to none and the round back to 1, would count as a broken
  // invariant.
  void HandStarted(const GameData& gs) override {
    for (const Player seat : {P1, P2}) {
      Check(gs.CardsOf(seat).size() == 3 && gs.PlayedCardsOf(seat).empty(), "a fresh deal");
    }
    Check(gs.round == 1 && gs.gameOnCourse, "a hand starts in round 1");
    last_ = gs;
    hands_.push_back(gs);
  }

  // Judges the move from the state it was chosen in: the offers come from before, and the seat
  // that was not to act must have had none there.
  void Moved(const GameData& before, const GameData& after, Player actor,
             const Action* action) override {
    ++moves_;
    Check(!after.SameValues(before), "a move changes the state");
    const ActionList offered = LegalActions(before, actor);
    Check(!offered.empty(), "the seat to act has a move");
    Check(LegalActions(before, Constants::Truco::Opponent(actor)).empty(),
          "the seat that is not to act has none");
    // A null action names no move to look up, so only this check is skipped for it.
    if (action != nullptr) Check(offered.contains(*action), "the move was offered");
    if (!tryEveryOffer_) return;
    for (const Action& each : offered) {
      // A fresh copy for each offer, so that one trial does not change the state the next one
      // starts from.
      GameData copy = before;
      ApplyAction(copy, actor, each);
      Check(!copy.SameValues(before), "the rules take " + ActionName(each));
    }
  }

  // Compares with last_, which is the deal or the previous settled state of the same hand, and
  // then stores gs as the next baseline.
  void Settled(const GameData& gs) override {
    for (const Player seat : {P1, P2}) {
      Check(gs.CardsOf(seat).size() + gs.PlayedCardsOf(seat).size() == 3,
            "hand plus played is three");
      Check(gs.PlayedCardsOf(seat).size() >= last_.PlayedCardsOf(seat).size(),
            "played cards never shrink");
      // Only the cards that were already down are compared: with one card played before and two
      // now, index 0 must match and index 1 is free.
      for (size_t i = 0; i < last_.PlayedCardsOf(seat).size(); ++i) {
        Check(gs.PlayedCardsOf(seat)[i] == last_.PlayedCardsOf(seat)[i],
              "played cards keep their order");
      }
      Check(gs.ScoreOf(seat) >= last_.ScoreOf(seat), "scores never drop");
      Check(gs.ScoreOf(seat) <= gs.maxScore, "scores stop at maxScore");
      // Once a seat has reached the target, the other seat scores nothing more.
      const Player other = Constants::Truco::Opponent(seat);
      // Asks last_, not gs, whether the target was reached. The step that takes a seat to the
      // target is not judged here; from the next settled state of the hand on, the other seat's
      // score must stand still.
      if (last_.ScoreOf(seat) >= last_.maxScore) {
        Check(gs.ScoreOf(other) == last_.ScoreOf(other), "no points after the target");
      }
    }
    Check(gs.round >= last_.round && gs.round >= 1 && gs.round <= 3, "round only grows");
    // Once the hand or the match is over nobody need be to act, so the turn is checked only while
    // both run.
    if (gs.gameOnCourse && gs.matchOnCourse) {
      const bool plays = gs.playerPlay != NOBODY;
      const bool answers = gs.playerMustAnswer != NOBODY;
      // Fails when both fields name a seat and also when neither does.
      Check(plays != answers, "exactly one seat is to act");
    }
    last_ = gs;
  }

  // Collects instead of asserting, so the match plays on and the test can report the failure with
  // the match index. The list stops at five entries.
  void Check(bool condition, const std::string& what) {
    if (!condition && failures_.size() < 5) failures_.push_back(what);
  }

  const std::vector<std::string>& failures() const { return failures_; }
  const std::vector<GameData>& hands() const { return hands_; }
  int64_t moves() const { return moves_; }

 private:
  bool tryEveryOffer_;
  GameData last_;
  std::vector<GameData> hands_;
  std::vector<std::string> failures_;
  int64_t moves_ = 0;
};

// One row of the parameterized test. The name also becomes the test's suffix through ConfigName,
// so two rows must still differ once spaces and punctuation are folded into underscores.
struct Config {
  const char* name;
  Policy seat1;
  Policy seat2;
  bool flor;
  int32_t points;
};

const Config kConfigs[] = {
    {"random vs bot, 30, flor", Policy::RANDOM, Policy::BOT, true, 30},
    {"random vs bot, 30", Policy::RANDOM, Policy::BOT, false, 30},
    {"random vs bot, 15, flor", Policy::RANDOM, Policy::BOT, true, 15},
    {"bot vs bot, 30, flor", Policy::BOT, Policy::BOT, true, 30},
    {"bot vs bot, 15", Policy::BOT, Policy::BOT, false, 15},
    {"random vs random, 30, flor", Policy::RANDOM, Policy::RANDOM, true, 30},
    {"random vs random, 30", Policy::RANDOM, Policy::RANDOM, false, 30},
    {"random vs random, 15, flor", Policy::RANDOM, Policy::RANDOM, true, 15},
};

// Fields that a Config does not carry keep the defaults of Settings.
Settings SettingsOf(const Config& config) {
  Settings settings;
  settings.seat1 = config.seat1;
  settings.seat2 = config.seat2;
  settings.flor = config.flor;
  settings.points = config.points;
  return settings;
}

// One test per configuration, so that the configurations run in parallel.
class SelfPlayProperty : public ::testing::TestWithParam<Config> {};

TEST_P(SelfPlayProperty, EveryOfferTakenEveryHandEndsEveryMatchEndsAtMaxScore) {
  constexpr int kMatches = 4000;         // 32,000 matches over the eight configurations
  constexpr int kTryEveryOfferIn = 400;  // matches where each offer is tried on a copy
  const Config& config = GetParam();
  selfplay::SelfPlayer player(SettingsOf(config));
  int64_t moves = 0;
  for (int index = 0; index < kMatches; ++index) {
    // A new observer for each match, because its baseline, failures and move count must not carry
    // over.
    InvariantObserver observer(index < kTryEveryOfferIn);
    const selfplay::MatchResult result = player.PlayMatch(2024, index, &observer);
    moves += observer.moves();
    ASSERT_TRUE(result.error.empty()) << "match " << index << ": " << result.error;
    ASSERT_TRUE(observer.failures().empty())
        << "match " << index << ": " << observer.failures().front();
    ASSERT_NE(result.winner, NOBODY) << "match " << index;
    // The winner must stand exactly at the target and the loser below it: for 30 points, 30 to 29
    // passes, while 31 to 29 and 30 to 30 fail.
    ASSERT_EQ(result.winner == P1 ? result.score1 : result.score2, config.points)
        << "match " << index;
    ASSERT_LT(std::min(result.score1, result.score2), config.points) << "match " << index;
  }
  // The bound is 80,000 moves for each configuration, an average of more than 20 per match.
  EXPECT_GT(moves, kMatches * 20);  // whole matches were played, not a hand each
}

// "random vs bot, 30, flor" -> "random_vs_bot_30_flor".
std::string ConfigName(const ::testing::TestParamInfo<Config>& param) {
  // GoogleTest takes only letters, digits and underscores in a parameter name. In "bot, 30" the
  // comma adds an underscore and the space then finds one at the end and adds nothing, which gives
  // "bot_30".
  std::string name;
  for (const char c : std::string(param.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

// GoogleTest finds this overload by argument-dependent lookup and prints the name; without it a
// failing parameter would appear as raw bytes.
void PrintTo(const Config& config, std::ostream* out) {
  *out << config.name;
}

INSTANTIATE_TEST_SUITE_P(Configurations, SelfPlayProperty, ::testing::ValuesIn(kConfigs),
                         ConfigName);

// Plays the same seed and indexes through both flow steps. The settings differ in tableFlowStep
// alone, so another number of hands or another score means that the two steps led the match apart.
TEST(SelfPlayFlow, TheTableFlowStepGivesTheSameMatches) {
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Settings direct = SettingsOf(config);
    Settings table = direct;
    table.tableFlowStep = true;
    selfplay::SelfPlayer directPlayer(direct);
    selfplay::SelfPlayer tablePlayer(table);
    for (int index = 0; index < 300; ++index) {
      const auto a = directPlayer.PlayMatch(99, index);
      const auto b = tablePlayer.PlayMatch(99, index);
      ASSERT_TRUE(a.error.empty() && b.error.empty()) << a.error << b.error;
      ASSERT_EQ(a.hands, b.hands) << "match " << index;
      ASSERT_EQ(a.score1, b.score1) << "match " << index;
      ASSERT_EQ(a.score2, b.score2) << "match " << index;
    }
  }
}

// Runs 600 matches with seed 5 on one thread and on four. Even the win rate is compared exactly,
// so the totals must not depend on the order in which the threads finish.
TEST(SelfPlayRun, SameSeedSameTotalsWhateverTheThreads) {
  Settings settings;
  settings.flor = true;
  settings.duplicate = true;
  const selfplay::Summary one = selfplay::Run(settings, 600, 5, 1);
  const selfplay::Summary four = selfplay::Run(settings, 600, 5, 4);
  EXPECT_EQ(one.matches, 600);
  EXPECT_EQ(one.hands, four.hands);
  EXPECT_EQ(one.wins1, four.wins1);
  EXPECT_EQ(one.wins2, four.wins2);
  EXPECT_EQ(one.points1, four.points1);
  EXPECT_EQ(one.points2, four.points2);
  EXPECT_EQ(one.winRate2, four.winRate2);
  EXPECT_EQ(one.errors, 0);
  EXPECT_EQ(one.wins1 + one.wins2, 600);
  const selfplay::Summary other = selfplay::Run(settings, 600, 6, 4);
  EXPECT_NE(one.hands, other.hands);  // the seed matters
}

// Matches 2k and 2k+1 form a pair with the seats' cards exchanged; for pair 3 these are matches 6
// and 7.
TEST(SelfPlayRun, DuplicateDealsGiveEachDealsCardsToTheOtherSeat) {
  Settings settings;
  settings.duplicate = true;
  settings.seat1 = Policy::BOT;
  selfplay::SelfPlayer player(settings);
  for (int pair = 0; pair < 20; ++pair) {
    InvariantObserver first(false), second(false);
    player.PlayMatch(11, 2 * pair, &first);
    player.PlayMatch(11, 2 * pair + 1, &second);
    // The two matches of a pair can last a different number of hands, so only the hands that both
    // reached are compared. The assertion below keeps the loop from passing on nothing.
    const size_t shared = std::min(first.hands().size(), second.hands().size());
    ASSERT_GT(shared, 0u);
    for (size_t hand = 0; hand < shared; ++hand) {
      const GameData& a = first.hands()[hand];
      const GameData& b = second.hands()[hand];
      // The names are compared in order, so the cards must also lie in the same positions of the
      // hand.
      EXPECT_EQ(Names(a.player1Cards), Names(b.player2Cards)) << "pair " << pair;
      EXPECT_EQ(Names(a.player2Cards), Names(b.player1Cards)) << "pair " << pair;
      EXPECT_EQ(a.playerFirst, Constants::Truco::Opponent(b.playerFirst));
    }
  }
}

// The settings are left at their defaults, so the seat labels expected below also pin the default
// players, random for seat 1 and bot for seat 2.
TEST(SelfPlayRun, TheReportNamesEveryFigure) {
  Settings settings;
  const selfplay::Summary summary = selfplay::Run(settings, 50, 1, 2);
  const std::string report = selfplay::Report(settings, summary);
  for (const char* part : {"partidos: 50", "manos: ", "jugador 1 (random)", "jugador 2 (bot)",
                           "IC 95%", "puntos por mano", " hands/s"}) {
    EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
  }
}

}  // namespace
}  // namespace truco::match_test
