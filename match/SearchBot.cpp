// The search opponent.
//
// Sections: the hidden hands; the playout; the decision.
#include "match/SearchBot.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "engine/HandFlow.h"
#include "match/BOTin.h"
#include "match/RollSource.h"
#include "match/SeatMirror.h"

namespace truco {

using Constants::Truco::Player;

SearchBudget BudgetOf(OpponentLevel level, int worlds) {
  SearchBudget budget;
  // A decision of "Difícil" takes a few milliseconds on one core; the cap only guards a slow
  // machine, far below the table's own pause before the opponent acts.
  budget.worlds = level == OpponentLevel::NORMAL ? 6 : 400;
  budget.maxSeconds = 0.0;
  if (worlds > 0) budget.worlds = worlds;
  return budget;
}

namespace {

// --- The hidden hands -------------------------------------------------------------------------

// The hidden hands to draw from: every hand of the right size among the unseen cards that
// agrees with what the other seat has shown. Empty when nothing was shown (every hand agrees,
// and DrawHand draws from the unseen cards directly) or when no hand agrees (a state the table
// never produces).
struct HiddenHands {
  std::vector<const Card*> unseen;
  std::vector<CardList> consistent;
  size_t count = 0;  // cards in the hidden hand
  bool constrained = false;

  HiddenHands(const InformationSet& info, const Deck& deck)
      : unseen(UnseenCards(info, deck)), count(info.opponentCardsInHand) {
    if (count > unseen.size()) count = unseen.size();
    constrained = info.opponentEnvidoPoints || info.opponentFlor || info.opponentFlorPoints;
    if (!constrained) return;
    const size_t n = unseen.size();
    auto consider = [&](const CardList& hand) {
      if (ConsistentHiddenHand(info, hand)) consistent.push_back(hand);
    };
    if (count == 0) {
      consider(CardList{});
    } else if (count == 1) {
      for (size_t a = 0; a < n; ++a) consider({unseen[a]});
    } else if (count == 2) {
      for (size_t a = 0; a < n; ++a) {
        for (size_t b = a + 1; b < n; ++b) consider({unseen[a], unseen[b]});
      }
    } else {
      for (size_t a = 0; a < n; ++a) {
        for (size_t b = a + 1; b < n; ++b) {
          for (size_t c = b + 1; c < n; ++c) consider({unseen[a], unseen[b], unseen[c]});
        }
      }
    }
  }

  int Candidates() const {
    if (!consistent.empty()) return static_cast<int>(consistent.size());
    // Hands of `count` among the unseen cards.
    int64_t ways = 1;
    for (size_t i = 0; i < count; ++i) {
      ways = ways * static_cast<int64_t>(unseen.size() - i) / static_cast<int64_t>(i + 1);
    }
    return static_cast<int>(ways);
  }

  CardList Draw(FastRandom& random) {
    if (!consistent.empty()) {
      return consistent[static_cast<size_t>(random.Range(0, static_cast<int>(consistent.size())))];
    }
    // A partial shuffle: the first `count` unseen cards after it are the hand.
    CardList hand;
    for (size_t i = 0; i < count; ++i) {
      const size_t j =
          i + static_cast<size_t>(random.Range(0, static_cast<int>(unseen.size() - i)));
      std::swap(unseen[i], unseen[j]);
      hand.push_back(unseen[i]);
    }
    return hand;
  }
};

// --- What the other seat's calls and answers tell --------------------------------------------

// One fixed draw r for every request: lets the search ask BOTin's tables for which draws they
// would have made a move.
class FixedRoll final : public RandomSource {
 public:
  void Set(int roll) { raw_ = RollSource::RawValueFor(roll); }
  uint32_t NextUInt32() override { return raw_; }

