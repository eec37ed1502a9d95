#!/usr/bin/env bash
# Takes the README's pictures of the real windows under a virtual display: the
# tour in English, and the main window once more in German.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
tour="${BUILD_DIR:-build}/bin/quorvane-tour"
LANG=C LC_ALL=C xvfb-run -a -s "-screen 0 1280x1024x24" "$tour" docs
german=$(mktemp -d)
trap 'rm -rf "$german"' EXIT
LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 xvfb-run -a -s "-screen 0 1280x1024x24" "$tour" "$german"
for picture in main-window main-window-least main-window-large; do
  cp "$german/$picture.png" "docs/$picture-de.png"
done
