#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Quorvane.
# Asks apt only when something is missing; as root directly, otherwise through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config libimagequant-dev liblcms2-dev libzimg-dev libexpat1-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  qt6-base-dev qt6-multimedia-dev qt6-qpa-plugins qt6-wayland weston libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  ffmpeg xvfb xauth libimage-exiftool-perl procps dbus-daemon
  clang-format-14 desktop-file-utils appstream libheif-examples lintian dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