 private:
  uint32_t raw_ = 0;
};

// The share of the draws r in 0..99 for which `decides` holds.
template <class Decides>
double ShareOfDraws(Decides&& decides) {
  FixedRoll roll;
  ScopedSharedRandom shared(roll);
  int count = 0;
  for (int r = 0; r < 100; ++r) {
    roll.Set(r);
    if (decides()) ++count;
  }
  return count / 100.0;
}

// The waiting envido state that `refused` answered.
Constants::Truco::EnvidoState WaitingStateOf(Constants::Truco::EnvidoState refused) {
  using Constants::Truco::EnvidoState;
  for (int value = 1; value <= Constants::Truco::ToInt(EnvidoState::FALTA_ENVIDO_QUERIDO);
       ++value) {
    const auto state = static_cast<EnvidoState>(value);
    if (Constants::Truco::RefusedEnvidoState(state) == refused) return state;
  }
  return EnvidoState::NADA;
}

// How well the world's hidden hand explains the other seat's truco and envido calls and answers,
// read through BOTin's tables: the share of draws for which they would make them with that hand
// now. A hand the tables would never play so still counts a little, since people are not BOTin.
double Likelihood(const GameData& world, Player seat) {
  using Constants::Truco::EnvidoState;
  using Constants::Truco::TrucoState;
  constexpr double kFloor = 0.05;
  const Player other = Constants::Truco::Opponent(seat);
  const bool acceptedTruco = world.trucoState == TrucoState::TRUCO_QUERIDO ||
                             world.trucoState == TrucoState::RETRUCO_QUERIDO ||
                             world.trucoState == TrucoState::VALECUATRO_QUERIDO;
  const bool trucoShown =
      world.whoCalledLastTruco == other || (world.whoCalledLastTruco == seat && acceptedTruco);
  // The envido state the other seat sang (opening) or refused, if any.
  EnvidoState opened = EnvidoState::NADA;
  EnvidoState refusedWaiting = EnvidoState::NADA;
  if (world.whoCalledLastEnvido == other) {
    const EnvidoState sung = Constants::Truco::IsEnvidoRefused(world.envidoState)
                                 ? WaitingStateOf(world.envidoState)
                                 : world.envidoState;
    if (sung == EnvidoState::ENVIDO_CANTADO || sung == EnvidoState::REAL_ENVIDO_CANTADO ||
        sung == EnvidoState::FALTA_ENVIDO_CANTADO) {
      opened = sung;
    }
  } else if (world.whoCalledLastEnvido == seat &&
             Constants::Truco::IsEnvidoRefused(world.envidoState)) {
    refusedWaiting = WaitingStateOf(world.envidoState);
  }
  if (!trucoShown && opened == EnvidoState::NADA && refusedWaiting == EnvidoState::NADA) return 1;

  // BOTin's tables are written for seat 2.
  GameData view = world;
  if (other == Player::PLAYER_1) MirrorSeats(view);
  double likelihood = 1;
  if (trucoShown) {
    likelihood *= std::max(kFloor, ShareOfDraws([&] {
                             GameData copy = view;
                             return BOTin::TrucoDecition(copy);
                           }));
  }
  if (opened != EnvidoState::NADA || refusedWaiting != EnvidoState::NADA) {
    GameData asked = view;
    asked.envidoState = opened != EnvidoState::NADA ? EnvidoState::NADA : refusedWaiting;
    likelihood *= std::max(kFloor, ShareOfDraws([&] {
                             const EnvidoState answer = BOTin::EnvidoDecitionTree(asked);
                             return opened != EnvidoState::NADA
                                        ? answer == opened
                                        : Constants::Truco::IsEnvidoRefused(answer);
                           }));
  }
  return likelihood;
}

// --- The playout ------------------------------------------------------------------------------

// What a move changes; a BOTin turn that changes none of it made no move.
struct Progress {
  size_t played1, played2, inHand1, inHand2;
  Constants::Truco::TrucoState truco;
  Constants::Truco::EnvidoState envido;
  Constants::Truco::FlorState flor;
  Player handWinner;
  friend bool operator==(const Progress&, const Progress&) = default;
};

Progress ProgressOf(const GameData& gs) {
  return {gs.player1PlayedCards.size(),
          gs.player2PlayedCards.size(),
          gs.player1Cards.size(),
          gs.player2Cards.size(),
          gs.trucoState,
          gs.envidoState,
          gs.florState,
          gs.handWinner};
}

Player ActorOf(const GameData& gs) {
  return gs.playerMustAnswer != Player::NO_ONE ? gs.playerMustAnswer : gs.playerPlay;
}

// A hand has a few dozen moves at most.
constexpr int kMaxPlayoutMoves = 120;

bool PlayOut(GameData& gs, DirectFlowStep& flow, FastRandom& random) {
  for (int moves = 0; gs.gameOnCourse && gs.matchOnCourse; ++moves) {
    if (moves >= kMaxPlayoutMoves) return false;
    const Player actor = ActorOf(gs);
    if (actor == Player::NO_ONE) return false;
    const Progress before = ProgressOf(gs);
    // BOTin's tables are written for seat 2: seat 1 acts from the mirrored chair.
    if (actor == Player::PLAYER_1) MirrorSeats(gs);
    BOTin::DoYourThing(gs);
    if (actor == Player::PLAYER_1) MirrorSeats(gs);
    if (ProgressOf(gs) == before) {
      const ActionList legal = LegalActions(gs, actor);
      if (legal.empty()) return false;
      ApplyAction(gs, actor,
                  legal[static_cast<size_t>(random.Range(0, static_cast<int>(legal.size())))]);
    }
    flow(gs);
  }
  return true;
}

// The result of a finished playout for `seat`: the points it gained less the points the other
// seat gained, and the whole match's worth when the match ended.
double Reward(const GameData& start, const GameData& end, Player seat) {
  const Player other = Constants::Truco::Opponent(seat);
  double value = static_cast<double>((end.ScoreOf(seat) - start.ScoreOf(seat)) -
                                     (end.ScoreOf(other) - start.ScoreOf(other)));
  if (!end.matchOnCourse) {
    if (end.ScoreOf(seat) >= end.maxScore) value += end.maxScore;
    if (end.ScoreOf(other) >= end.maxScore) value -= end.maxScore;
  }
  return value;
}

}  // namespace

bool PlayOutHand(GameData& world, FastRandom& random) {
  ScopedSharedRandom shared(random);
  DirectFlowStep flow;
  flow.Reset(world);
  return PlayOut(world, flow, random);
}

// --- The decision -----------------------------------------------------------------------------

std::optional<Action> SearchDecision(const InformationSet& info, const Deck& deck,
                                     const SearchBudget& budget, uint64_t seed,
                                     SearchStats* stats) {
  const Player seat = info.seat;
  const auto started = std::chrono::steady_clock::now();
  FastRandom random(seed);
  ScopedSharedRandom shared(random);  // BOTin's draws in the playouts

  // Step 1. The worlds: the hidden hand drawn among those that agree with what was shown.
  HiddenHands hands(info, deck);
  const int worldCount = std::max(1, budget.worlds);
  std::vector<GameData> worlds;
  worlds.reserve(static_cast<size_t>(worldCount));
  for (int i = 0; i < worldCount; ++i) worlds.push_back(WorldFrom(info, hands.Draw(random)));

  // Step 2. The moves: those the rules offer in every world (which moves are open never
  // depends on the hidden cards but for a flor that only the other seat could hold).
  ActionList moves;
  for (const Action& move : LegalActions(worlds.front(), seat)) {
    bool everywhere = true;
    for (const GameData& world : worlds) {
      if (!LegalActions(world, seat).contains(move)) {
        everywhere = false;
        break;
      }
    }
    if (everywhere) moves.push_back(move);
  }
  if (stats != nullptr) {
    stats->candidateHands = hands.Candidates();
    stats->moves = static_cast<int>(moves.size());
    stats->worldsSearched = 0;
  }
  if (moves.empty()) return std::nullopt;
  if (moves.size() == 1) return moves[0];

  // Step 3. Every move in every world, played out with the same draws.
  std::vector<double> totals(moves.size(), 0.0);
  int searched = 0;
  for (const GameData& world : worlds) {
    const double weight = Likelihood(world, seat);
    if (budget.maxSeconds > 0 && searched > 0) {
      const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
      if (spent.count() > budget.maxSeconds) break;
    }
    const uint64_t playoutSeed = random.Next64();
    for (size_t m = 0; m < moves.size(); ++m) {
      GameData trial = world;
      DirectFlowStep flow;
      flow.Reset(trial);
      ApplyAction(trial, seat, moves[m]);
      flow(trial);
      FastRandom draws(playoutSeed);
      ScopedSharedRandom playoutDraws(draws);
      PlayOut(trial, flow, draws);
      totals[m] += weight * Reward(world, trial, seat);
    }
    ++searched;
  }
  if (stats != nullptr) {
    stats->worldsSearched = searched;
    stats->bytes =
        worlds.capacity() * sizeof(GameData) + hands.consistent.capacity() * sizeof(CardList) +
        hands.unseen.capacity() * sizeof(const Card*) + totals.capacity() * sizeof(double);
  }

  // Step 4. The best average; ties go to the earlier move in the rules' order.
  size_t best = 0;
  for (size_t m = 1; m < moves.size(); ++m) {
    if (totals[m] > totals[best]) best = m;
  }
  return moves[best];
}

std::optional<Action> SearchMove(const GameData& gs, Player seat, const SearchBudget& budget,
                                 uint64_t seed, SearchStats* stats) {
  if (!gs.trucoDeck()) return std::nullopt;
  return SearchDecision(InformationSetOf(gs, seat), *gs.trucoDeck(), budget, seed, stats);
}

}  // namespace truco
