#!/usr/bin/env bash
# Report.exe on the kinds of file that once went wrong, made here with ffmpeg,
# each with the pictures module and with ffmpeg alone: the GIF's frames,
# length and shortest frame delay, the pictures a second made, and the exit
# codes. Usage: bench/input_kinds.sh [BIN_DIR]   (default build/bin)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir alone && cp "$bin/Report.exe" alone/
q=(-v error -nostdin -y)
src() { ffmpeg "${q[@]}" -f lavfi -i "testsrc2=size=160x120:rate=${2:-30}:duration=$1" "${@:3}"; }

src 1.2 30 -c:v libx264 -bf 0 plain.mp4
ffmpeg "${q[@]}" -i plain.mp4 -c copy -metadata:s:v:0 rotate=180 "turned 180.mov"
ffmpeg "${q[@]}" -i plain.mp4 -c copy -metadata:s:v:0 rotate=90 "turned 90.mov"
src 2 30 -c:v libx265 -x265-params log-level=error -tag:v hvc1 moving.mp4
ffmpeg "${q[@]}" -f lavfi -i color=red:size=320x240:rate=30 -frames:v 1 -c:v libx265 -x265-params log-level=error -tag:v hvc1 cover.mp4
ffmpeg "${q[@]}" -i cover.mp4 -i moving.mp4 -map 0:v -map 1:v -c copy "motion photo.mp4"
src 6 60 -vf "select='lt(mod(n\,7)\,2)+between(n\,100\,160)'" -fps_mode passthrough -c:v libvpx -b:v 500k "variable rate.webm"
src 0.34 30 -c:v libx264 -bf 0 -pix_fmt yuv420p a.h264
src 0.66 30 -c:v libx264 -bf 0 -pix_fmt yuv420p10le b.h264
cat a.h264 b.h264 >ab.h264
ffmpeg "${q[@]}" -r 30 -i ab.h264 -c copy -metadata:s:v:0 rotate=90 "8 then 10 bits.mov"
src 0.1 30 -c:v libx265 -x265-params log-level=error:bframes=0 -pix_fmt yuv420p a.hevc
src 1 30 -c:v libx265 -x265-params log-level=error:bframes=0 -pix_fmt gray b.hevc
cat a.hevc b.hevc >ab.hevc
ffmpeg "${q[@]}" -r 30 -i ab.hevc -c copy -metadata:s:v:0 rotate=90 "colour then grey.mov"
src 2 30 -vf "setpts=PTS+gte(N\,30)*47700/TB" -fps_mode passthrough -c:v libx264 -bf 0 "47,700 s jump.ts"
src 3 30 -vf "setpts=PTS+gte(N\,45)*20000/TB" -fps_mode passthrough -c:v libx264 -bf 0 "20,000 s gap.mkv"
src 2 30 -c:v libx264 -bf 0 timescale.mp4
python3 - <<'PY'
import struct
d = bytearray(open('timescale.mp4', 'rb').read())
struct.pack_into('>I', d, d.find(b'mdhd') + 16, 1)
open('time scale 1.mp4', 'wb').write(d)
PY

printf '| input | path | exit | GIF frames | GIF s | shortest delay | pictures | exit |\n|---|---|---|---|---|---|---|---|\n'
for f in "turned 180.mov" "turned 90.mov" "motion photo.mp4" "variable rate.webm" "8 then 10 bits.mov" \
  "colour then grey.mov" "47,700 s jump.ts" "20,000 s gap.mkv" "time scale 1.mp4"; do
  for path in module "ffmpeg alone"; do
    exe="$bin/Report.exe"
    [ "$path" = module ] || exe=alone/Report.exe
    rm -rf out && mkdir out
    gif_code=0
    timeout 120 "$exe" -y -i "$f" out/clip.gif 2>/dev/null || gif_code=$?
    frames=- seconds=- shortest=-
    if [ -f out/clip.gif ]; then
      delays=$(ffprobe -v error -select_streams v -show_entries packet=duration -of csv=p=0 out/clip.gif)
      frames=$(echo "$delays" | wc -l)
      seconds=$(echo "$delays" | awk '{s+=$1} END{printf "%.2f", s/100}')
      shortest=$(echo "$delays" | sort -n | head -1)
    fi
    shots_code=0
    timeout 120 "$exe" -y -i "$f" -r 1 out/screenshot%d.jpg 2>/dev/null || shots_code=$?
    shots=$(ls out | grep -c '^screenshot' || true)
    printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$f" "$path" "$gif_code" "$frames" "$seconds" "$shortest" "$shots" "$shots_code"
  done
done
