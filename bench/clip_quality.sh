#!/usr/bin/env bash
# The Live Photo clip's look and size under x264 settings: each clip cut as
# the converter cuts it (-ss, -t, the source's size), encoded with x264's
# defaults (what the converter asks of ffmpeg today) and with the settings
# tried beside them, and by the converter itself; bytes, SSIM and PSNR against the source's own frames,
# and encoding time. Usage: bench/clip_quality.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
fixtures="$here/tests/data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
walls=/usr/share/wallpapers

sources=("$fixtures/iphone15pro-live-photo/IMG_4394.mov" "$fixtures/iphone6-movie/iphone6-with-gps.mov")
if [ -f "$walls/BytheWater/contents/images/2560x1600.jpg" ]; then
  ffmpeg -v error -nostdin -y -loop 1 -framerate 30 -i "$walls/BytheWater/contents/images/2560x1600.jpg" \
    -vf "scale=-2:2400,crop=1080:1920:x='200+t*250':y='200+t*40',noise=alls=5:allf=t,format=yuv420p" \
    -frames:v 90 -c:v libx264 -crf 14 -preset fast "$work/phone pan.mp4"
  sources+=("$work/phone pan.mp4")
fi

settings=("defaults|" "crf 20|-crf 20" "crf 18|-crf 18" "crf 18 slow|-crf 18 -preset slow" "crf 16|-crf 16" "Report.exe|")
converter="${QUORVANE_BIN:-$here/build/bin}/Report.exe"

printf '%-22s %-12s %10s %8s %8s %8s\n' clip settings bytes SSIM PSNR seconds
for src in "${sources[@]}"; do
  name=$(basename "$src")
  for s in "${settings[@]}"; do
    label=${s%%|*}
    read -r -a opts <<<"${s#*|}"
    out="$work/clip.mov"
    start=$(date +%s.%N)
    if [ "$label" = Report.exe ]; then
      "$converter" -ss 0.2 -t 1.5 -y -i "$src" "$out"
    else
      ffmpeg -v error -nostdin -y -ss 0.2 -t 1.5 -i "$src" "${opts[@]}" "$out"
    fi
    took=$(echo "$(date +%s.%N) - $start" | bc)
    bytes=$(stat -c %s "$out")
    scores=$(ffmpeg -nostdin -i "$out" -ss 0.2 -t 1.5 -i "$src" \
      -lavfi "[0:v]setpts=PTS-STARTPTS[a];[1:v]setpts=PTS-STARTPTS[b];[a][b]ssim;[0:v]setpts=PTS-STARTPTS[c];[1:v]setpts=PTS-STARTPTS[d];[c][d]psnr" \
      -f null - 2>&1 | grep -E 'SSIM|PSNR')
    ssim=$(echo "$scores" | sed -n 's/.*All:\([0-9.]*\).*/\1/p' | head -1)
    psnr=$(echo "$scores" | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | head -1)
    printf '%-22s %-12s %10s %8s %8s %8.2f\n' "${name:0:22}" "$label" "$bytes" "$ssim" "$psnr" "$took"
  done
done
