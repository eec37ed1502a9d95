#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd "${BUILD_DIR:-build}"
# The test programs run two at a time, one on each core.
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 600 -j2 "$@"
