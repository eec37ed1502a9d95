#!/usr/bin/env bash
# The pictures a user waits for, in one run, beside plain ffmpeg and gifski:
#  - one picture a second (the easy page: Report.exe -y -i CLIP -r 1 ...) of
#    pans over a grainy photograph: 1080p HEVC from x265's defaults at its
#    fast preset (a keyframe every 250 frames, open groups of pictures, four
#    B-frames) and 1080p H.264
#    from x264's defaults, each 10 s, 60 s and 300 s long (300 s: the 60 s
#    clip five times over, joined without encoding again); VP8, VP9 and AV1
#    of 60 s at 720p (a keyframe every 4 s); and a 0.5 s AVCHD-like clip
#    (1080i25 H.264 in MPEG-TS, .mts). Beside plain ffmpeg (-vf fps=1), the
#    keyframe floor (ffmpeg decoding the keyframes alone) and the reference
#    floor (the CPU time of one thread decoding the frames others refer to,
#    -skip_frame noref, shared out over the processors). "s/min" is seconds
#    per minute of video.
#  - the Live Photo still at 41.5 s and the preview frame of each 60 s clip,
#    beside plain ffmpeg making the same picture (-ss T -i CLIP -frames:v 1).
#  - the GIF of a GNOME-like screen recording (VP8 at 2756x1630 at a fixed
#    quantiser, as GNOME records, frames only when the screen changes, no
#    frame durations; a terminal of small text scrolling, a window, a
#    pointer) and of a drawn screen at 320x240, beside gifski 1.7.1 (npm,
#    installed for the comparison only) at Q80 and Q90: SSIM against the
#    source and bytes, and gifski's SSIM at our bytes on the line through
#    its two points.
#  - the peak memory of a full-size GIF of 1.5 s of 4K60 with B-frames.
# Times are medians of three runs (one run where a job takes over 20 s).
# Usage: bench/pictures_floor.sh [BIN_DIR]   (default build/bin)
#        CPUS=0,1 bench/pictures_floor.sh    every command on those processors
# Goals: the still at most 1x plain; one picture a second at most 0.6x plain
# on every clip and at most 15x the keyframe floor on HEVC; the preview frame
# at most 1.2x one plain frame; the screen recording's GIF at least gifski's
# SSIM at our bytes; the 4K60 GIF under 250 MB.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
wall=/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg
. "$here/bench/peers.sh"
on=()
processors=$(nproc)
if [ -n "${CPUS:-}" ]; then
  on=(taskset -c "$CPUS")
  processors=$("${on[@]}" nproc)
fi
# WORK=DIR keeps the clips there for another run.
if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
ff() { ffmpeg -v error -nostdin -y "$@"; }

# The clips.
pan() { # seconds width height -> raw frames on stdout
  ffmpeg -v error -nostdin -loop 1 -framerate 30 -i "$wall" -vf \
    "scale=-2:$(($3 * 5 / 3)),crop=$2:$3:x='100+t*$2/160':y='200+t*4',noise=alls=6:allf=t,format=yuv420p" \
    -frames:v $((30 * $1)) -f yuv4mpegpipe -
}
made() { [ -s "$1" ] && [ -n "${WORK:-}" ]; }
for s in 10 60; do
  made "hevc-$s.mp4" ||
    pan $s 1920 1080 | ff -i - -c:v libx265 -preset fast -x265-params log-level=error -tag:v hvc1 "hevc-$s.mp4"
  made "h264-$s.mp4" || pan $s 1920 1080 | ff -i - -c:v libx264 "h264-$s.mp4"
done
for codec in hevc h264; do
  for _ in 1 2 3 4 5; do echo "file '$codec-60.mp4'"; done >list.txt
  ff -f concat -safe 0 -i list.txt -c copy "$codec-300.mp4"
done
if ! made av1-60.mp4; then
  pan 60 1280 720 >pan720.y4m
  ff -i pan720.y4m -c:v libvpx -b:v 3M -deadline good -cpu-used 4 -g 120 vp8-60.webm
  ff -i pan720.y4m -c:v libvpx-vp9 -b:v 2M -deadline good -cpu-used 5 -row-mt 1 -g 120 vp9-60.webm
  ff -i pan720.y4m -c:v libsvtav1 -preset 10 -g 120 av1-60.mp4 2>/dev/null
  rm pan720.y4m
fi
pan 1 1920 1080 >second.y4m
ff -i second.y4m -vf "fps=50,interlace" -t 0.5 -c:v libx264 -flags +ildct+ilme \
  -f mpegts -mpegts_m2ts_mode 1 avchd.mts
rm second.y4m

