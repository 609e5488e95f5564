#!/usr/bin/env bash
# Resident memory and idle processor time of the game on its main menu in a real window, for
# each renderer, plus the runtime benchmark's start-to-first-frame figures. Needs a display:
# without one it runs itself under xvfb-run.
#
#   bash bench/window/menu_figures.sh [BUILD_DIR] [IDLE_SECONDS]
#
# BUILD_DIR defaults to build/release; IDLE_SECONDS (default 30) is how long the idle menu is
# watched. Figures: VmRSS and thread count after the menu settled (3 s after its first frame),
# and the process's user + system time over the idle spell as a percentage of one core.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
idle=${2:-30}
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1024x1024x24" bash "$0" "$build" "$idle"
fi
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
truco="$build/app/truco"
ticks_per_second=$(getconf CLK_TCK)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for renderer in auto software accelerated; do
  out="$data/out-$renderer"
  "$truco" --scene Menu_Main --timing --renderer "$renderer" --data-dir "$data" >"$out" 2>/dev/null &
  pid=$!
  for _ in $(seq 100); do [[ -s $out ]] && break; sleep 0.05; done
  sleep 3
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  threads=$(ls "/proc/$pid/task" | wc -l)
  before=$(cpu_ticks "$pid")
  sleep "$idle"
  after=$(cpu_ticks "$pid")
  kill "$pid"
  wait "$pid" || true
  cpu=$(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$idle" \
    'BEGIN {printf "%.2f", 100 * t / hz / s}')
  printf 'main menu, --renderer %-11s %s: resident %.1f MB, %d threads, idle CPU %s%% of a core over %d s\n' \
    "$renderer" "$(sed -n 's/.*(\(.*\)).*/(\1)/p' "$out")" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" \
    "$threads" "$cpu" "$idle"
done
"$build/bench/runtime/runtime_bench" --benchmark_filter=NONE 2>/dev/null | grep -v "^Failed to match" || true
