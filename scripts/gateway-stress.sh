#!/usr/bin/env bash
# The gateway's kill test at length: merod killed with SIGKILL at each phase
# of a job's dialogue ROUNDS times (200 by default) on each engine, against
# the simulated modem with a late verdict, and started again each time. Every
# round checks that no job is lost, none is sent again after its Ctrl-Z, and
# each ends in the state the delivery promise gives it. The test suite runs
# the same test with a few rounds.
#
# usage: scripts/gateway-stress.sh [ROUNDS] [ROW...]
#   ROW: a row of the test, as "sqlite after the Ctrl-Z" (all rows without)
#   MERO_BUILD_DIR: the build to use (build/stress by default, made here)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
rounds="${1:-200}"
shift || true

build="${MERO_BUILD_DIR:-$top/build/stress}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERO_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tst_gateway_kill

export QT_QPA_PLATFORM=offscreen
export MERO_GATEWAY_KILL_ROUNDS="$rounds"
# Each row's rounds in one test function: a minute per round at most.
export QTEST_FUNCTION_TIMEOUT="$((rounds * 60000 + 60000))"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" \
    XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The PostgreSQL server of the test runs as an unprivileged user, who must
# reach its folder in TMPDIR.
chmod 755 "$scratch" "$TMPDIR"

test="$build/tests/gateway/tst_gateway_kill"
if [ "$#" -eq 0 ]; then
    "$test" -maxwarnings 0
else
    for row in "$@"; do
        "$test" -maxwarnings 0 "killedAtEachPhase:$row"
    done
fi
echo "gateway stress: $rounds rounds per phase passed"
