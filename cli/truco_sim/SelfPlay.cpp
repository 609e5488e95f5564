// Self-play: the match loop, the two seat policies, and the threaded run with its report.
#include "cli/truco_sim/SelfPlay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/HandFlow.h"
#include "engine/Rules.h"
#include "engine/support/DeckLoader.h"
#include "match/BOTin.h"
#include "match/SearchBot.h"
#include "match/SeatMirror.h"
#include "match/SimplePlayer.h"

namespace truco::selfplay {

using Constants::Truco::Player;

namespace {

// Longer than the longest delay of the flow step (5.221 s): after it, every evaluation,
// credit and copy that a move scheduled has run, as it has on the table before anyone acts.
constexpr double kFlowSeconds = 6.0;
// A hand has at most a few dozen moves; a match to 30 at most a few dozen hands.
constexpr int kMaxMovesPerHand = 200;
constexpr int kMaxHandsPerMatch = 1000;

// The flow step's host: no display; the delayed evaluations run on the player's clock.
class SimHost final : public FlowHost {
 public:
  SimHost(GameData& gs, RoutineRunner& routines) : gs_(gs), routines_(routines) {}
  RoutineRunner& Routines() override { return routines_; }
  void UpdateGameState() override { truco::UpdateGameState(gs_, routines_); }
  void Invoke(std::string_view method, float seconds) override {
    // "UpdatePanelButtons" refreshes a table's buttons: there are none here.
    if (method == "UpdateGameState") {
      routines_.Invoke([this] { truco::UpdateGameState(gs_, routines_); }, seconds);
    }
  }

