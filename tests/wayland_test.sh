#!/usr/bin/env bash
# The program in a Wayland session, under a headless weston on a socket of
# its own: the program itself, as a user starts it, must open its window
# natively (QT_QPA_PLATFORM=wayland, no X display at all) with its title and
# the app id of its desktop entry, as the Wayland protocol carries them; then
# tst_wayland shows the About window and a message box there.
#   tests/wayland_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=quorvane-test QT_QPA_PLATFORM=wayland
unset DISPLAY
weston --backend=headless-backend.so --socket=$WAYLAND_DISPLAY --idle-time=0 \
  >"$runtime/weston.log" 2>&1 &
weston_pid=$!
until [ -S "$runtime/$WAYLAND_DISPLAY" ]; do
  kill -0 "$weston_pid" 2>/dev/null || { cat "$runtime/weston.log"; echo "weston did not start"; exit 1; }
  sleep 0.05
done

# The program, its Wayland requests logged.
mkdir "$runtime/appdata"
APPDATA=$runtime/appdata WAYLAND_DEBUG=client "$build/bin/quorvane" 2>"$runtime/protocol.log" &
program_pid=$!
until grep -q 'xdg_toplevel@[0-9]*\.set_app_id' "$runtime/protocol.log" &&
  grep -q 'xdg_toplevel@[0-9]*\.set_title' "$runtime/protocol.log"; do
  kill -0 "$program_pid" 2>/dev/null || { tail -20 "$runtime/protocol.log"; echo "the program ended"; exit 1; }
  sleep 0.05
done
title=$(grep -o 'set_title("[^"]*")' "$runtime/protocol.log" | head -1)
app_id=$(grep -o 'set_app_id("[^"]*")' "$runtime/protocol.log" | head -1)
entry=$(basename "$source"/data/*.desktop .desktop)
[ "$title" = 'set_title("Quorvane")' ] || { echo "title: $title"; exit 1; }
[ "$app_id" = "set_app_id(\"$entry\")" ] || { echo "app id: $app_id, desktop entry: $entry"; exit 1; }
echo "the program's window: $title, $app_id"

"$build/tests/tst_wayland"