median() {
  local sorted
  sorted=$(sort -n)
  echo "$sorted" | sed -n "$((($(echo "$sorted" | wc -l) + 1) / 2))p"
}
seconds() { # command... -> wall seconds of one run
  local t0 t1
  t0=$(date +%s.%N)
  "${on[@]}" "$@" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
timed() { # command... -> median seconds (one run past 20 s)
  local t runs=()
  for _ in 1 2 3; do
    rm -rf out && mkdir out
    t=$(seconds "$@")
    runs+=("$t")
    [ "$(echo "$t > 20" | bc)" = 1 ] && break
  done
  printf '%s\n' "${runs[@]}" | median
}
refsFloor() { # clip -> CPU seconds of one thread decoding what others refer to, over the processors
  "${on[@]}" /usr/bin/time -f "%U %S" -o cpu.txt ffmpeg -v error -nostdin -threads 1 -skip_frame noref \
    -i "$1" -f null -
  awk -v n="$processors" '{printf "%.2f", ($1 + $2) / n}' cpu.txt
}
length() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }
verdicts=()
goal() { # label value limit (value <= limit is met)
  verdicts+=("$(printf '%-44s %6.2f (goal <= %s) %s' "$1" "$2" "$3" \
    "$([ "$(echo "$2 <= $3" | bc -l)" = 1 ] && echo met || echo MISSED)")")
}

echo "processors: $processors${CPUS:+ (CPUS=$CPUS)}"
echo
echo "one picture a second"
printf '%-14s %8s %8s %8s %8s %8s %8s %9s\n' clip Report ffmpeg keyframes refs s/min "/ffmpeg" "/keyframes"
for clip in hevc-10.mp4 hevc-60.mp4 hevc-300.mp4 h264-10.mp4 h264-60.mp4 h264-300.mp4 \
  vp8-60.webm vp9-60.webm av1-60.mp4 avchd.mts; do
  ours=$(timed "$bin/Report.exe" -y -i "$clip" -r 1 out/screenshot%d.jpg)
  pictures=$(ls out | wc -l)
  plain=$(timed ffmpeg -v error -nostdin -y -i "$clip" -vf fps=1 out/screenshot%d.jpg)
  keys=$(timed ffmpeg -v error -nostdin -skip_frame nokey -i "$clip" -f null -)
  refs=$(refsFloor "$clip")
  perMinute=$(echo "$ours * 60 / $(length "$clip")" | bc -l)
  printf '%-14s %8.2f %8.2f %8.2f %8s %8.2f %8s %9s  (%d pictures)\n' "$clip" "$ours" "$plain" "$keys" "$refs" \
    "$perMinute" "$(ratio "$ours" "$plain")" "$(ratio "$ours" "$keys")" "$pictures"
  goal "pictures, $clip, over plain ffmpeg" "$(ratio "$ours" "$plain")" 0.6
  case $clip in hevc-*) goal "pictures, $clip, over the keyframe floor" "$(ratio "$ours" "$keys")" 15 ;; esac
done

echo
echo "one picture"
printf '%-14s %-14s %8s %8s %7s\n' clip picture Report ffmpeg ratio
for clip in hevc-60.mp4 h264-60.mp4 vp8-60.webm vp9-60.webm av1-60.mp4; do
  ours=$(timed "$bin/Report.exe" -ss 41.5 -y -i "$clip" out/still.jpg)
  plain=$(timed ffmpeg -v error -nostdin -y -ss 41.5 -i "$clip" -frames:v 1 -q:v 2 out/plain.jpg)
  printf '%-14s %-14s %8.2f %8.2f %7s\n' "$clip" still "$ours" "$plain" "$(ratio "$ours" "$plain")"
  goal "still, $clip, over plain ffmpeg" "$(ratio "$ours" "$plain")" 1
  ours=$(timed "$bin/Report.exe" -i "$clip" -y -ss 00:00:00 -t 00:00:01 -vframes 10 -f mjpeg out/0.jpg)
  plain=$(timed ffmpeg -v error -nostdin -y -i "$clip" -frames:v 1 out/plain.jpg)
  printf '%-14s %-14s %8.2f %8.2f %7s\n' "$clip" "preview frame" "$ours" "$plain" "$(ratio "$ours" "$plain")"
  goal "preview frame, $clip, over plain ffmpeg" "$(ratio "$ours" "$plain")" 1.2
done

echo
echo "GIFs at 320x240 beside gifski"
for _ in $(seq 0 399); do echo "$RANDOM make build test commit push pull merge branch file folder video photo live"; done |
  awk '{printf "%04d  %s\n", NR, $0}' >lines.txt
