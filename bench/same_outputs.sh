#!/usr/bin/env bash
# Runs two builds of Report.exe on the same inputs and commands and compares
# what they write, byte for byte: for changes that must not change a single
# output (a new layout of the code, a faster path). Each converter runs from
# a copy of its folder, once with its pictures module and once without it
# (the ffmpeg path).
#
#   bench/same_outputs.sh OLD_BIN_DIR NEW_BIN_DIR
#
# Prints one line per command and input, and exits 1 when any differ. Two
# things may differ from run to run of one converter, and do not count: the
# content identifier of a Live Photo pair (new at each run), and outputs
# that the old converter itself writes differently when run again (then the
# line says "unsteady").
set -euo pipefail
old="$1"
new="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
mkdir -p "$work/in"
# Moving pictures with a keyframe each second, and with one every 4 s.
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=5" -c:v libx264 -g 25 -pix_fmt yuv420p "$work/in/each-second.mp4"
ff -f lavfi -i "testsrc2=size=320x240:rate=30:duration=9" -c:v libx264 -g 120 -keyint_min 120 -pix_fmt yuv420p "$work/in/long-gop.mov"
# Turned a quarter, HEVC, MPEG-TS, VP9, and 60 fps (halved for a GIF).
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=3" -c:v libx264 -pix_fmt yuv420p -metadata:s:v:0 rotate=90 "$work/in/turned.mov"
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=3" -c:v libx265 -x265-params log-level=none -pix_fmt yuv420p "$work/in/hevc.mp4"
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=3" -c:v libx264 -pix_fmt yuv420p -f mpegts "$work/in/stream.ts"
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=3" -c:v libvpx-vp9 -b:v 200k "$work/in/screen.webm"
ff -f lavfi -i "testsrc2=size=320x240:rate=60:duration=2" -c:v libx264 -pix_fmt yuv420p "$work/in/sixty.mp4"
printf "file '%s'\nfile '%s'\n" "$work/in/each-second.mp4" "$work/in/each-second.mp4" > "$work/in/list.txt"

# The commands, with IN for the input and OUT for the output folder.
commands=(
  "-y -i IN OUT/clip.gif"
  "-y -i IN -s 160x120 OUT/clip.gif"
  "-y -i IN -r 1 OUT/shot%d.jpg"
  "-y -i IN -ss 00:00:00 -t 00:00:01 -vframes 10 -f mjpeg OUT/preview.jpg"
  "-y -ss 1 -t 2 -i IN -s 160x120 OUT/ouput.mov"
  # A Live Photo pair: the clip, then its still at a moment of the clip.
  "-y -ss 0,5 -t 2 -i IN OUT/ouput.mov ; -ss 1,5 -y -i OUT/ouput.mov OUT/ouput.jpg"
)
status=0
run() { # converter-folder input command out-folder; commands joined by " ; " run in turn
  local bin="$1" input="$2" command="$3" out="$4"
  mkdir -p "$out"
  local words="${command//IN/$input}"
  words="${words//OUT/$out}"
  local step
  while [ -n "$words" ]; do
    step="${words%% ; *}"
    [ "$step" = "$words" ] && words="" || words="${words#* ; }"
    # shellcheck disable=SC2086
    "$bin/Report.exe" $step >/dev/null 2>&1 || echo "exit $?" >> "$out/exit-code"
  done
  # A Live Photo's identifier is new at each run.
  find "$out" \( -name '*.mov' -o -name '*.jpg' \) -exec perl -0777 -pi -e \
    's/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}/"X" x 36/ge' {} +
}
compare() { # what-for case-folder old-converter command input
  local what="$1" dir="$2"
  if diff -r "$dir/old" "$dir/new" >/dev/null; then
    echo "same      $what"
  else
    rm -rf "$dir/again"
    run "$3" "$5" "$4" "$dir/again"
    if diff -r "$dir/again" "$dir/new" >/dev/null; then
      echo "same      $what"
    elif ! diff -r "$dir/again" "$dir/old" >/dev/null; then
      echo "unsteady  $what (the old converter too writes it differently each run)"
    else
      echo "DIFFERENT $what"
      status=1
    fi
  fi
}
for module in with without; do
  for side in old new; do
    src="$old"; [ "$side" = new ] && src="$new"
    mkdir -p "$work/$side-$module"
    cp "$src/Report.exe" "$work/$side-$module/"
    [ "$module" = with ] && cp "$src/libquorvane_pictures.so" "$work/$side-$module/"
  done
  for input in "$work"/in/*.mp4 "$work"/in/*.mov "$work"/in/*.ts "$work"/in/*.webm; do
    for k in "${!commands[@]}"; do
      for side in old new; do
        run "$work/$side-$module" "$input" "${commands[$k]}" "$work/out/$module/$(basename "$input")/$k/$side"
      done
      compare "$module module  $(basename "$input")  ${commands[$k]}" \
        "$work/out/$module/$(basename "$input")/$k" "$work/old-$module" "${commands[$k]}" "$input"
    done
  done
  join="-y -f concat -i IN -s 320x240 OUT/output.mov"
  for side in old new; do
    run "$work/$side-$module" "$work/in/list.txt" "$join" "$work/out/$module/concat/$side"
  done
  compare "$module module  concat list  $join" "$work/out/$module/concat" "$work/old-$module" "$join" \
    "$work/in/list.txt"
done
exit $status
