#!/usr/bin/env bash
# GIFs: Report.exe beside gifski (the npm package, installed for the
# comparison only; the program never needs it), on three clips the benchmark
# makes itself, in one run:
#   natural  3 s 540x720 25 fps, a zoom and pan over a photograph
#   phone    3 s 1080x1920 30 fps portrait, a pan over a photograph with
#            sensor grain; GIF'd at the program's default custom size (240x320)
#            and at full size
#   flat     3 s 800x600 25 fps, a screen recording: panels, text being typed,
#            a box sliding, a pointer circling
# For each: SSIM against the source (all planes, yuv420p; both GIFs are first
# brought back to the source's rate, then frames are matched by index), bytes,
# encoding time and peak memory. gifski is timed from the PNG frames it reads
# (dumping them is left out); Report.exe from the movie, decoding included.
# Goals: SSIM at least gifski's at no more bytes; at least 2x faster; peak
# memory at most 200 MB and not growing with the clip's length.
# Then the frame timing of GIFs from 24, 25, 30, 50 and 60 fps and variable
# rate clips: no frame under 2 hundredths, the GIF as long as the clip to
# within one frame.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
need=()
[ -f /usr/share/wallpapers/Path/contents/images/2560x1600.jpg ] || need+=(plasma-workspace-wallpapers)
[ -x /usr/bin/time ] || need+=(time)
command -v npm >/dev/null || need+=(npm)
command -v bc >/dev/null || need+=(bc)
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
tools="${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-bench"
gifski="$tools/node_modules/gifski/bin/debian/gifski"
if [ ! -x "$gifski" ]; then
  mkdir -p "$tools"
  npm install --silent --prefix "$tools" gifski@1.7.1 >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
walls=/usr/share/wallpapers

ffmpeg -v error -nostdin -y -loop 1 -framerate 25 -i "$walls/Path/contents/images/2560x1600.jpg" \
  -vf "scale=2160:2880:force_original_aspect_ratio=increase,crop=2160:2880,zoompan=z='1+0.004*on':d=1:x='iw/2-(iw/zoom/2)+on*2':y='ih/2-(ih/zoom/2)':s=540x720:fps=25" \
  -frames:v 75 -pix_fmt yuv420p -c:v libx264 -crf 12 "$work/natural.mp4"
phone() { # seconds, file
  ffmpeg -v error -nostdin -y -loop 1 -framerate 30 -i "$walls/BytheWater/contents/images/2560x1600.jpg" \
    -vf "scale=-2:2400,crop=1080:1920:x='200+t*250/$1*3':y='200+t*40/$1*3',noise=alls=5:allf=t,format=yuv420p" \
    -frames:v $((30 * $1)) -c:v libx264 -crf 18 -preset fast "$2"
}
phone 3 "$work/phone.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "color=c=0xf4f4f4:s=800x600:r=25:d=3" -vf "\
drawbox=x=0:y=0:w=800:h=40:color=0x2b579a:t=fill,drawbox=x=0:y=40:w=180:h=560:color=0xe6e6e6:t=fill,\
drawbox=x=220:y=80:w=540:h=300:color=white:t=fill,drawbox=x=220:y=80:w=540:h=300:color=0xb0b0b0:t=2,\
drawtext=text='Quarterly report - draft':x=240:y=100:fontsize=22:fontcolor=0x202020,\
drawtext=text='Typed so far\: %{eif\:n*3\:d} characters':x=240:y=150:fontsize=18:fontcolor=0x404040,\
drawtext=text='Inbox  Sent  Drafts  Archive':x=10:y=60:fontsize=16:fontcolor=0x303030,\
drawbox=x='220+mod(t*175\,500)':y=420:w=120:h=60:color=0xe81123:t=fill,\
drawbox=x='400+60*sin(t*3)':y='250+40*cos(t*3)':w=12:h=18:color=black:t=fill" \
  -pix_fmt yuv420p -c:v libx264 -crf 16 "$work/flat.mp4"

ssim() { # gif clip rate [WxH]
  local scale=""
  [ -n "${4:-}" ] && scale="scale=${4/x/:}:flags=lanczos,"
  ffmpeg -v info -nostdin -i "$1" -i "$2" -lavfi \
    "[0:v]fps=$3,settb=1/30,setpts=N,format=yuv420p[a];[1:v]${scale}settb=1/30,setpts=N,format=yuv420p[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p'
}
# Runs a command; prints "seconds peak-kilobytes" (the peak of the largest process).
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

