#!/usr/bin/env bash
# "quorvane convert --to motion-photo" on a folder of 24 real iPhone 15 Pro
# Live Photo pairs (each a 12-megapixel HEIC and its HEVC movie, copied under
# names of their own, each copy with an identifier of its own so that none
# pairs with another's), with -j 1 and with -j 4, one after the other in one
# run: the seconds each takes, the speed-up, and the peak memory of the
# whole run (the program and every converter and ffmpeg under it, summed,
# sampled every 50 ms). CPUS=0,1 runs everything on those processors.
# Usage: bench/library_convert.sh [BIN_DIR]   (default build/bin)
# Target: -j 4 at least 2.2x faster than -j 1, the whole run under 1.5 GB.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin="${1:-$here/build/bin}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
fixture="$here/tests/data/iphone15pro-live-photo"
id=ED2A2552-C906-486E-9DA5-17DABDF672A7
mkdir -p "$work/library"
for n in $(seq -w 1 24); do
  # The same length as the fixture's own, so that every box stays where it is.
  new="ED2A2552-C906-486E-9DA5-0000000000$n"
  for ext in HEIC mov; do
    python3 - "$fixture/IMG_4394.$ext" "$work/library/IMG_40$n.$ext" "$id" "$new" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read().replace(sys.argv[3].encode(), sys.argv[4].encode())
open(sys.argv[2], 'wb').write(data)
PY
  done
done

# The peak of the summed resident memory of a process and all under it, in MB.
peak_of() {
  local pid=$1 peak=0 now
  while kill -0 "$pid" 2>/dev/null; do
    now=$(ps -o rss= --ppid "$pid" -p "$pid" 2>/dev/null | awk '{s += $1} END {print int(s / 1024)}')
    # Grandchildren: ffmpeg under each converter.
    for child in $(pgrep -P "$pid" 2>/dev/null); do
      now=$((now + $(ps -o rss= --ppid "$child" 2>/dev/null | awk '{s += $1} END {print int(s / 1024)}')))
    done
    [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.05
  done
  echo "$peak"
}

printf '%-6s %10s %10s %8s\n' jobs seconds "peak MB" made
declare -A took
for jobs in 1 4; do
  out="$work/out-$jobs"
  start=$(date +%s.%N)
  "${pin[@]}" env -u DISPLAY -u WAYLAND_DISPLAY "$bin/quorvane" convert --to motion-photo -j "$jobs" -o "$out" \
    "$work/library" > "$work/made-$jobs" 2> "$work/said-$jobs" &
  pid=$!
  peak=$(peak_of "$pid")
  wait "$pid" || { cat "$work/said-$jobs"; exit 1; }
  end=$(date +%s.%N)
  took[$jobs]=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}')
  printf '%-6s %10s %10s %8s\n' "$jobs" "${took[$jobs]}" "$peak" "$(wc -l < "$work/made-$jobs")"
done
awk -v a="${took[1]}" -v b="${took[4]}" 'BEGIN {printf "speed-up with -j 4: %.2fx (target at least 2.2x)\n", a / b}'
