#!/usr/bin/env bash
# Builds the Debian package of what the build installs and asks lintian about
# it: no error may stand (warnings are shown).
#   package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb="$(ls "$out"/quorvane_*.deb)"
# The manual page, the copyright and the changelog are where Debian keeps them.
# (The listing is read whole: a grep that stops at its match would cut
# dpkg-deb's pipe, which pipefail takes for a failure.)
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/share/man/man1/quorvane.1.gz ./usr/share/doc/quorvane/copyright ./usr/share/doc/quorvane/changelog.gz; do
  grep -q " $f\$" <<<"$contents" || { echo "not in the package: $f"; exit 1; }
done
report="$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' || true)"
echo "$report"
if grep -q '^E: ' <<<"$report"; then
  echo "lintian finds errors in the package"
  exit 1
fi
