#!/usr/bin/env bash
# Runs every benchmark (several minutes). Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh >/dev/null
b="${BUILD_DIR:-build}/bench"
export QT_QPA_PLATFORM=offscreen
for _ in 1 2 3; do "$b/bench_startup" 2>/dev/null; done
QT_QPA_PLATFORM= bench/startup_compare.sh
"$b/bench_runner" 2>/dev/null
"$b/bench_pages" 2>/dev/null
bench/gif_quality.sh
bench/screen_recording.sh
bench/screenshots_codecs.sh
bench/pictures_floor.sh
