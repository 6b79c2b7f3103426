#!/usr/bin/env bash
# Builds the gateway and starts it against two simulated modems, as any user:
# the queue, the token, the control socket and the serial lock files live in
# .demo-gateway, nothing is written elsewhere. It sends one SMS through HTTP
# to show the way, then runs until Ctrl-C; meanwhile enqueue more with curl
# (the command is printed) or merocli queue add.
#   scripts/gateway-demo.sh [--once]    --once: stop after the first message went out
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
once=0
[ "${1:-}" = "--once" ] && once=1
port="${MERO_DEMO_PORT:-8025}"

scripts/setup-debian.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERO_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build/demo --target merod merocli vorn-simmodem

demo="$top/.demo-gateway"
mkdir -p "$demo/locks"
export MERO_LOCK_DIR="$demo/locks"
token="$demo/token"
if [ ! -f "$token" ]; then
    (umask 077 && head -c 24 /dev/urandom | base64 > "$token")
fi
chmod 600 "$token"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
for n in 0 1; do
    build/demo/simmodem/vorn-simmodem --link "$demo/modem$n" &
    pids+=($!)
done
for _ in $(seq 50); do [ -e "$demo/modem0" ] && [ -e "$demo/modem1" ] && break; sleep 0.1; done

build/demo/gateway/merod -d "$demo/modem0" -d "$demo/modem1" --state-dir "$demo" \
    --control-socket "$demo/merod.sock" --listen "127.0.0.1:$port" --token-file "$token" &
merod=$!
pids=("$merod" "${pids[@]}")
for _ in $(seq 100); do [ -S "$demo/merod.sock" ] && break; sleep 0.1; done

auth="Authorization: Bearer $(cat "$token")"
url="http://127.0.0.1:$port/v1/messages"
echo
echo "merod runs (pid $merod) with two simulated modems. Send an SMS with:"
echo "  curl -sS -H \"Authorization: Bearer \$(cat $token)\" \\"
echo "       -d '{\"kind\":\"sms\",\"to\":\"491701234567\",\"text\":\"Hello\"}' $url"
echo "or: build/demo/cli/merocli queue add --database sqlite:$demo/queue.sqlite sms --to 491701234567 --text Hello"
echo

answer="$(curl -sS --fail-with-body -H "$auth" -H "Idempotency-Key: demo-$(date +%s)" \
    -d '{"kind":"sms","to":"491701234567","text":"Hello from the gateway demo"}' "$url")"
echo "POST $url: $answer"
id="$(printf '%s' "$answer" | sed -n 's/.*"id":\([0-9]*\).*/\1/p')"
state=queued
for _ in $(seq 300); do
    state="$(curl -sS -H "$auth" "$url/$id" | sed -n 's/.*"state":"\([a-z_]*\)".*/\1/p')"
    echo "message $id: $state"
    case "$state" in ok | error | unknown | expired | cancelled) break ;; esac
    sleep 0.5
done
curl -sS -H "$auth" "http://127.0.0.1:$port/metrics" | grep -E '^mero_(jobs_total|modem_up)'
[ "$once" = 1 ] && { [ "$state" = ok ]; exit; }
echo "Ctrl-C stops merod and the simulated modems."
wait "$merod"
