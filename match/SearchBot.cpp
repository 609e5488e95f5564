// The search opponent.
//
// Sections: the hidden hands; what the other seat's calls and answers tell; the playout; the
// worth of a score; the decision.
#include "match/SearchBot.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/HandFlow.h"
#include "engine/Rules.h"
#include "match/BOTin.h"
#include "match/SeatMirror.h"
#include "match/SimplePlayer.h"

namespace truco {

using Constants::Truco::Player;

SearchBudget BudgetOf(OpponentLevel level, int worlds) {
  SearchBudget budget;
  // A decision takes a few milliseconds on one core; the cap only guards a slow machine, far
  // below the table's own pause before the opponent acts. "Normal" searches as "Difícil" does,
  // but only one decision in four on average, and plays BOTin's tables in between: a search
  // with few worlds would be noisy too, but weaker than BOTin against plain players.
  budget.worlds = 400;
  budget.searchShare = level == OpponentLevel::NORMAL ? 0.25 : 1.0;
  budget.maxSeconds = 0.0;
  if (worlds > 0) budget.worlds = worlds;
  return budget;
}

bool SearchesThisTime(const SearchBudget& budget, uint64_t seed) {
  if (budget.searchShare >= 1.0) return true;
  FastRandom draw(seed ^ 0x4E4F524D414CULL);
  return draw.Value() < budget.searchShare;
}

namespace {

// --- The hidden hands -------------------------------------------------------------------------

// The hidden hands to draw from: every hand of the right size among the unseen cards that
// agrees with what the other seat has shown. Empty when nothing was shown (every hand agrees,
// and Draw takes them from the unseen cards directly) or when no hand agrees (a state the table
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

// The share of the draws r in 0..99 for which `decides(r)` holds: what BOTin's tables, which
// take one such draw per decision, would do with a hand.
template <class Decides>
double ShareOfDraws(Decides&& decides) {
  int count = 0;
  for (int r = 0; r < 100; ++r) count += decides(r) ? 1 : 0;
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

// Who the other seat is taken to be in a world: BOTin, or the simple player. Half the worlds
// each, so that the search neither counts on BOTin's readiness to fold nor on anyone's bluffs.
enum class Rival { BOTIN, SIMPLE };

// How well the world's hidden hand explains the other seat's truco and envido calls and answers,
// read through BOTin's tables: the share of draws for which they would make them with that hand
// now. A hand the tables would never play so still counts a little, since people are not BOTin.
double Likelihood(const GameData& world, Player seat, Rival rival) {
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

  if (rival == Rival::SIMPLE) {
    // The simple player sings and accepts on fixed thresholds: a hand either fits or does not.
    CardList dealt = world.CardsOf(other);
    for (const Card* card : world.PlayedCardsOf(other)) dealt.push_back(card);
    auto holds = [&](int rank) {
      for (const Card* card : dealt) {
        if (Constants::Truco::ToInt(card->rank) >= rank) return true;
      }
      return false;
    };
    const int envido = Rules::EnvidoPoints(dealt.span());
    bool fits = true;
    if (trucoShown) fits = fits && (world.whoCalledLastTruco == other ? holds(12) : holds(9));
    if (opened != EnvidoState::NADA)
      fits = fits && opened == EnvidoState::ENVIDO_CANTADO && envido >= 28;
    if (refusedWaiting != EnvidoState::NADA) fits = fits && envido < 26;
    return fits ? 1.0 : kFloor;
  }

  // BOTin's tables are written for seat 2.
  GameData view = world;
  if (other == Player::PLAYER_1) MirrorSeats(view);
  double likelihood = 1;
  if (trucoShown) {
    // TrucoDecition only sorts the hand it reads (a stable sort, the same order every time), so
    // one copy serves every draw.
    GameData sorted = view;
    likelihood *=
        std::max(kFloor, ShareOfDraws([&](int r) { return BOTin::TrucoDecitionFor(sorted, r); }));
  }
  if (opened != EnvidoState::NADA || refusedWaiting != EnvidoState::NADA) {
    GameData asked = view;
    asked.envidoState = opened != EnvidoState::NADA ? EnvidoState::NADA : refusedWaiting;
    // The hand's points are the same for every draw.
    const int32_t points = BOTin::EnvidoPointsOf(asked);
    likelihood *= std::max(kFloor, ShareOfDraws([&](int r) {
                             const EnvidoState answer = BOTin::EnvidoDecitionFor(asked, points, r);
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

// `simpleSeat`, if any, plays as the simple player; every other move is BOTin's.
bool PlayOut(GameData& gs, DirectFlowStep& flow, FastRandom& random,
             Player simpleSeat = Player::NO_ONE) {
  for (int moves = 0; gs.gameOnCourse && gs.matchOnCourse; ++moves) {
    if (moves >= kMaxPlayoutMoves) return false;
    const Player actor = ActorOf(gs);
    if (actor == Player::NO_ONE) return false;
    if (actor == simpleSeat) {
      const ActionList legal = LegalActions(gs, actor);
      if (legal.empty()) return false;
      ApplyAction(gs, actor, SimplePlayerMove(gs, actor, legal));
      flow(gs);
      continue;
    }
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

// --- The worth of a score --------------------------------------------------------------------

// The chance of winning the match from a score, for the seat missing `a` points while the other
// misses `b`, with the seat mano of the next hand or not. Built once per target and flor setting
// from the points of hands played by BOTin on both seats: each hand gives points to the mano and
// to the other seat drawn from that spread, hand after hand, until a seat reaches the target.
// Playing for the match rather than for points makes a seat ahead avoid long odds it does not
// need, and a seat behind take them.
class MatchOdds {
 public:
  MatchOdds(const Deck& deck, int32_t maxScore, bool flor) : maxScore_(maxScore) {
    // Step 1. The spread of a hand's points (mano, other), from hands played out at 0 to 0.
    std::map<std::pair<int, int>, int> counts;
    FastRandom random(0x5EED0000u + static_cast<uint64_t>(maxScore) * 2 + (flor ? 1 : 0));
    ScopedSharedRandom shared(random);
    GameData gs;
    gs.SetTrucoDeck(std::shared_ptr<const Deck>(&deck, [](const Deck*) {}));
    int total = 0;
    for (int hand = 0; hand < kHands; ++hand) {
      gs.maxScore = maxScore;
      gs.florIsActive = flor;
      gs.player1Score = gs.player2Score = 0;
      gs.matchOnCourse = true;
      gs.ResetHand(random);
      if (flor) {
        gs.player1Flor = Rules::Flor(gs.player1Cards.span());
        gs.player2Flor = Rules::Flor(gs.player2Cards.span());
      }
      const Player mano = gs.playerFirst;
      DirectFlowStep flow;
      flow.Reset(gs);
      if (!PlayOut(gs, flow, random) || gs.gameOnCourse) continue;
      const int toMano = gs.ScoreOf(mano);
      const int toOther = gs.ScoreOf(Constants::Truco::Opponent(mano));
      if (toMano + toOther == 0) continue;
      ++counts[{toMano, toOther}];
      ++total;
    }
    for (const auto& [points, count] : counts) {
      spread_.push_back({points.first, points.second, static_cast<double>(count) / total});
    }
    // Step 2. The chances, by the points still missing (a + b only falls from hand to hand).
    const size_t side = static_cast<size_t>(maxScore) + 1;
    odds_.assign(side * side * 2, 0.5);
    for (int sum = 2; sum <= 2 * maxScore; ++sum) {
      for (int a = std::max(1, sum - maxScore); a <= std::min(maxScore, sum - 1); ++a) {
        const int b = sum - a;
        for (const bool mano : {false, true}) {
          double win = 0;
          for (const Points& p : spread_) {
            const int mine = mano ? p.toMano : p.toOther;
            const int theirs = mano ? p.toOther : p.toMano;
            if (mine >= a && theirs >= b) {
              win += 0.5 * p.share;
            } else if (mine >= a) {
              win += p.share;
            } else if (theirs < b) {
              win += p.share * At(a - mine, b - theirs, !mano);
            }
          }
          odds_[Index(a, b, mano)] = win;
        }
      }
    }
  }

  // The seat's chance with `a` and `b` points missing (each at least 1).
  double At(int a, int b, bool mano) const {
    a = std::clamp(a, 1, maxScore_);
    b = std::clamp(b, 1, maxScore_);
    return odds_[Index(a, b, mano)];
  }

 private:
  static constexpr int kHands = 40000;
  struct Points {
    int toMano, toOther;
    double share;
  };
  size_t Index(int a, int b, bool mano) const {
    const size_t side = static_cast<size_t>(maxScore_) + 1;
    return (static_cast<size_t>(a) * side + static_cast<size_t>(b)) * 2 + (mano ? 1 : 0);
  }

  int32_t maxScore_;
  std::vector<Points> spread_;
  std::vector<double> odds_;
};

// The odds for a target and flor setting, built on first use and kept for the process.
const MatchOdds* OddsFor(const Deck& deck, int32_t maxScore, bool flor) {
  if (maxScore < 1 || maxScore > 99) return nullptr;
  static std::mutex mutex;
  static std::map<std::pair<int32_t, bool>, std::unique_ptr<MatchOdds>> built;
  std::lock_guard<std::mutex> lock(mutex);
  auto& odds = built[{maxScore, flor}];
  if (!odds) odds = std::make_unique<MatchOdds>(deck, maxScore, flor);
  return odds.get();
}

// The worth of a finished playout for `seat`: 1 or 0 when the match ended, else its chance of
// winning from the new score; without odds, the points it gained less the other seat's.
double Reward(const GameData& start, const GameData& end, Player seat, const MatchOdds* odds) {
  const Player other = Constants::Truco::Opponent(seat);
  if (!end.matchOnCourse) return end.ScoreOf(seat) >= end.maxScore ? 1.0 : 0.0;
  if (odds != nullptr) {
    // The mano passes to the other seat for the next hand.
    const bool manoNext = end.playerFirst != seat;
    return odds->At(end.maxScore - end.ScoreOf(seat), end.maxScore - end.ScoreOf(other), manoNext);
  }
  return static_cast<double>((end.ScoreOf(seat) - start.ScoreOf(seat)) -
                             (end.ScoreOf(other) - start.ScoreOf(other)));
}

}  // namespace

// --- The decision -----------------------------------------------------------------------------

std::optional<Action> SearchDecision(const InformationSet& info, const Deck& deck,
                                     const SearchBudget& budget, uint64_t seed,
                                     SearchStats* stats) {
  const Player seat = info.seat;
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
  const MatchOdds* odds = OddsFor(deck, info.maxScore, info.florIsActive);
  // The cap counts the playouts only: the odds are built once per process.
  const auto started = std::chrono::steady_clock::now();
  std::vector<double> totals(moves.size(), 0.0);
  int searched = 0;
  for (size_t w = 0; w < worlds.size(); ++w) {
    const GameData& world = worlds[w];
    const Rival rival = w % 2 == 0 ? Rival::BOTIN : Rival::SIMPLE;
    const double weight = Likelihood(world, seat, rival);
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
      PlayOut(trial, flow, draws,
              rival == Rival::SIMPLE ? Constants::Truco::Opponent(seat) : Player::NO_ONE);
      totals[m] += weight * Reward(world, trial, seat, odds);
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
