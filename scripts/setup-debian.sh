#!/usr/bin/env bash
# Installs what is missing of the Debian 12 packages the project needs, in
# two groups, leaving installed packages alone:
#   scripts/setup-debian.sh          building and running the programs
#   scripts/setup-debian.sh --tests  that, and what the test suite runs
# MERO_SETUP_SCREENSHOTS=1 adds what scripts/screenshots.sh uses.
set -euo pipefail

build=(
    # Building the programs and their Debian packages: compiler and build
    # tools, Qt 6 (and its German texts, which the running console shows),
    # Qt's SQL drivers, HTTP server and libsystemd for the gateway, the renderer of the
    # icon's pictures, and what CPack needs for the packages.
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-translations-l10n libgl-dev libxcb1-dev
    qt6-httpserver-dev qt6-websockets-dev libqt6sql6-sqlite libqt6sql6-psql libsystemd-dev
    librsvg2-bin dpkg-dev file
)
tests=(
    # clang and its fuzzing runtime for the fuzz targets, the format check,
    # the checkers of the packages, the toolkit's platform layer (to switch
    # its accessibility on), an X server with a tool that gives it real
    # keyboard and mouse input.
    clang libclang-rt-14-dev clang-format
    lintian desktop-file-utils appstream
    qt6-base-private-dev xvfb xauth xdotool
    # The gateway's tests: a PostgreSQL server they start themselves, the
    # metrics checker, the unit checker, the SQLite shell; the collection's
    # tests: Ansible, its linter, and the checkers ansible-test's sanity tests
    # run in their virtual environments; the HTTP load tool of the gateway's
    # benchmark.
    postgresql sqlite3 prometheus systemd wrk
    ansible ansible-lint
    python3-venv pylint pycodestyle yamllint python3-voluptuous
)

packages=("${build[@]}")
case "${1:-}" in
--tests) packages+=("${tests[@]}") ;;
"") ;;
*)
    echo "usage: scripts/setup-debian.sh [--tests]" >&2
    exit 2
    ;;
esac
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