 private:
  GameData& gs_;
  RoutineRunner& routines_;
};

}  // namespace

std::optional<Policy> ParsePolicy(std::string_view name) {
  if (name == "random") return Policy::RANDOM;
  if (name == "bot" || name == "facil") return Policy::BOT;
  if (name == "normal") return Policy::NORMAL;
  if (name == "dificil") return Policy::DIFICIL;
  if (name == "simple") return Policy::SIMPLE;
  return std::nullopt;
}

const char* PolicyName(Policy policy) {
  switch (policy) {
    case Policy::BOT:
      return "bot";
    case Policy::NORMAL:
      return "normal";
    case Policy::DIFICIL:
      return "dificil";
    case Policy::SIMPLE:
      return "simple";
    case Policy::RANDOM:
    default:
      return "random";
  }
}

uint64_t DeriveSeed(uint64_t seed, uint64_t index, uint64_t stream) {
  FastRandom mix(seed ^ (0xA24BAED4963EE407ull * (stream + 1)));
  mix.Next64();
  FastRandom second(mix.Next64() ^ (index * 0x9FB21C651E98DF25ull));
  second.Next64();
  return second.Next64();
}

SelfPlayer::SelfPlayer(const Settings& settings) : settings_(settings), noTable_(NoBotTable()) {
  std::shared_ptr<const Deck> deck = LoadDeck("TrucoDeck");
  fresh_.SetTrucoDeck(deck);
  gs_.SetTrucoDeck(deck);
  prev_.SetTrucoDeck(deck);
}

MatchResult SelfPlayer::PlayMatch(uint64_t seed, uint64_t index, Observer* observer) {
  const uint64_t deal = settings_.duplicate ? index / 2 : index;
  // Matches alternate the first mano; with duplicate deals the two matches of a pair therefore
  // hand every deal's cards to opposite seats.
  const Player firstMano = index % 2 == 0 ? Player::PLAYER_1 : Player::PLAYER_2;
  return PlayMatch(DeriveSeed(seed, deal, 1), DeriveSeed(seed, index, 2), firstMano, observer);
}

MatchResult SelfPlayer::PlayMatch(uint64_t dealSeed, uint64_t decisionSeed, Player firstMano,
                                  Observer* observer) {
  MatchResult result;
  if (!gs_.trucoDeck()) {
    result.error = "no se pudo cargar el mazo TrucoDeck";
    return result;
  }
  FastRandom deals(dealSeed);
  FastRandom decisions(decisionSeed);
  ScopedSharedRandom shared(decisions);  // the bot's draws

  gs_ = fresh_;
  // MatchInitialization and the table's first deal each pass the mano once.
  gs_.playerFirst = firstMano;
  gs_.MatchInitialization(0, settings_.points, settings_.flor ? 1 : 0, 30.0f, deals);
  while (gs_.matchOnCourse) {
    if (result.hands >= kMaxHandsPerMatch) {
      result.error = "el partido no termina";
      break;
    }
    gs_.ResetHand(deals);
    if (!PlayHand(result, decisions, observer)) break;
  }
  routines_.StopAll();
  result.score1 = gs_.player1Score;
  result.score2 = gs_.player2Score;
  if (gs_.player1Score >= gs_.maxScore) {
    result.winner = Player::PLAYER_1;
  } else if (gs_.player2Score >= gs_.maxScore) {
    result.winner = Player::PLAYER_2;
  }
  return result;
}

bool SelfPlayer::PlayHand(MatchResult& result, FastRandom& decisions, Observer* observer) {
  ++result.hands;
  // The table checks both seats' flor when it deals.
  if (gs_.florIsActive) {
    gs_.player1Flor = Rules::Flor(gs_.player1Cards.span());
    gs_.player2Flor = Rules::Flor(gs_.player2Cards.span());
  }
  if (settings_.tableFlowStep) prev_ = gs_;
  direct_.Reset(gs_);
  if (observer != nullptr) observer->HandStarted(gs_);
  for (int moves = 0; gs_.gameOnCourse && gs_.matchOnCourse; ++moves) {
    if (moves >= kMaxMovesPerHand) {
      result.error = "la mano no termina";
      return false;
    }
    const Player actor =
        gs_.playerMustAnswer != Player::NO_ONE ? gs_.playerMustAnswer : gs_.playerPlay;
    if (actor == Player::NO_ONE) {
      result.error = "la mano sigue y nadie puede jugar";
      return false;
    }
    if (!Move(actor, decisions, observer)) {
      result.error = "el jugador " + std::to_string(Constants::Truco::ToInt(actor)) +
                     " debe jugar y no tiene jugadas";
      return false;
    }
    FlowStep();
    if (observer != nullptr) observer->Settled(gs_);
  }
  return true;
}

bool SelfPlayer::Move(Player actor, FastRandom& decisions, Observer* observer) {
  if (observer != nullptr) beforeMove_ = gs_;
  const Policy policy = actor == Player::PLAYER_1 ? settings_.seat1 : settings_.seat2;
  if (policy == Policy::RANDOM) {
    const ActionList legal = LegalActions(gs_, actor);
    if (legal.empty()) return false;
    const Action& action =
        legal[static_cast<size_t>(decisions.Range(0, static_cast<int>(legal.size())))];
    ApplyAction(gs_, actor, action);
    if (observer != nullptr) observer->Moved(beforeMove_, gs_, actor, &action);
    return true;
  }
  if (policy == Policy::SIMPLE) {
    const ActionList legal = LegalActions(gs_, actor);
    if (legal.empty()) return false;
    const Action action = SimplePlayerMove(gs_, actor, legal);
    ApplyAction(gs_, actor, action);
    if (observer != nullptr) observer->Moved(beforeMove_, gs_, actor, &action);
    return true;
  }
  if (policy == Policy::NORMAL || policy == Policy::DIFICIL) {
    const OpponentLevel level =
        policy == Policy::NORMAL ? OpponentLevel::NORMAL : OpponentLevel::DIFICIL;
    SearchBudget budget = BudgetOf(level, settings_.iterations);
    budget.maxSeconds = 0;
    const uint64_t seed = decisions.Next64();
    if (SearchesThisTime(budget, seed)) {
      const std::optional<Action> action = SearchMove(gs_, actor, budget, seed);
      if (!action) return false;
      ApplyAction(gs_, actor, *action);
      if (observer != nullptr) observer->Moved(beforeMove_, gs_, actor, &*action);
      return true;
    }
  }
  // The bot's tables are written for seat 2: seat 1 sees the match from the other chair.
  if (actor == Player::PLAYER_1) MirrorSeats(gs_);
  BOTin::DoYourThing(gs_, noTable_);
  if (actor == Player::PLAYER_1) MirrorSeats(gs_);
  if (observer != nullptr) observer->Moved(beforeMove_, gs_, actor, nullptr);
  return true;
}

void SelfPlayer::FlowStep() {
  if (settings_.tableFlowStep) {
    TableFlowStep();
  } else {
    direct_(gs_);
  }
}

void SelfPlayer::TableFlowStep() {
  SimHost host(gs_, routines_);
  GameFlowHandler(gs_, prev_, host);
  routines_.AdvanceBy(kFlowSeconds);
}

// --- The threaded run ----------------------------------------------------------------------------

namespace {

// What one thread adds up. Units are matches, or duplicate pairs; a unit's value counts seat 2's
// wins in it (0 or 1 for a match, 0 to 2 for a pair).
// A cache line or more each, so that the threads never write to a shared one.
struct alignas(64) Totals {
  int64_t matches = 0, hands = 0, wins1 = 0, wins2 = 0, points1 = 0, points2 = 0, errors = 0;
  int64_t units = 0, unitSum = 0, unitSquares = 0;
  uint64_t firstErrorIndex = UINT64_MAX;
  std::string firstError;
};

constexpr int64_t kChunk = 64;  // matches per claim; even, so duplicate pairs stay together

}  // namespace

Summary Run(const Settings& settings, int64_t matches, uint64_t seed, int threads) {
  if (settings.duplicate && matches % 2 != 0) ++matches;
  threads = std::max(1, threads);
  // The claim counter is the only thing the threads write in common: alone on its cache line,
  // away from what they read on every match. Each thread reads its own copies of the rest.
  struct alignas(64) Claims {
    std::atomic<int64_t> next{0};
  };
  Claims claims;
  std::vector<Totals> totals(static_cast<size_t>(threads));
  const auto start = std::chrono::steady_clock::now();
  auto work = [&claims, settings, matches, seed](Totals& mine) {
    SelfPlayer player(settings);
    for (;;) {
      const int64_t first = claims.next.fetch_add(kChunk, std::memory_order_relaxed);
      if (first >= matches) break;
      const int64_t last = std::min(matches, first + kChunk);
      int64_t pairWins = 0;
      for (int64_t index = first; index < last; ++index) {
        const MatchResult result = player.PlayMatch(seed, static_cast<uint64_t>(index));
        ++mine.matches;
        mine.hands += result.hands;
        mine.points1 += result.score1;
        mine.points2 += result.score2;
        const int64_t won2 = result.winner == Player::PLAYER_2 ? 1 : 0;
        mine.wins1 += result.winner == Player::PLAYER_1 ? 1 : 0;
        mine.wins2 += won2;
        if (!result.error.empty()) {
          ++mine.errors;
          if (static_cast<uint64_t>(index) < mine.firstErrorIndex) {
            mine.firstErrorIndex = static_cast<uint64_t>(index);
            mine.firstError = "partido " + std::to_string(index) + ": " + result.error;
          }
        }
        if (!settings.duplicate) {
          ++mine.units;
          mine.unitSum += won2;
          mine.unitSquares += won2;
        } else if (index % 2 == 0) {
          pairWins = won2;
        } else {
          pairWins += won2;
          ++mine.units;
          mine.unitSum += pairWins;
          mine.unitSquares += pairWins * pairWins;
        }
      }
    }
  };
  if (threads == 1) {
    work(totals[0]);
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(totals[t]));
    for (auto& thread : pool) thread.join();
  }
  const auto stop = std::chrono::steady_clock::now();

