#!/usr/bin/env bash
# Sets up the machine, builds, and starts Quorvane.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec "${BUILD_DIR:-build}/bin/quorvane" "$@"
