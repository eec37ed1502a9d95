#!/usr/bin/env bash
# The easy page's pictures (one a second, Report.exe -y -i CLIP -r 1 ...)
# from one 20 s 1280x720 clip, a grainy pan over a photograph, in each codec
# with a keyframe every 4 s (ProRes: every frame): Report.exe with its
# pictures module, Report.exe with ffmpeg alone, plain ffmpeg (-vf fps=1), and
# the floor: the CPU time of decoding, on one thread, the frames that others
# refer to (-skip_frame noref), shared out over both cores; where every frame
# is a keyframe, only the pictures' own frames. Median of 3 each.
# Usage: bench/screenshots_codecs.sh [BIN_DIR]   (default build/bin)
# Target: Report.exe at most 0.6x plain ffmpeg on every codec.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
wall=/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg
if [ ! -f "$wall" ] || [ ! -x /usr/bin/time ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    plasma-workspace-wallpapers time >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir alone && cp "$bin/Report.exe" alone/
q=(-v error -nostdin -y)
ffmpeg "${q[@]}" -loop 1 -framerate 30 -i "$wall" \
  -vf "scale=-2:1600,crop=1280:720:x='100+t*40':y='200+t*8',noise=alls=6:allf=t,format=yuv420p" \
  -frames:v 600 -c:v libx264 -crf 16 -preset fast source.mp4
ffmpeg "${q[@]}" -i source.mp4 -c:v libx264 -preset medium -g 120 h264.mp4
ffmpeg "${q[@]}" -i source.mp4 -c:v libx265 -x265-params log-level=error:keyint=120 -tag:v hvc1 hevc.mp4
ffmpeg "${q[@]}" -i source.mp4 -c:v libvpx -b:v 3M -deadline good -cpu-used 4 -g 120 vp8.webm
ffmpeg "${q[@]}" -i source.mp4 -c:v libvpx-vp9 -b:v 2M -deadline good -cpu-used 5 -row-mt 1 -g 120 vp9.webm
ffmpeg "${q[@]}" -i source.mp4 -c:v libsvtav1 -preset 10 -g 120 av1.mp4
ffmpeg "${q[@]}" -i source.mp4 -c:v mpeg4 -q:v 3 -bf 2 -g 120 mpeg4.mp4
ffmpeg "${q[@]}" -i source.mp4 -c:v prores_ks -profile:v 2 prores.mov

median3() { sort -n | sed -n 2p; }
timed() { # command... -> seconds
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
run3() { for _ in 1 2 3; do rm -rf out && mkdir out && timed "$@"; done | median3; }
floor() { # clip pictures -> CPU seconds / 2
  /usr/bin/time -f "%U %S" -o cpu.txt ffmpeg -v error -nostdin -threads 1 -skip_frame noref -i "$1" -f null -
  # Where every frame is a keyframe, the pictures' own frames are all they need.
  local share=1 packets keys
  packets=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "$1" | wc -l)
  keys=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "$1" | grep -c K)
  [ "$packets" = "$keys" ] && share=$(echo "$2 / $packets" | bc -l)
  awk -v share="$share" '{printf "%.2f", ($1 + $2) * share / 2}' cpu.txt
}

printf '%-13s %9s %9s %9s %9s %9s %s\n' clip module alone ffmpeg floor pictures "module / ffmpeg"
for clip in h264.mp4 hevc.mp4 vp8.webm vp9.webm av1.mp4 mpeg4.mp4 prores.mov; do
  module=$(run3 "$bin/Report.exe" -y -i "$clip" -r 1 out/screenshot%d.jpg)
  pictures=$(ls out | wc -l)
  alone=$(run3 alone/Report.exe -y -i "$clip" -r 1 out/screenshot%d.jpg)
  plain=$(run3 ffmpeg -v error -nostdin -y -i "$clip" -vf fps=1 out/screenshot%d.jpg)
  printf '%-13s %9.2f %9.2f %9.2f %9s %9d %.2fx\n' "$clip" "$module" "$alone" "$plain" "$(floor "$clip" "$pictures")" \
    "$pictures" "$(echo "$module / $plain" | bc -l)"
done
