#!/usr/bin/env bash
# Start-up to a visible window under Xvfb, Quorvane beside a plain Qt 6 Widgets
# program from Debian (qt6ct), median of 20 runs each, taken in turns, in one run.
# Installs qt6ct for the comparison only; the program never needs it.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v qt6ct >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends qt6ct >/dev/null
fi
bin="${BUILD_DIR:-build}/bin"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config"
mkdir -p "$APPDATA"

# Milliseconds from the start of the program until a window of that title is mapped.
time_to_window() {
  local title="$1"; shift
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  local pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q "\"$title\""; do sleep 0.002; done
  end=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

ours=(); theirs=()
runs=20
for _ in $(seq 1 $runs); do
  ours+=("$(time_to_window Quorvane "$bin/quorvane")")
  theirs+=("$(time_to_window "Qt6 Configuration Tool" qt6ct)")
done
printf '%-44s %6s ms   (target: at most qt6ct)\n' "start-up to window: Quorvane (median of $runs)" \
  "$(printf '%s\n' "${ours[@]}" | median)"
printf '%-44s %6s ms\n' "start-up to window: qt6ct (median of $runs)" "$(printf '%s\n' "${theirs[@]}" | median)"
