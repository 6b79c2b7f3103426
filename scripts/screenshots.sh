#!/bin/sh
# Pictures of the console against the simulated modem, as 16 PNG files: the
# start screen before and during the first probe, each of the nine pages, the
# About box, the serial settings dialog, the store's progress box, the Set Time
# dialog and the command box; and the ALL page again as docs/screenshot.png.
#
# usage: scripts/screenshots.sh [BUILD_DIR [OUTPUT_DIR]]
#
# The console runs under Xvfb when it is installed (scripts/setup-debian.sh
# installs it with MERO_SETUP_SCREENSHOTS=1), else on Qt's offscreen platform,
# with a private settings folder in which COM1 is bound to the simulated
# modem's link.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
out=${2:-$build/screenshots}
simmodem=$build/simmodem/vorn-simmodem
shots=$build/tests/app/mero_page_shots

for program in "$simmodem" "$shots"; do
    if [ ! -x "$program" ]; then
        echo "screenshots.sh: $program is missing; build the targets vorn-simmodem and mero_page_shots" >&2
        exit 1
    fi
done

work=$(mktemp -d)
modem_pid=
cleanup() {
    if [ -n "$modem_pid" ]; then
        kill "$modem_pid" 2>/dev/null || true
        wait "$modem_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

link=$work/ttyVORN0
"$simmodem" --link "$link" >"$work/simmodem.log" 2>&1 &
modem_pid=$!
tries=0
until [ -e "$link" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$modem_pid" 2>/dev/null; then
        echo "screenshots.sh: the simulated modem did not start:" >&2
        cat "$work/simmodem.log" >&2
        exit 1
    fi
    sleep 0.05
done

# The per-user link settings: COM1 at 9600 bit/s, bound to the modem's link.
mkdir -p "$work/config/Vorn"
cat >"$work/config/Vorn/VornExtAt.conf" <<CONF
[General]
Com=0
Baudrate=6

[Ports]
COM1=$link
CONF

mkdir -p "$out"
# A real X server (Xvfb) where one is installed, else Qt's offscreen platform.
if command -v xvfb-run >/dev/null 2>&1; then
    XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$shots" "$out"
else
    XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen "$shots" "$out"
fi

mkdir -p "$repo/docs"
cp "$out/01-ALL.png" "$repo/docs/screenshot.png"
echo "$repo/docs/screenshot.png"
