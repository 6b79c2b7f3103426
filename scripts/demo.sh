#!/usr/bin/env bash
# Builds the console and starts it against the simulated modem. The console's
# per-user settings live in .demo/config, so the user's own stay untouched;
# COM1 is bound there to the simulated modem's device.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/setup-debian.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERO_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build/demo --target mero vorn-simmodem

demo="$top/.demo"
mkdir -p "$demo/config/Vorn"
link="$demo/modem"
conf="$demo/config/Vorn/VornExtAt.conf"
if [ ! -f "$conf" ]; then
    printf '[General]\nCom=0\nBaudrate=6\n\n[Ports]\nCOM1=%s\n' "$link" > "$conf"
fi

build/demo/simmodem/vorn-simmodem --link "$link" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
XDG_CONFIG_HOME="$demo/config" build/demo/app/mero
