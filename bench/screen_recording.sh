#!/usr/bin/env bash
# A desktop screen recording as GNOME writes one: VP8 in WebM at 2757x1630,
# frames only when the screen changes, and no frame durations (so ffprobe
# gives no average rate). Report.exe makes its GIF at full size and at
# 240x320, from 6 s and from 12 s of it: peak memory (Report.exe with its
# ffmpeg), time, frames, length and shortest delay.
# Usage: bench/screen_recording.sh [BIN_DIR]   (default build/bin)
# Target: peak memory under 250 MB and flat in the length; the GIF as long as
# the recording to within a frame, no delay under 2 hundredths.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

record() { # seconds file
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=2757x1630:rate=30:duration=$1" \
    -vf "select='lt(mod(n\,7)\,2)+between(n\,100\,160)'" -fps_mode vfr \
    -c:v libvpx -b:v 2M -deadline realtime -cpu-used 8 "$2"
  # The track's default frame duration becomes padding of the same size.
  "$here/bench/drop_webm_durations.py" "$2"
}
record 6 6s.webm
record 12 12s.webm

printf '%-22s %-8s %10s %8s %7s %8s %8s %s\n' recording size "peak MB" seconds frames "GIF s" shortest "clip s"
for clip in 6s.webm 12s.webm; do
  for size in full 240x320; do
    args=(-i "$clip" -y)
    [ "$size" != full ] && args+=(-s "$size")
    /usr/bin/time -f "%M %e" -o time.txt "$bin/Report.exe" "${args[@]}" out.gif 2>/dev/null
    read -r kb secs <time.txt
    delays=$(ffprobe -v error -select_streams v -show_entries packet=duration -of csv=p=0 out.gif)
    frames=$(echo "$delays" | wc -l)
    length=$(echo "$delays" | awk '{s += $1} END {printf "%.2f", s / 100}')
    shortest=$(echo "$delays" | sort -n | head -1)
    printf '%-22s %-8s %10d %8s %7d %8s %8s %s\n' "$clip" "$size" $((kb / 1024)) "$secs" "$frames" "$length" \
      "$shortest" "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip")"
  done
done
ffprobe -v error -select_streams v -show_entries stream=width,height,r_frame_rate,avg_frame_rate -of compact 12s.webm
