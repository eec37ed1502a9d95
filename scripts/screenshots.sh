#!/usr/bin/env bash
# Takes the README's pictures of the real windows under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
xvfb-run -a -s "-screen 0 1280x1024x24" "${BUILD_DIR:-build}/bin/quorvane-tour" docs
