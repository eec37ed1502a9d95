#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd "${BUILD_DIR:-build}"
# The test programs run three at a time: many of them spend much of their
# time waiting (a converter's first look comes after 500 ms, a player plays
# in real time), and two cores serve three.
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 600 -j3 "$@"