  Totals all;
  for (const Totals& part : totals) {
    all.matches += part.matches;
    all.hands += part.hands;
    all.wins1 += part.wins1;
    all.wins2 += part.wins2;
    all.points1 += part.points1;
    all.points2 += part.points2;
    all.errors += part.errors;
    all.units += part.units;
    all.unitSum += part.unitSum;
    all.unitSquares += part.unitSquares;
    if (part.firstErrorIndex < all.firstErrorIndex) {
      all.firstErrorIndex = part.firstErrorIndex;
      all.firstError = part.firstError;
    }
  }
  Summary summary;
  summary.matches = all.matches;
  summary.hands = all.hands;
  summary.wins1 = all.wins1;
  summary.wins2 = all.wins2;
  summary.points1 = all.points1;
  summary.points2 = all.points2;
  summary.errors = all.errors;
  summary.firstError = all.firstError;
  summary.threads = threads;
  summary.seconds = std::chrono::duration<double>(stop - start).count();
  if (all.units > 0) {
    const double scale = settings.duplicate ? 2.0 : 1.0;  // a pair's value counts two matches
    const double n = static_cast<double>(all.units);
    const double mean = static_cast<double>(all.unitSum) / n / scale;
    const double meanSquares = static_cast<double>(all.unitSquares) / n / (scale * scale);
    const double variance =
        all.units > 1 ? std::max(0.0, meanSquares - mean * mean) * n / (n - 1) : 0;
    summary.winRate2 = mean;
    summary.halfWidth95 = 1.96 * std::sqrt(variance / n);
  }
  return summary;
}

namespace {

std::string Format(const char* format, auto... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

}  // namespace

std::string Report(const Settings& settings, const Summary& s) {
  std::string out;
  out += Format("partidos: %lld (a %d puntos, %s flor%s)\n", static_cast<long long>(s.matches),
                settings.points, settings.flor ? "con" : "sin",
                settings.duplicate ? ", cada reparto dos veces con las cartas cambiadas" : "");
  out += Format("manos: %lld\n", static_cast<long long>(s.hands));
  const double n = s.matches > 0 ? static_cast<double>(s.matches) : 1.0;
  const double rate2 = s.winRate2 * 100.0;
  const double half = s.halfWidth95 * 100.0;
  out +=
      Format("jugador 1 (%s): %lld ganados, %.2f%% (IC 95%%: %.2f%% a %.2f%%)\n",
             PolicyName(settings.seat1), static_cast<long long>(s.wins1),
             100.0 * static_cast<double>(s.wins1) / n, 100.0 - rate2 - half, 100.0 - rate2 + half);
  out += Format("jugador 2 (%s): %lld ganados, %.2f%% (IC 95%%: %.2f%% a %.2f%%)\n",
                PolicyName(settings.seat2), static_cast<long long>(s.wins2), rate2, rate2 - half,
                rate2 + half);
  const double hands = s.hands > 0 ? static_cast<double>(s.hands) : 1.0;
  out += Format("puntos por mano: jugador 1 %.3f, jugador 2 %.3f\n",
                static_cast<double>(s.points1) / hands, static_cast<double>(s.points2) / hands);
  const double speed = s.seconds > 0 ? static_cast<double>(s.hands) / s.seconds : 0.0;
  out += Format("velocidad: %.0f hands/s (%d hilos, %.2f s)\n", speed, s.threads, s.seconds);
  if (s.errors > 0) {
    out += Format("errores: %lld; el primero, %s\n", static_cast<long long>(s.errors),
                  s.firstError.c_str());
  }
  return out;
}

}  // namespace truco::selfplay
