#!/usr/bin/env bash
# Builds and runs the whole test suite: a bounded fuzz run, a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a normal build.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/setup-debian.sh

jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
# Keep test runs away from the user's own settings and lock folder.
export XDG_CONFIG_HOME="$top/build/test-config"
mkdir -p "$XDG_CONFIG_HOME"

echo "=== fuzzing the answer parser and the command builders ==="
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERO_FUZZ=ON \
    -DMERO_BUILD_APP=OFF >/dev/null
cmake --build build/fuzz --target fuzz_protocol
mkdir -p build/fuzz/corpus
build/fuzz/fuzz/protocol/fuzz_protocol -max_total_time="${MERO_FUZZ_SECONDS:-60}" -print_final_stats=1 \
    build/fuzz/corpus fuzz/protocol/corpus 2>&1 | tail -n 12

echo "=== fuzzing the version-record readers ==="
cmake --build build/fuzz --target fuzz_versioninfo
mkdir -p build/fuzz/corpus-versioninfo
build/fuzz/fuzz/versioninfo/fuzz_versioninfo -max_total_time="${MERO_FUZZ_SECONDS:-60}" -print_final_stats=1 \
    build/fuzz/corpus-versioninfo fuzz/versioninfo/corpus 2>&1 | tail -n 12

echo "=== AddressSanitizer and UndefinedBehaviorSanitizer ==="
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMERO_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "=== normal build ==="
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"
