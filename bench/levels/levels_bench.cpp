// The opponent levels' figures: the match win rate of "Difícil" and "Normal" against the bot
// over duplicate-deal matches to 30, with and without flor, with 95% intervals; the decision
// time of "Difícil" (p50, p99, max) on one thread and the memory a decision holds; and, with
// --curve FILE, the win rate by search budget as a table for bench/levels/plot-budget.sh.
//
//   levels_bench [--matches N] [--threads T] [--seed S] [--curve FILE] [--curve-matches N]
//
// Pin it for the decision times, e.g. `taskset -c 3 levels_bench --threads 1`: the times are
// taken on the calling thread while nothing else of the benchmark runs.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/truco_sim/SelfPlay.h"
#include "engine/Log.h"
#include "match/SearchBot.h"

namespace {

using truco::selfplay::Policy;
using truco::selfplay::Settings;
using truco::selfplay::Summary;

struct Options {
  int64_t matches = 10000;
  int threads = 6;
  uint64_t seed = 1;
  std::string curve;
  int64_t curveMatches = 4000;
};

// Seat 1's win rate (the level) and its interval.
void PrintWinRate(const char* name, const Summary& s) {
  const double rate = (1.0 - s.winRate2) * 100.0;
  const double half = s.halfWidth95 * 100.0;
  std::printf("  %-28s %6.2f%%  (IC 95%%: %.2f%% a %.2f%%)  %lld partidos, %.1f s%s\n", name, rate,
              rate - half, rate + half, static_cast<long long>(s.matches), s.seconds,
              s.errors != 0 ? "  CON ERRORES" : "");
}

Summary Versus(Policy level, bool flor, int iterations, int64_t matches, const Options& options,
               Policy rival = Policy::BOT) {
  Settings settings;
  settings.seat1 = level;
  settings.seat2 = rival;
  settings.flor = flor;
  settings.points = 30;
  settings.duplicate = true;
  settings.iterations = iterations;
  return truco::selfplay::Run(settings, matches, options.seed, options.threads);
}

// States where "Difícil" (seat 1) is to act, from its matches against the bot.
std::vector<std::pair<GameData, Constants::Truco::Player>> DecisionStates(size_t count) {
  struct Collector final : truco::selfplay::Observer {
    std::vector<std::pair<GameData, Constants::Truco::Player>> states;
    void Moved(const GameData& before, const GameData&, Constants::Truco::Player actor,
               const truco::Action* action) override {
      if (actor == Constants::Truco::Player::PLAYER_1 && action != nullptr) {
        states.emplace_back(before, actor);
      }
    }
  } collector;
  for (const bool flor : {false, true}) {
    Settings settings;
    settings.seat1 = Policy::DIFICIL;
    settings.flor = flor;
    settings.iterations = 16;  // only the states matter here
    truco::selfplay::SelfPlayer player(settings);
    for (uint64_t index = 0; collector.states.size() < count * (flor ? 2 : 1); ++index) {
      player.PlayMatch(77, index, &collector);
    }
  }
  return collector.states;
}

void DecisionTimes() {
  const auto states = DecisionStates(1500);
  const truco::SearchBudget budget = truco::BudgetOf(truco::OpponentLevel::DIFICIL);
  std::vector<double> millis;
  millis.reserve(states.size());
  size_t maxBytes = 0;
  uint64_t seed = 5;
  for (const auto& [gs, seat] : states) {
    truco::SearchStats stats;
    const auto start = std::chrono::steady_clock::now();
    const auto move = truco::SearchMove(gs, seat, budget, seed++, &stats);
    const auto stop = std::chrono::steady_clock::now();
    if (!move) continue;
    millis.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    maxBytes = std::max(maxBytes, stats.bytes);
  }
  std::sort(millis.begin(), millis.end());
  auto at = [&](double q) {
    return millis[std::min(millis.size() - 1, static_cast<size_t>(q * millis.size()))];
  };
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\nTiempo por decisión de Difícil (%d mundos, un hilo, %zu decisiones):\n",
              budget.worlds, millis.size());
  std::printf("  p50 %.2f ms, p99 %.2f ms, máximo %.2f ms\n", at(0.50), at(0.99), millis.back());
  std::printf("Memoria: a lo sumo %.1f KiB por decisión; pico del proceso %.1f MiB\n",
              static_cast<double>(maxBytes) / 1024.0,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
}

void Curve(const Options& options) {
  std::ofstream out(options.curve);
  if (!out) {
    std::fprintf(stderr, "levels_bench: no se puede escribir %s\n", options.curve.c_str());
    return;
  }
  out << "# mundos\tvictorias_%\tic95_bajo\tic95_alto\n";
  std::printf("\nVictorias contra el bot por presupuesto (sin flor, %lld partidos cada uno):\n",
              static_cast<long long>(options.curveMatches));
  for (const int worlds : {1, 2, 4, 8, 16, 32, 64, 128, 256, 400, 800}) {
    const Summary s = Versus(Policy::DIFICIL, false, worlds, options.curveMatches, options);
    const double rate = (1.0 - s.winRate2) * 100.0;
    const double half = s.halfWidth95 * 100.0;
    std::printf("  %4d mundos: %6.2f%% (%.2f%% a %.2f%%)\n", worlds, rate, rate - half,
                rate + half);
    std::fflush(stdout);
    out << worlds << '\t' << rate << '\t' << rate - half << '\t' << rate + half << '\n';
  }
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (flag == "--matches") {
      options.matches = std::max(2LL, std::atoll(value));
    } else if (flag == "--threads") {
      options.threads = std::max(1, std::atoi(value));
    } else if (flag == "--seed") {
      options.seed = std::strtoull(value, nullptr, 10);
    } else if (flag == "--curve") {
      options.curve = value;
    } else if (flag == "--curve-matches") {
      options.curveMatches = std::max(2LL, std::atoll(value));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "uso: levels_bench [--matches N] [--threads T] [--seed S] [--curve ARCHIVO] "
                 "[--curve-matches N]\n");
    return 2;
  }
  truco::log::SetEnabled(false);
  DecisionTimes();
  std::printf("\nPartidos a 30 contra el bot, repartos duplicados (%d hilos):\n", options.threads);
  for (const bool flor : {false, true}) {
    const char* suffix = flor ? ", con flor" : ", sin flor";
    PrintWinRate((std::string("Difícil") + suffix).c_str(),
                 Versus(Policy::DIFICIL, flor, 0, options.matches, options));
    PrintWinRate((std::string("Normal") + suffix).c_str(),
                 Versus(Policy::NORMAL, flor, 0, options.matches, options));
    std::fflush(stdout);
  }
  // The same levels against two other kinds of rival: the table's simple demonstration player
  // (seat 2 plays it as "simple") and uniformly random play, seat 1 being the level.
  std::printf("\nContra otros rivales, sin flor (%lld partidos):\n",
              static_cast<long long>(options.matches));
  for (const auto& [rivalName, rival] :
       {std::pair{"el jugador simple", Policy::SIMPLE}, std::pair{"el azar", Policy::RANDOM}}) {
    for (const auto& [levelName, level] :
         {std::pair{"Fácil", Policy::BOT}, std::pair{"Normal", Policy::NORMAL},
          std::pair{"Difícil", Policy::DIFICIL}}) {
      const std::string name = std::string(levelName) + " contra " + rivalName;
      PrintWinRate(name.c_str(), Versus(level, false, 0, options.matches, options, rival));
      std::fflush(stdout);
    }
  }
  if (!options.curve.empty()) Curve(options);
  return 0;
}
