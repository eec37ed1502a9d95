#!/usr/bin/env bash
# GIFs: Report.exe beside gifski (the npm package, installed for the
# comparison only; the program never needs it), in one run, on these clips:
#   natural  3 s 540x720 25 fps, a smooth zoom and pan over a photograph
#   phone    3 s 1080x1920 30 fps portrait, a pan over a photograph with
#            sensor grain
#   flat     3 s 800x600 25 fps, a drawn screen: panels, text being typed,
#            a box sliding, a pointer circling
#   screen   4 s 1280x800, a screen recording as GNOME writes it: VP8 in
#            WebM, frames only when the screen changes, no frame durations
#   iPhone 6 the real 568x320 movie of an old phone (tests/data)
#   iPhone 6s the real 1440x1080 Live Photo movie (tests/data)
#   iPhone 15 Pro the real HEVC Live Photo movie, turned, variable rate
# each at a small size (240x320, or 320x240 for a landscape clip) and at
# full size. gifski runs at Q80 and Q90, Report.exe as the program runs it.
# SSIM is against the source (all planes, yuv420p, both sides brought to the
# rate of Report.exe's GIF, frames matched by index); gifski's frames are
# dumped at that rate too. "gifski at our bytes" is gifski's
# SSIM interpolated (or, marked ~, extrapolated) linearly in bytes between
# its Q80 and Q90 points to Report.exe's byte count. Times: gifski's from its
# PNG frames plus the dump of those frames; Report.exe's from the movie;
# each the median of three runs where it takes under 2 s. For the drawn
# kinds (flat, screen), the share of pixels that come out exact.
# Goals: SSIM at least gifski's at our bytes; at least 2x faster counting the
# dump; peak memory at most 200 MB and not growing with the clip's length.
# Then the frame timing of GIFs from 24, 25, 30, 50 and 60 fps and variable
# rate clips: no frame under 2 hundredths, the GIF as long as the clip to
# within one frame.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"
. bench/peers.sh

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

# The screen recording: VP8 in WebM without frame durations.
ffmpeg -v error -nostdin -y -f lavfi -i "color=c=0xf4f4f4:s=1280x800:r=30:d=4" -vf "\
drawbox=x=0:y=0:w=1280:h=48:color=0x3d3846:t=fill,drawbox=x=80:y=120:w=700:h=520:color=white:t=fill,\
drawtext=text='Terminal - %{eif\:n*2\:d} lines':x=100:y=140:fontsize=20:fontcolor=0x202020,\
drawbox=x='300+200*sin(t*2)':y='300+120*cos(t*2)':w=14:h=20:color=black:t=fill,\
select='lt(mod(n\,7)\,2)+between(n\,40\,70)'" -fps_mode vfr -c:v libvpx -b:v 1M -deadline good "$work/screen.webm"
bench/drop_webm_durations.py "$work/screen.webm"
data=tests/data

