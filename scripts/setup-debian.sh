#!/usr/bin/env bash
# Installs what building, running and testing the console needs on Debian 12
# (the build tools, Qt 6 and the test suite's tools), leaving installed
# packages alone; MERO_SETUP_SCREENSHOTS=1 adds what scripts/screenshots.sh
# uses.
set -euo pipefail

packages=(
    # Building the programs and their Debian package: compiler and build
    # tools, Qt 6 (and its German texts, which the running console shows), the
    # renderer of the icon's pictures, and what CPack needs for the package.
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-translations-l10n libgl-dev libxcb1-dev
    librsvg2-bin dpkg-dev file
    # The test suite only: clang and its fuzzing runtime for the fuzz targets,
    # the format check, and the checkers of the package.
    clang libclang-rt-14-dev clang-format
    lintian desktop-file-utils appstream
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