printf '%-18s %-8s %8s %12s %8s %8s\n' clip encoder SSIM bytes seconds "peak MB"
verdicts=()
phone3peak=0
compare() { # name clip rate [WxH]
  local name=$1 clip=$2 rate=$3 size=${4:-} scale="" w h
  [ -n "$size" ] && scale="scale=${size/x/:}:flags=lanczos,"
  if [ -n "$size" ]; then w=${size%x*}; h=${size#*x}; else
    IFS=, read -r w h < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$clip")
  fi
  rm -rf "$work/png" && mkdir "$work/png"
  ffmpeg -v error -nostdin -i "$clip" -vf "${scale}format=rgb24" "$work/png/f%04d.png"
  local gt gm ot om
  read -r gt gm < <(measure "$gifski" -q --fps "$rate" -Q 90 -W "$w" -H "$h" -o "$work/gifski.gif" "$work"/png/*.png)
  local sizeOption=()
  [ -n "$size" ] && sizeOption=(-s "$size")
  read -r ot om < <(measure "$bin/Report.exe" -y -i "$clip" "${sizeOption[@]}" "$work/ours.gif")
  local gs os gb ob
  gs=$(ssim "$work/gifski.gif" "$clip" "$rate" "$size"); gb=$(stat -c %s "$work/gifski.gif")
  os=$(ssim "$work/ours.gif" "$clip" "$rate" "$size"); ob=$(stat -c %s "$work/ours.gif")
  printf '%-18s %-8s %8s %12s %8s %8d\n' "$name" gifski "$gs" "$gb" "$gt" $((gm / 1024))
  printf '%-18s %-8s %8s %12s %8s %8d\n' "" Report "$os" "$ob" "$ot" $((om / 1024))
  local quality speed memory
  quality=$(echo "$os >= $gs && $ob <= $gb" | bc)
  speed=$(echo "$gt / $ot" | bc -l)
  memory=$((om / 1024))
  [ "$name" = "phone full size" ] && phone3peak=$memory
  verdicts+=("$(printf '%-18s quality %s, %.1fx faster %s, %d MB %s' "$name" \
    "$([ "$quality" = 1 ] && echo met || echo MISSED)" "$speed" \
    "$([ "$(echo "$speed >= 2" | bc)" = 1 ] && echo met || echo MISSED)" "$memory" \
    "$([ "$memory" -le 200 ] && echo met || echo MISSED)")")
}
compare natural "$work/natural.mp4" 25
compare "phone 240x320" "$work/phone.mp4" 30 240x320
compare "phone full size" "$work/phone.mp4" 30
compare flat "$work/flat.mp4" 25
echo
echo "goals (SSIM >= gifski's at no more bytes; >= 2x faster; peak <= 200 MB):"
printf '  %s\n' "${verdicts[@]}"

phone 9 "$work/phone9.mp4"
read -r _ long < <(measure "$bin/Report.exe" -y -i "$work/phone9.mp4" "$work/long.gif")
printf 'peak memory, full-size phone GIF: 3 s %d MB, 9 s %d MB (goal: no growth)\n' "$phone3peak" $((long / 1024))

echo
echo "frame timing (goal: no frame under 2 hundredths; GIF as long as the clip, to within one frame)"
printf '%-16s %7s %8s %10s %10s %s\n' clip frames "min cs" "GIF s" "clip s" verdict
for rate in 24 25 30 50 60 vfr; do
  vf=(); r=$rate
  if [ "$rate" = vfr ]; then r=60; vf=(-vf "select='lt(n,60)+not(mod(n,3))'" -fps_mode vfr); fi
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=320x240:rate=$r:duration=3" "${vf[@]}" \
    -pix_fmt yuv420p -c:v libx264 -preset ultrafast "$work/t.mp4"
  "$bin/Report.exe" -y -i "$work/t.mp4" "$work/t.gif"
  delays=$(ffprobe -v error -select_streams v -show_entries packet=duration -of csv=p=0 "$work/t.gif")
  frames=$(echo "$delays" | wc -l)
  min=$(echo "$delays" | sort -n | head -1)
  total=$(echo "$delays" | paste -sd+ | bc)
  gif=$(echo "scale=2; $total / 100" | bc)
  clip=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/t.mp4")
  ok=$(echo "$min >= 2 && ($gif - $clip) <= 1/$r + 0.005 && ($clip - $gif) <= 1/$r + 0.005" | bc -l)
  printf '%-16s %7s %8s %10s %10.3f %s\n' "$rate fps" "$frames" "$min" "$gif" "$clip" "$([ "$ok" = 1 ] && echo met || echo MISSED)"
done