ssim() { # gif clip rate WxH
  ffmpeg -v info -nostdin -i "$1" -i "$2" -lavfi \
    "[0:v]fps=$3,settb=1/30,setpts=N,format=yuv420p[a];[1:v]fps=$3,scale=${4/x/:}:flags=lanczos,settb=1/30,setpts=N,format=yuv420p[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p'
}
# Runs a command; prints "seconds peak-kilobytes" (the peak of the largest
# process). A job of under 2 s is run three times and its median time
# given: there the machine's noise is a large share of the time.
measure() {
  local runs=() peak=0 k t m
  for k in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    read -r t m < "$work/time"
    runs+=("$t")
    [ "$m" -gt "$peak" ] && peak=$m
    [ "$(echo "$t >= 2" | bc)" = 1 ] && break
  done
  echo "$(printf '%s\n' "${runs[@]}" | sort -n | sed -n "$(((${#runs[@]} + 1) / 2))p") $peak"
}

# The share of pixels (in %) of a GIF's frames that are exactly those of the
# frames dumped for gifski, which are also the frames Report.exe encodes.
exact() { # gif rate
  ffmpeg -v error -nostdin -y -i "$1" -vf "fps=$2,format=rgb0" -f rawvideo "$work/gif.raw"
  ffmpeg -v error -nostdin -y -framerate "$2" -i "$work/png/f%04d.png" -vf format=rgb0 -f rawvideo "$work/src.raw"
  python3 - "$work/gif.raw" "$work/src.raw" <<'EOF'
import sys
from array import array
same = total = 0
with open(sys.argv[1], 'rb') as a, open(sys.argv[2], 'rb') as b:
    while True:
        x, y = a.read(1 << 22), b.read(1 << 22)
        n = min(len(x), len(y)) // 4
        if n == 0:
            break
        z = int.from_bytes(x[:4 * n], 'little') ^ int.from_bytes(y[:4 * n], 'little')
        same += array('I', z.to_bytes(4 * n, 'little')).count(0)
        total += n
print(f"{100 * same / max(total, 1):.1f}")
EOF
}

printf '%-26s %-11s %8s %10s %8s %8s\n' clip encoder SSIM bytes seconds "peak MB"
verdicts=()
phone3peak=0
compare() { # name clip small|full
  local name=$1 clip=$2 which=$3 w h size rate
  # The upright picture's size, as the frames come out of ffmpeg.
  rm -rf "$work/png" && mkdir "$work/png"
  ffmpeg -v error -nostdin -i "$clip" -frames:v 1 "$work/png/first.png"
  IFS=x read -r w h < <(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$work/png/first.png")
  rm "$work/png/first.png"
  if [ "$which" = full ]; then size=${w}x${h}; elif [ "$w" -gt "$h" ]; then size=320x240; else size=240x320; fi
  w=${size%x*}; h=${size#*x}
  local sizeOption=()
  [ "$which" = small ] && sizeOption=(-s "$size")
  local ot om os ob
  read -r ot om < <(measure "$bin/Report.exe" -y -i "$clip" "${sizeOption[@]}" "$work/ours.gif")
  # Both GIFs get the same frames: gifski's are dumped at the rate of ours
  # (a variable-rate clip's GIF runs at its average rate), and SSIM compares
  # both at that rate.
  rate=$(ffprobe -v error -select_streams v -show_entries packet=duration -of csv=p=0 "$work/ours.gif" |
    awk '{n++; t += $1} END {printf "%.4f", n * 100 / t}')
  local dt
  read -r dt _ < <(measure ffmpeg -v error -nostdin -y -i "$clip" \
    -vf "fps=$rate,scale=$w:$h:flags=lanczos,format=rgb24" "$work/png/f%04d.png")
  os=$(ssim "$work/ours.gif" "$clip" "$rate" "$size"); ob=$(stat -c %s "$work/ours.gif")
  local label="$name $which ($size)" q gt gm gs gb
  declare -A qs qb qt qm
  for q in 80 90; do
    read -r gt gm < <(measure "$gifski" -q --fps "$rate" -Q "$q" -W "$w" -H "$h" -o "$work/gifski.gif" \
      "$work"/png/*.png)
    gs=$(ssim "$work/gifski.gif" "$clip" "$rate" "$size"); gb=$(stat -c %s "$work/gifski.gif")
    qs[$q]=$gs; qb[$q]=$gb; qt[$q]=$gt; qm[$q]=$gm
    printf '%-26s %-11s %8s %10s %8s %8d\n' "$label" "gifski Q$q" "$gs" "$gb" "$gt" $((gm / 1024))
    label=""
  done
  printf '%-26s %-11s %8s %10s %8s %8d\n' "" Report "$os" "$ob" "$ot" $((om / 1024))
  # Drawn pictures: how many pixels come out exactly as they went in.
  local exactness=""
  if [ "$name" = flat ] || [ "$name" = screen ]; then
    exactness=$(printf ', exact pixels %s%% (gifski Q90 %s%%)' "$(exact "$work/ours.gif" "$rate")" \
      "$(exact "$work/gifski.gif" "$rate")")
  fi
  # gifski's SSIM at our bytes, on the line through its two points.
  local atours mark=""
  atours=$(echo "${qs[80]} + (${qs[90]} - ${qs[80]}) * ($ob - ${qb[80]}) / (${qb[90]} - ${qb[80]})" | bc -l)
  if [ "$ob" -lt "${qb[80]}" ] || [ "$ob" -gt "${qb[90]}" ]; then mark="~"; fi
  printf '%-26s %-11s %8.6f %10s\n' "" "gifski@ours" "$atours" "$mark"
  local quality speed memory
  # Fewer bytes than either of gifski's GIFs and a higher SSIM than both is
  # met whatever the line says (two points of nearly the same bytes make a
  # line that says little).
  quality=$(echo "$os >= $atours || ($ob <= ${qb[80]} && $ob <= ${qb[90]} && $os >= ${qs[80]} && $os >= ${qs[90]})" | bc -l)
  speed=$(echo "(${qt[90]} + $dt) / $ot" | bc -l)
  memory=$((om / 1024))
  [ "$name" = phone ] && [ "$which" = full ] && phone3peak=$memory
  verdicts+=("$(printf '%-26s SSIM %s (%+.4f at our bytes%s), %.1fx faster %s, %d MB %s' "$name $which" \
    "$([ "$quality" = 1 ] && echo met || echo MISSED)" "$(echo "$os - $atours" | bc -l)" "$mark" "$speed" \
    "$([ "$(echo "$speed >= 2" | bc)" = 1 ] && echo met || echo MISSED)" "$memory" \
    "$([ "$memory" -le 200 ] && echo met || echo MISSED)")$exactness")
}
for which in small full; do
  compare natural "$work/natural.mp4" $which
  compare phone "$work/phone.mp4" $which
  compare flat "$work/flat.mp4" $which
  compare screen "$work/screen.webm" $which
  compare "iPhone 6" "$data/iphone6-movie/iphone6-with-gps.mov" $which
  compare "iPhone 6s" "$data/iphone-live-photo/train.mov" $which
  compare "iPhone 15 Pro" "$data/iphone15pro-live-photo/IMG_4394.mov" $which
done
echo
echo "goals (SSIM >= gifski's at our bytes, or above both of gifski's with fewer bytes than both; >= 2x faster counting gifski's frame dump; peak <= 200 MB):"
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
