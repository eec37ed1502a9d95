#!/usr/bin/env bash
# Installs into a temporary prefix and starts the installed program: it must
# find its converter and its INI files there. Also validates the desktop entry
# and the AppStream data as installed.
#   install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
root="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$root"' EXIT
pid=
prefix="$root/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null

app=example.quorvane.Quorvane
for f in lib/quorvane/quorvane lib/quorvane/Report.exe lib/quorvane/Data.ini lib/quorvane/Version.ini \
         share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
         share/icons/hicolor/scalable/apps/$app.svg share/icons/hicolor/48x48/apps/$app.png \
         share/icons/hicolor/256x256/apps/$app.png lib/quorvane/libquorvane_media.so \
         lib/quorvane/libquorvane_pictures.so; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ "$(readlink "$prefix/bin/quorvane")" = ../lib/quorvane/quorvane ] || { echo "bin/quorvane is no link to the program"; exit 1; }
desktop-file-validate "$prefix/share/applications/$app.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml" >/dev/null

# The installed converter runs ffmpeg.
"$prefix/lib/quorvane/Report.exe" -y -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 "$root/probe.gif"
[ -s "$root/probe.gif" ] || { echo "the installed converter made nothing"; exit 1; }

# The installed program, started by its link as "Open with" starts it with
# two videos, reads its INI files (an unknown product would stop it before
# the window), makes its folders and adds both videos to its list: each row
# has its preview frame in the program's own working folder.
"$prefix/lib/quorvane/Report.exe" -y -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 "$root/a clip.mp4"
cp "$root/a clip.mp4" "$root/Tom's other.mov"
export APPDATA="$root/appdata"
mkdir -p "$APPDATA"
(cd "$root" && QT_QPA_PLATFORM=offscreen exec "$prefix/bin/quorvane" "a clip.mp4" "$root/Tom's other.mov") &
pid=$!
for _ in $(seq 1 1200); do
  frames=("$APPDATA"/temp/run-*/0.jpg "$APPDATA"/temp/run-*/1.jpg)
  if [ -d "$APPDATA/Quorvane" ] && [ -s "${frames[0]}" ] && [ -s "${frames[1]}" ]; then
    echo "install test: the installed program started, found its files and listed both videos"
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || { echo "the installed program ended early"; exit 1; }
  sleep 0.1
done
echo "the installed program did not list the videos it was given"
exit 1
