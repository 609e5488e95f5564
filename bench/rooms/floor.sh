#!/usr/bin/env bash
# Measures truco-rooms against truco-relay-floor (the least relay server, epoll and io_uring) under
# one load, the variants interleaved round after round so that the machine's swings fall on all of
# them alike. Prints one line per run and the median CPU and p99 of each variant.
#
#   bash bench/rooms/floor.sh [BUILD_DIR] [ROUNDS]      (defaults: build/release, 3)
#   ROOMS=5000 RATE=2 SECONDS=8 SERVER_CORE=2 CLIENT_CORES=4-9 CLIENT_THREADS=6 bash bench/rooms/floor.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
rounds=${2:-3}
rooms=${ROOMS:-5000}
rate=${RATE:-2}
seconds=${SECONDS_PER_RUN:-8}
server_core=${SERVER_CORE:-2}
client_cores=${CLIENT_CORES:-4-9}
client_threads=${CLIENT_THREADS:-6}
bench=$build/bench/rooms/truco-rooms-bench
rooms_server=$build/servers/rooms/truco-rooms
floor=$build/bench/rooms/truco-relay-floor

# name|server binary|extra server flags
variants=(
  "truco-rooms, epoll|$rooms_server|--io epoll"
  "truco-rooms, io_uring|$rooms_server|--io io_uring"
  "truco-rooms, io_uring, 500 us batch|$rooms_server|--io io_uring --io-batch-us 500"
  "floor epoll|$floor|"
  "floor epoll, 500 us pace|$floor|--pace-us 500"
  "floor io_uring|$floor|--uring"
  "floor io_uring, batch 64 or 500 us|$floor|--uring --batch 64 --wait-us 500"
  "floor io_uring recv, send(2), batch|$floor|--uring --direct-sends --batch 64 --wait-us 500"
)

results=$(mktemp)
trap 'rm -f "$results"' EXIT
echo "rooms $rooms, $rate frames/s per client, server on core $server_core, client on" \
  "$client_cores ($client_threads threads); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  for variant in "${variants[@]}"; do
    IFS='|' read -r name binary flags <<<"$variant"
    line=$(taskset -c "$client_cores" "$bench" --server "$binary" --server-cores "$server_core" \
      --server-flags "$flags" --threads "$client_threads" --rooms "$rooms" --rate "$rate" \
      --seconds "$seconds" | tail -1)
    cpu=$(sed -n 's/.*server CPU \([0-9.]*\)%.*/\1/p' <<<"$line")
    p50=$(sed -n 's/.*frames\/s [0-9]*  p50 \([0-9.]*\) ms.*/\1/p' <<<"$line")
    p99=$(sed -n 's/.*frames\/s [0-9]*  p50 [0-9.]* ms  p99 \([0-9.]*\) ms.*/\1/p' <<<"$line")
    printf '%-36s round %d  CPU %5s %%  p50 %6s ms  p99 %7s ms  (load %s)\n' "$name" "$round" \
      "$cpu" "$p50" "$p99" "$(cut -d' ' -f1 /proc/loadavg)"
    echo "$name|$cpu|$p99" >>"$results"
  done
done
echo "medians over $rounds rounds:"
for variant in "${variants[@]}"; do
  name=${variant%%|*}
  cpu=$(awk -F'|' -v n="$name" '$1 == n {print $2}' "$results" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
  p99=$(awk -F'|' -v n="$name" '$1 == n {print $3}' "$results" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
  printf '  %-36s CPU %5s %%  p99 %7s ms\n' "$name" "$cpu" "$p99"
done
