// Self-play speed: whole matches per second turned into hands per second, on one thread and on
// every core, for the bot against random play (and, for comparison, against itself and through
// the table's own flow step with its routines).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "cli/truco_sim/SelfPlay.h"
#include "engine/Log.h"

namespace {

using truco::selfplay::Policy;
using truco::selfplay::Settings;

void PlayMatches(benchmark::State& state, Settings settings) {
  truco::log::SetEnabled(false);
  const int threads = static_cast<int>(state.range(0));
  const int64_t matchesPerRun = 4000 * threads;
  int64_t hands = 0;
  uint64_t seed = 1;
  for (auto _ : state) {
    const auto summary = truco::selfplay::Run(settings, matchesPerRun, seed++, threads);
    if (summary.errors != 0) state.SkipWithError(summary.firstError.c_str());
    hands += summary.hands;
  }
  state.counters["hands/s"] =
      benchmark::Counter(static_cast<double>(hands), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}

void RandomVsBot(benchmark::State& state) {
  PlayMatches(state, Settings{});
}

void RandomVsBotWithFlor(benchmark::State& state) {
  Settings settings;
  settings.flor = true;
  PlayMatches(state, settings);
}

void BotVsBot(benchmark::State& state) {
  Settings settings;
  settings.seat1 = Policy::BOT;
  PlayMatches(state, settings);
}

void RandomVsBotTableFlowStep(benchmark::State& state) {
  Settings settings;
  settings.tableFlowStep = true;
  PlayMatches(state, settings);
}

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(RandomVsBot)->Arg(1)->Arg(kCores)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RandomVsBotWithFlor)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BotVsBot)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RandomVsBotTableFlowStep)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
