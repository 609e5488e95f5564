// Headless self-play: whole matches played straight through the rules and the flow step, with
// no waits (the flow step's delays run on a private clock at once). Each seat plays uniformly at
// random over its legal moves, with the bot's own tables (mirrored for seat 1), or as one of the
// searching levels ("Normal", "Difícil") from its own information set.
//
// Every match is a pure function of (seed, match index) and the settings, so totals are the
// same whatever the number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Constants.h"
#include "engine/GameData.h"
#include "engine/HandFlow.h"
#include "engine/LegalActions.h"
#include "engine/Random.h"
#include "engine/Routine.h"
#include "match/BOTin.h"

namespace truco::selfplay {

enum class Policy { RANDOM, BOT, NORMAL, DIFICIL, SIMPLE };

// "random", "bot", "normal", "dificil", "simple"; "facil" is the bot. "simple" is the table's
// demonstration player: it answers and calls on fixed thresholds and plays the weakest card
// that wins the trick.
std::optional<Policy> ParsePolicy(std::string_view name);
const char* PolicyName(Policy policy);

struct Settings {
  int32_t points = 30;  // 15 or 30
  bool flor = false;
  Policy seat1 = Policy::RANDOM;
  Policy seat2 = Policy::BOT;
  // Each deal is played twice: match 2k and 2k+1 share their deals, with the mano (and so
  // every hand's cards) on the other seat.
  bool duplicate = false;
  // Runs the table's own flow step (truco::GameFlowHandler) with its delayed steps on a clock,
  // instead of the same steps called in their order at once. Slower; the results are the same.
  bool tableFlowStep = false;
  // Worlds per decision of the searching levels; 0 keeps each level's own budget. The levels'
  // time cap is off here, so results depend on the seed and the budget only.
  int iterations = 0;
};

// A seed derived from a base seed and up to two indices.
uint64_t DeriveSeed(uint64_t seed, uint64_t index, uint64_t stream);

// Watches a match move by move (the property tests). Unset for plain self-play.
class Observer {
 public:
  virtual ~Observer() = default;
  // A hand was dealt and is about to be played.
  virtual void HandStarted(const GameData& gs) { (void)gs; }
  // `actor` made a move: `action` for a move from the legal list, nullptr for the bot's own.
  // `before` and `after` are the states around the move, before the flow step.
  virtual void Moved(const GameData& before, const GameData& after, Constants::Truco::Player actor,
                     const Action* action) {
    (void)before, (void)after, (void)actor, (void)action;
  }
  // The flow step after a move has run, with every delayed step it scheduled.
  virtual void Settled(const GameData& gs) { (void)gs; }
};

struct MatchResult {
  Constants::Truco::Player winner = Constants::Truco::Player::NO_ONE;
  int32_t hands = 0;
  int32_t score1 = 0;
  int32_t score2 = 0;
  // Empty for a match that ended normally; otherwise what went wrong (a hand that does not
  // end, a seat to act with no move).
  std::string error;
};

// Plays whole matches; one per thread, reused from match to match.
class SelfPlayer {
 public:
  explicit SelfPlayer(const Settings& settings);
  // Match `index` of the run with base seed `seed`.
  MatchResult PlayMatch(uint64_t seed, uint64_t index, Observer* observer = nullptr);
  // A match from explicit seeds: deals from `dealSeed`, decisions from `decisionSeed`, and
  // `firstMano` leading the first hand.
  MatchResult PlayMatch(uint64_t dealSeed, uint64_t decisionSeed,
                        Constants::Truco::Player firstMano, Observer* observer);

 private:
  bool PlayHand(MatchResult& result, FastRandom& decisions, Observer* observer);
  bool Move(Constants::Truco::Player actor, FastRandom& decisions, Observer* observer);
  void FlowStep();
  void TableFlowStep();

  Settings settings_;
  // A match's state before its first deal, with the deck already set. Each match starts from a
  // copy of it: assigning a deck pointer equal to the one held leaves the pointer's shared
  // reference count alone, which every thread would otherwise update four times per match.
  GameData fresh_;
  GameData gs_;
  GameData prev_;                 // the table flow step's state one step behind
  GameData beforeMove_;           // what an observer compares a move with
  truco::DirectFlowStep direct_;  // the table's flow step without its delays
  RoutineRunner routines_;
  const BotTable& noTable_;  // the bot's hooks: none here
};

struct Summary {
  int64_t matches = 0;
  int64_t hands = 0;
  int64_t wins1 = 0;
  int64_t wins2 = 0;
  int64_t points1 = 0;  // points scored over all matches
  int64_t points2 = 0;
  int64_t errors = 0;
  std::string firstError;
  // Seat 2's win rate over independent units (a match, or a duplicate pair), and the half
  // width of its 95% confidence interval.
  double winRate2 = 0;
  double halfWidth95 = 0;
  double seconds = 0;
  int threads = 1;
};

// Plays `matches` matches (rounded up to even with duplicate deals) on `threads` threads.
Summary Run(const Settings& settings, int64_t matches, uint64_t seed, int threads);

// The report printed by truco-sim.
std::string Report(const Settings& settings, const Summary& summary);

}  // namespace truco::selfplay
