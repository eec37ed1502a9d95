#!/usr/bin/env bash
# GIF quality: a 3-second 540x720 clip of natural-looking video (a slow zoom
# over a photograph), converted by Report.exe and by plain ffmpeg with its
# default palette. Prints SSIM against the source frames (all planes, in
# yuv420p), file size and encoding time for both.
# Targets: SSIM >= 0.95, at most 8 times the default's encoding time.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"
photo=/usr/share/wallpapers/Autumn/contents/images/2560x1440.jpg
if [ ! -f "$photo" ]; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends plasma-workspace-wallpapers >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -nostdin -y -loop 1 -i "$photo" \
  -vf "scale=1620:2160:force_original_aspect_ratio=increase,crop=1620:2160,zoompan=z='min(zoom+0.002,1.5)':d=1:x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':s=540x720:fps=25" \
  -frames:v 75 -pix_fmt yuv420p -c:v libx264 -crf 12 "$work/clip.mp4"

ssim() {
  ffmpeg -v info -nostdin -i "$1" -i "$work/clip.mp4" \
    -lavfi "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]ssim" -f null - 2>&1 |
    sed -n 's/.*All:\([0-9.]*\).*/\1/p'
}
best_time() { # the fastest of three runs, in seconds
  local best=999
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N); "$@"; e=$(date +%s.%N)
    best=$(echo "t = $e - $s; if (t < $best) t else $best" | bc -l)
  done
  printf '%.3f' "$best"
}

t_default=$(best_time ffmpeg -v error -nostdin -y -i "$work/clip.mp4" "$work/default.gif")
t_ours=$(best_time "$bin/Report.exe" -y -i "$work/clip.mp4" "$work/ours.gif")
printf '%-22s %8s %12s %9s\n' "" SSIM bytes seconds
printf '%-22s %8s %12s %9s\n' "ffmpeg default palette" "$(ssim "$work/default.gif")" "$(stat -c %s "$work/default.gif")" "$t_default"
printf '%-22s %8s %12s %9s\n' "Report.exe" "$(ssim "$work/ours.gif")" "$(stat -c %s "$work/ours.gif")" "$t_ours"
printf 'time ratio: %.2f (target: at most 8)\n' "$(echo "$t_ours / $t_default" | bc -l)"
