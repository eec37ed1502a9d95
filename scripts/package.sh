#!/usr/bin/env bash
# Builds the Debian package: installs what the build needs, builds into
# build-package/ for /usr, and writes quorvane_<version>_<arch>.deb there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir="${PACKAGE_BUILD_DIR:-build-package}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build_dir" -j2 --target quorvane Report.exe program_files program_icons program_docs
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$build_dir"/quorvane_*.deb
