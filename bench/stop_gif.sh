#!/usr/bin/env bash
# How quickly a GIF job of a 4K60 clip ends when it is asked to stop (the
# window's Cancel sends TERM, and KILL 3 s later): Report.exe makes the GIF
# at full size, is sent TERM once the GIF has begun, and the seconds until
# it has gone are measured, three times, with what it left in the folder.
# Each BIN_DIR's converter is run in turn, on the same clip.
# Usage: bench/stop_gif.sh [BIN_DIR...]   (default build/bin)
# Target: gone within 1 s of TERM, nothing left.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$here/build/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A pan over a grainy photograph-like picture, as a phone films: 4K at 60 fps.
ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=960x540:rate=60:duration=6" \
  -vf "scale=3840:2160:flags=bicubic,noise=alls=12:allf=t,crop=3700:2080:'70*t':'40*t',scale=3840:2160" \
  -c:v libx264 -preset ultrafast -crf 20 -pix_fmt yuv420p "$work/4k60.mp4"

printf '%-40s %4s %14s %s\n' converter run "TERM to exit s" left
for bin in "$@"; do
  for run in 1 2 3; do
    out="$work/out"
    rm -rf "$out"
    mkdir -p "$out"
    "$bin/Report.exe" -y -i "$work/4k60.mp4" "$out/4k60.gif" 2>/dev/null &
    pid=$!
    # The GIF has begun: its temporary file holds frames.
    until [ -n "$(find "$out" -name '.4k60.quorvane-*' -size +1M 2>/dev/null)" ]; do sleep 0.05; done
    start=$(date +%s.%N)
    kill -TERM "$pid"
    wait "$pid" || true
    end=$(date +%s.%N)
    left=$(find "$out" -mindepth 1 | wc -l)
    printf '%-40s %4d %14.2f %s\n' "$bin" "$run" "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')" "$left"
  done
done
