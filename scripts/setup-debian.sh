#!/usr/bin/env bash
# Installs what building, running and testing the console needs on Debian 12,
# leaving installed packages alone.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev qt6-translations-l10n libgl-dev libxcb1-dev
    clang libclang-rt-14-dev clang-format
    dpkg-dev file lintian desktop-file-utils appstream
)
# The tests: the toolkit's platform layer (to switch its accessibility on),
# and an X server with a tool that gives it real keyboard and mouse input.
packages+=(qt6-base-private-dev xvfb xauth xdotool)
if [ "${MERO_SETUP_SCREENSHOTS:-0}" = 1 ]; then
    packages+=(xvfb xauth imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" != 0 ]; then
    sudo="sudo"
fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
