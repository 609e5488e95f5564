// Self-play speed: whole matches per second turned into hands per second, on one thread and on
// every core, for the bot against random play (and, for comparison, against itself and through
// the table's own flow step with its routines). ParallelCeiling is the machine's own speed-up
// for the same threads, to judge the self-play speed-up by (run both pinned to the same cores).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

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

// A loop that shares nothing: each unit deals six cards from a 40-card array with SplitMix64
// draws, in registers and the thread's own memory, handed out in claims like the matches of
// a self-play run (about 0.2 ms each). Units per second over threads shows what the cores
// give when nothing is shared at all.
void ParallelCeiling(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr int64_t kClaim = 10000;
  const int64_t unitsPerRun = 2000000 * static_cast<int64_t>(threads);
  int64_t units = 0;
  for (auto _ : state) {
    struct alignas(64) Claims {
      std::atomic<int64_t> next{0};
    } claims;
    struct alignas(64) Sum {
      uint64_t value = 0;
    };
    std::vector<Sum> sums(static_cast<size_t>(threads));
    auto work = [&claims, unitsPerRun](Sum& sum, uint64_t seed) {
      uint8_t deck[40];
      for (int i = 0; i < 40; ++i) deck[i] = static_cast<uint8_t>(i);
      uint64_t draws = seed, total = 0;
      while (claims.next.fetch_add(kClaim, std::memory_order_relaxed) < unitsPerRun) {
        for (int64_t unit = 0; unit < kClaim; ++unit) {
          for (int i = 0; i < 6; ++i) {
            uint64_t z = (draws += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            const int j = i + static_cast<int>(((z >> 32) * static_cast<uint64_t>(40 - i)) >> 32);
            std::swap(deck[i], deck[j]);
          }
          int won = 0;
          for (int t = 0; t < 3; ++t) won += deck[t] > deck[t + 3] ? 1 : 0;
          total += won >= 2 ? 1 : 0;
        }
      }
      sum.value = total;
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, std::ref(sums[t]), t + 1);
    work(sums[0], 1);
    for (auto& thread : pool) thread.join();
    for (const Sum& sum : sums) benchmark::DoNotOptimize(sum.value);
    units += unitsPerRun;
  }
  state.counters["units/s"] =
      benchmark::Counter(static_cast<double>(units), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

// The thread counts both the playouts and the machine's ceiling are measured on.
void OnThreadCounts(benchmark::internal::Benchmark* bench) {
  for (const int threads : {1, 2, 4, 8, kCores}) bench->Arg(threads);
  bench->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(RandomVsBot)->Apply(OnThreadCounts);
BENCHMARK(ParallelCeiling)->Apply(OnThreadCounts);
BENCHMARK(RandomVsBotWithFlor)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BotVsBot)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RandomVsBotTableFlowStep)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
