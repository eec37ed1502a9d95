#!/usr/bin/env bash
# What turning colours for sRGB costs: the GIF (at 480x270) and the pictures
# a second of a 10 s 1080p pan over a grainy picture, filmed as BT.709 SDR
# (H.264), Display P3 SDR (HEVC, as iPhones tag it) and HLG BT.2020 10-bit
# (HEVC), each converter given made on the same clips; the median of three
# runs, in seconds.
# Usage: bench/colour_speed.sh BIN_DIR...   (e.g. an earlier build's bin and build/bin)
# Target: SDR no slower than before, HDR at most 1.3x before.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 BIN_DIR..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pan="testsrc2=size=960x540:rate=30:duration=10,scale=1920:1080:flags=bicubic,noise=alls=10:allf=t"
ff() { ffmpeg -v error -nostdin -y "$@"; }
ff -f lavfi -i "$pan" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  -colorspace bt709 -color_primaries bt709 -color_trc bt709 "$work/sdr.mp4"
ff -f lavfi -i "$pan" -c:v libx265 -preset veryfast -x265-params log-level=error -pix_fmt yuvj420p \
  -colorspace smpte170m -color_primaries smpte432 -color_trc bt709 -color_range pc "$work/p3.mov"
ff -f lavfi -i "$pan" -c:v libx265 -preset veryfast -x265-params log-level=error -pix_fmt yuv420p10le \
  -colorspace bt2020nc -color_primaries bt2020 -color_trc arib-std-b67 "$work/hlg.mov"

median() { sort -n | sed -n 2p; }
timed() { # seconds of one run of the converter with the arguments
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f\n", b - a}'
}
printf '%-10s %-18s %-40s %8s\n' source output converter seconds
for clip in sdr.mp4 p3.mov hlg.mov; do
  for output in gif seconds; do
    for bin in "$@"; do
      out="$work/out"
      times=$(for _ in 1 2 3; do
        rm -rf "$out"; mkdir -p "$out"
        if [ "$output" = gif ]; then
          timed "$bin/Report.exe" -y -i "$work/$clip" -s 480x270 "$out/clip.gif"
        else
          timed "$bin/Report.exe" -y -i "$work/$clip" -r 1 "$out/screenshot%d.jpg"
        fi
      done | median)
      printf '%-10s %-18s %-40s %8s\n' "${clip%.*}" "$output" "$bin" "$times"
    done
  done
done
