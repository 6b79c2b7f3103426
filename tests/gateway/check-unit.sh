#!/usr/bin/env bash
# The service unit as systemd reads it: "systemd-analyze verify" says
# nothing, and "systemd-analyze security" rates its exposure at most 2.5.
# The unit is checked as installed, with ExecStart pointing at the merod
# that this build made, in a scratch folder.
#   check-unit.sh UNIT MEROD SCRATCH
set -euo pipefail
unit="$1" merod="$2" scratch="$3"
rm -rf "$scratch"
mkdir -p "$scratch"
sed "s|^ExecStart=/usr/sbin/merod|ExecStart=$merod|" "$unit" > "$scratch/merod.service"
grep -q "^ExecStart=$merod\$" "$scratch/merod.service"

said="$(systemd-analyze verify --man=no "$scratch/merod.service" 2>&1)" || {
    echo "systemd-analyze verify failed: $said" >&2
    exit 1
}
if [ -n "$said" ]; then
    echo "systemd-analyze verify is not clean: $said" >&2
    exit 1
fi
echo "verify: clean"

report="$(systemd-analyze security --offline=yes "$scratch/merod.service" 2>&1)"
exposure="$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for merod.service: \([0-9.]*\).*/\1/p')"
if [ -z "$exposure" ]; then
    echo "systemd-analyze security gave no exposure level: $report" >&2
    exit 1
fi
echo "security: exposure $exposure (at most 2.5)"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' || {
    printf '%s\n' "$report" | grep '✗' >&2
    exit 1
}
