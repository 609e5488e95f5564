#!/usr/bin/env bash
# Side-by-side relay figures for truco-rooms and a Colyseus relay room (bench/rooms/colyseus),
# driven by the same load client (truco-rooms-bench, relay mode) in one run. Each server gets one
# core (taskset), the client other cores. At each step both servers are measured one after the
# other, so the machine's load is about the same for both.
#
#   bash bench/rooms/compare.sh [BUILD_DIR]        (default build/release)
#
# Settings from the environment: ROOM_COUNTS ("500 1000 2000 5000"), RATE (2 msg/s per client),
# SECONDS_MEASURED (10), SERVER_CORE (2), CLIENT_CORES (4-9), CLIENT_THREADS (6),
# SATURATED_ROOMS (200), WINDOW (4), OUT (bench/rooms/results), PNG (docs/rooms-vs-colyseus.png).
# Writes OUT/compare-TIME.txt (every bench line), OUT/compare-TIME.dat (the table), the PNG and
# the table beside it (same name, .dat). A benchmark, not a test: about 12 minutes (Colyseus
# takes minutes to seat 5,000 rooms at full load), and its figures depend on the machine's load.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"
bench="$build/bench/rooms/truco-rooms-bench"
truco="$build/servers/rooms/truco-rooms"
colyseus="$root/bench/rooms/colyseus"
room_counts="${ROOM_COUNTS:-500 1000 2000 5000}"
rate="${RATE:-2}"
seconds="${SECONDS_MEASURED:-10}"
server_core="${SERVER_CORE:-2}"
client_cores="${CLIENT_CORES:-4-9}"
client_threads="${CLIENT_THREADS:-6}"
saturated_rooms="${SATURATED_ROOMS:-200}"
window="${WINDOW:-4}"
out="${OUT:-$root/bench/rooms/results}"
png="${PNG:-$root/docs/rooms-vs-colyseus.png}"

for tool in node npm gnuplot taskset; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done
[[ -x $bench && -x $truco ]] || { echo "compare.sh: build $bench and $truco first" >&2; exit 1; }
if [[ ! -d $colyseus/node_modules ]]; then
  # The direct packages are pinned to exact versions in package.json; what they pull in
  # resolves at install time, and no lock file is written into the tree.
  (cd "$colyseus" && npm install --no-audit --no-fund --no-package-lock)
fi

mkdir -p "$out" "$(dirname "$png")"
stamp="$(date -u +%Y%m%d-%H%M%S)"
log="$out/compare-$stamp.txt"
dat="$out/compare-$stamp.dat"
{
  echo "# truco-rooms vs Colyseus relay, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
  echo "# load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "# node $(node --version), colyseus core $(node -p "require('$colyseus/node_modules/@colyseus/core/package.json').version")"
} | tee "$log"

# run NAME SERVER ARGS...: one bench run against a fresh server; prints its figures line.
run() {
  local name="$1" server="$2"
  shift 2
  local line
  line="$(taskset -c "$client_cores" "$bench" --server "$server" --server-cores "$server_core" \
    --threads "$client_threads" --seconds "$seconds" "$@" | tail -n 1)" || true
  echo "$name $* :: $line" >>"$log"
  echo "$name $* :: $line" >&2
  echo "$line"
}
# field LINE WORDS...: the number after WORDS in a figures line (0 when absent).
field() {
  local line="$1"
  shift
  local value
  value="$(grep -oP "(?<=$*) [0-9.]+" <<<"$line" | head -n 1 | tr -d ' ')" || true
  echo "${value:-0}"
}

declare -A summary
for name in truco colyseus; do
  server="$truco"
  [[ $name == colyseus ]] && server="$colyseus/server.js"
  line="$(run "$name" "$server" --rooms "$saturated_rooms" --rate 0 --window "$window")"
  summary[$name.sat]="$(field "$line" "frames/s")"
  summary[$name.satp99]="$(field "$line" "p99")"
  # Joins one room at a time, so each join is timed alone.
  line="$(run "$name" "$server" --rooms 200 --rate "$rate" --connect-batch 1 --warmup 1 --seconds 2)"
  summary[$name.join]="$(field "$line" "join p50")"
done

echo "# rooms  truco_cpu_pct truco_p99_ms truco_idle_kib  colyseus_cpu_pct colyseus_p99_ms colyseus_idle_kib" >"$dat"
for rooms in $room_counts; do
  row="$rooms"
  for name in truco colyseus; do
    server="$truco"
    [[ $name == colyseus ]] && server="$colyseus/server.js"
    line="$(run "$name" "$server" --rooms "$rooms" --rate "$rate")"
    row+=" $(field "$line" "server CPU") $(field "$line" "p99") $(field "$line" "memory/room")"
  done
  echo "$row" >>"$dat"
done

{
  echo "# load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  for name in truco colyseus; do
    echo "$name: saturated ${summary[$name.sat]} msgs/s (p99 ${summary[$name.satp99]} ms, $saturated_rooms rooms, window $window), join p50 ${summary[$name.join]} ms"
  done
  echo "rooms x $rate msg/s per client (CPU %, p99 ms, idle KiB per room):"
  cat "$dat"
} | tee -a "$log"

gnuplot <<PLOT
set terminal pngcairo size 1100,460 font "DejaVu Sans,10"
set output "$png"
set multiplot layout 1,2 title "truco-rooms vs Colyseus: two-seat relay rooms, $rate msg/s per client, 1.5 KB, one server core ($stamp UTC)"
set key top left
set grid
set xlabel "rooms"
set logscale x
set xrange [$(awk -v list="$room_counts" 'BEGIN { n = split(list, r, " "); print r[1] * 0.8 ":" r[n] * 1.25 }')]
set xtics ($(echo "$room_counts" | sed 's/ /, /g'))
set ylabel "p99 latency (ms)"
set logscale y
plot "$dat" using 1:3 with linespoints lw 2 pt 7 title "truco-rooms", \
     "$dat" using 1:6 with linespoints lw 2 pt 5 title "Colyseus"
unset logscale y
set ylabel "server CPU (% of one core)"
set yrange [0:*]
plot "$dat" using 1:2 with linespoints lw 2 pt 7 title "truco-rooms", \
     "$dat" using 1:5 with linespoints lw 2 pt 5 title "Colyseus"
unset multiplot
PLOT
cp "$dat" "${png%.png}.dat"
echo "wrote $log, $dat and $png"