ff -f lavfi -i "color=c=0x241f31:s=2756x1630:r=30:d=6" -vf "\
drawbox=x=0:y=0:w=2756:h=64:color=black:t=fill,drawtext=text='Activities':x=30:y=18:fontsize=28:fontcolor=white,\
drawbox=x=200:y=160:w=1500:h=1300:color=0x1e1e1e:t=fill,\
drawtext=textfile=lines.txt:x=220:y='230-trunc(t*4)*34':fontsize=26:fontcolor=0xd0d0d0:line_spacing=8,\
drawbox=x=200:y=160:w=1500:h=56:color=0x303030:t=fill,drawtext=text='Terminal':x=860:y=172:fontsize=28:fontcolor=0xdddddd,\
drawbox=x=1800:y=300:w=800:h=900:color=0xfafafa:t=fill,drawtext=text='Files':x=1830:y=320:fontsize=30:fontcolor=0x202020,\
drawbox=x='1900+300*sin(t*1.5)':y='700+200*cos(t*1.5)':w=24:h=36:color=white:t=fill,\
select='lt(mod(n\,5)\,2)+between(n\,60\,100)'" -fps_mode vfr -c:v libvpx -qmin 13 -qmax 13 -crf 13 -b:v 20M \
  -deadline realtime -cpu-used 8 gnome.webm
ff -f lavfi -i "color=c=0xf4f4f4:s=1280x800:r=30:d=4" -vf "\
drawbox=x=0:y=0:w=1280:h=48:color=0x3d3846:t=fill,drawbox=x=80:y=120:w=700:h=520:color=white:t=fill,\
drawtext=text='Terminal - %{eif\:n*2\:d} lines':x=100:y=140:fontsize=20:fontcolor=0x202020,\
drawbox=x='300+200*sin(t*2)':y='300+120*cos(t*2)':w=14:h=20:color=black:t=fill,\
select='lt(mod(n\,7)\,2)+between(n\,40\,70)'" -fps_mode vfr -c:v libvpx -b:v 1M -deadline good drawn.webm
for clip in gnome.webm drawn.webm; do "$here/bench/drop_webm_durations.py" "$clip"; done
ssim() { # gif clip rate
  ffmpeg -v info -nostdin -i "$1" -i "$2" -lavfi \
    "[0:v]fps=$3,settb=1/30,setpts=N,format=yuv420p[a];[1:v]fps=$3,scale=320:240:flags=lanczos,settb=1/30,setpts=N,format=yuv420p[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p'
}
printf '%-12s %-10s %9s %9s\n' recording encoder SSIM bytes
for clip in gnome.webm drawn.webm; do
  "${on[@]}" "$bin/Report.exe" -y -i "$clip" -s 320x240 ours.gif >/dev/null 2>&1
  rate=$(ffprobe -v error -select_streams v -show_entries packet=duration -of csv=p=0 ours.gif |
    awk '{n++; t += $1} END {printf "%.4f", n * 100 / t}')
  os=$(ssim ours.gif "$clip" "$rate")
  ob=$(stat -c %s ours.gif)
  rm -rf png && mkdir png
  ff -i "$clip" -vf "fps=$rate,scale=320:240:flags=lanczos,format=rgb24" png/f%04d.png
  declare -A gs gb
  for q in 80 90; do
    "${on[@]}" "$gifski" -q --fps "$rate" -Q $q -W 320 -H 240 -o gifski.gif png/*.png
    gs[$q]=$(ssim gifski.gif "$clip" "$rate")
    gb[$q]=$(stat -c %s gifski.gif)
    printf '%-12s %-10s %9s %9s\n' "$clip" "gifski Q$q" "${gs[$q]}" "${gb[$q]}"
  done
  atOurs=$(echo "${gs[80]} + (${gs[90]} - ${gs[80]}) * ($ob - ${gb[80]}) / (${gb[90]} - ${gb[80]})" | bc -l)
  printf '%-12s %-10s %9s %9s   gifski at our bytes %.6f\n' "$clip" Report "$os" "$ob" "$atOurs"
  goal "GIF of $clip, (gifski's SSIM at our bytes - ours) x 1000" "$(echo "($atOurs - $os) * 1000" | bc -l)" 0
done

echo
ff -f lavfi -i "testsrc2=size=3840x2160:rate=60:duration=1.5" -vf "noise=alls=8:allf=t" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p 4k60.mp4
"${on[@]}" /usr/bin/time -f "%M %e" -o peak.txt "$bin/Report.exe" -y -i 4k60.mp4 out.gif >/dev/null 2>&1
read -r kb secs <peak.txt
printf 'GIF of 1.5 s of 4K60 with B-frames at full size: peak %d MB, %s s\n' $((kb / 1024)) "$secs"
goal "4K60 GIF, peak MB (under 250)" $((kb / 1024)) 249

echo
echo "goals:"
printf '  %s\n' "${verdicts[@]}"
