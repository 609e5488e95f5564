#!/usr/bin/env bash
# Builds truco-sim, selfplay_bench and levels_bench with profile-guided optimization of the
# rules, the bot and the self-play loop, in a build folder of their own (build/pgo unless one is
# given): an instrumented truco-sim plays a training run, then the hot libraries are compiled
# again with the profile it left. The results of every run are the same as the ordinary build's;
# only the speed changes.
#
# Usage: bash bench/sim/pgo-build.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=${1:-build/pgo}
jobs=${JOBS:-3}
mkdir -p "$dir"
profile="$(cd "$dir" && pwd)/pgo-profile"
rm -rf "$profile"
# Without ccache: a profile matches only the very compile it came from (its functions' checksums
# include the source file names as the compiler saw them), and a cached object may have seen
# another spelling of them.
export CCACHE_DISABLE=1

configure() {
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DTRUCO_BUILD_TESTS=OFF \
    -DTRUCO_PGO="$1" -DTRUCO_PGO_DIR="$profile" >/dev/null
}

echo "== instrumented build"
configure GENERATE
cmake --build "$dir" -j "$jobs" --target truco-sim

echo "== training run"
# What the benchmarks measure: random play, the bot and the simple player against the bot,
# with and without flor, and a few searched matches. One thread, so no count is lost.
sim="$dir/cli/truco_sim/truco-sim"
train() { "$sim" --threads 1 "$@" >/dev/null; }
train --matches 20000 --seed 11
train --matches 20000 --seed 12 --flor on
train --matches 5000 --seed 13 --policy bot --points 15
train --matches 5000 --seed 14 --policy simple --duplicate
train --matches 20 --seed 15 --policy dificil --iterations 100 --flor on
train --matches 20 --seed 16 --policy random --opponent normal --iterations 100

echo "== optimized build"
configure USE
cmake --build "$dir" -j "$jobs" --target truco-sim selfplay_bench levels_bench
echo "listo: $dir/cli/truco_sim/truco-sim, $dir/bench/sim/selfplay_bench, $dir/bench/levels/levels_bench"
