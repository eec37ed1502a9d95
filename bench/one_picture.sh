#!/usr/bin/env bash
# The two single pictures the program asks for most: a Live Photo's still
# (at 41.5 s) and a listed movie's preview frame, of a 60 s 1080p pan over a
# grainy picture in HEVC with a keyframe every 10 s and in H.264 with x264's
# defaults; Report.exe beside plain ffmpeg making the same picture
# ("-ss T -i input -frames:v 1"), the median of three runs, in seconds.
# Usage: bench/one_picture.sh [BIN_DIR]   (default build/bin)
# Target: the still at most 1x plain ffmpeg's, the preview frame at most 1.2x.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pan="testsrc2=size=960x540:rate=30:duration=60,scale=1920:1080:flags=bicubic,noise=alls=10:allf=t"
ffmpeg -v error -nostdin -y -f lavfi -i "$pan" -c:v libx265 -preset ultrafast \
  -x265-params log-level=error:keyint=300:min-keyint=300 -pix_fmt yuv420p "$work/hevc.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "$pan" -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/h264.mp4"

median() { sort -n | sed -n 2p; }
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}
thrice() { for _ in 1 2 3; do timed "$@"; done | median; }
printf '%-6s %-14s %10s %10s %7s\n' video picture Report.exe ffmpeg ratio
for video in hevc h264; do
  in="$work/$video.mp4"
  ours=$(thrice "$bin/Report.exe" -ss 41.5 -y -i "$in" "$work/still.jpg")
  plain=$(thrice ffmpeg -v error -nostdin -y -ss 41.5 -i "$in" -frames:v 1 -q:v 2 "$work/plain.jpg")
  printf '%-6s %-14s %10s %10s %7s\n' "$video" still "$ours" "$plain" "$(awk -v a="$ours" -v b="$plain" 'BEGIN {printf "%.2f", a / b}')"
  ours=$(thrice "$bin/Report.exe" -i "$in" -y -ss 00:00:00 -t 00:00:01 -vframes 10 -f mjpeg "$work/0.jpg")
  plain=$(thrice ffmpeg -v error -nostdin -y -i "$in" -frames:v 1 "$work/plain.jpg")
  printf '%-6s %-14s %10s %10s %7s\n' "$video" "preview frame" "$ours" "$plain" "$(awk -v a="$ours" -v b="$plain" 'BEGIN {printf "%.2f", a / b}')"
done
