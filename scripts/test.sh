#!/usr/bin/env bash
# Builds and runs the whole test suite: a formatting check, a bounded fuzz run,
# a build with AddressSanitizer and UndefinedBehaviorSanitizer, and a normal
# build, whose Debian package is then built, unpacked and checked.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/setup-debian.sh

jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
# Keep test runs away from the user's own settings and lock folder.
export XDG_CONFIG_HOME="$top/build/test-config"
mkdir -p "$XDG_CONFIG_HOME"

echo "=== formatting (clang-format, the repository's .clang-format) ==="
# Every tracked C++ source, before anything is built: a file that the format
# would change fails the run and clang-format names it.
git ls-files -z -- '*.cpp' '*.cc' '*.h' '*.hpp' | xargs -0 -r clang-format --dry-run --Werror
echo "formatting: $(git ls-files -- '*.cpp' '*.cc' '*.h' '*.hpp' | wc -l) files checked"

# One bounded libFuzzer run of fuzz/AREA/fuzz_AREA over its seed corpus and
# what earlier runs of it found (MERO_FUZZ_SECONDS, 60 by default).
fuzz() {
    local area="$1" what="$2"
    echo "=== fuzzing $what ==="
    cmake --build build/fuzz --target "fuzz_$area"
    mkdir -p "build/fuzz/corpus-$area"
    "build/fuzz/fuzz/$area/fuzz_$area" -max_total_time="${MERO_FUZZ_SECONDS:-60}" -print_final_stats=1 \
        "build/fuzz/corpus-$area" "fuzz/$area/corpus" 2>&1 | tail -n 12
}

CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERO_FUZZ=ON \
    -DMERO_BUILD_APP=OFF >/dev/null
fuzz protocol "the answer parser and the command builders"
fuzz paramsets "the parameter-set load path"
fuzz link "the response reader"
fuzz versioninfo "the version-record readers"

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

echo "=== Debian package of the normal build ==="
# CPack installs the normal build's programs stripped and packs them, with the
# dependencies that dpkg-shlibdeps finds; the package is then unpacked and its
# programs and files checked as installed.
rm -rf build/package
cpack --config build/test/CPackConfig.cmake -G DEB -B build/package >/dev/null
deb="$(ls build/package/mero_*.deb)"
echo "$deb"
dpkg-deb -c "$deb"
unpacked=build/package/unpacked
dpkg-deb -x "$deb" "$unpacked"
programs="$(ls "$unpacked/usr/bin" | tr '\n' ' ')"
if [ "$programs" != "mero vorn-simmodem " ]; then
    echo "package: usr/bin holds \"$programs\", not just mero and vorn-simmodem" >&2
    exit 1
fi
# Without a display: --version answers before the toolkit would need one.
version="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$unpacked/usr/bin/mero" --version)"
echo "unpacked mero --version: $version"
if [ "$version" != "mero $(dpkg-deb -f "$deb" Version)" ]; then
    echo "package: version $(dpkg-deb -f "$deb" Version), but mero --version says \"$version\"" >&2
    exit 1
fi
simversion="$("$unpacked/usr/bin/vorn-simmodem" --version)"
if [ "$simversion" != "vorn-simmodem $(dpkg-deb -f "$deb" Version)" ]; then
    echo "package: version $(dpkg-deb -f "$deb" Version), but vorn-simmodem --version says \"$simversion\"" >&2
    exit 1
fi
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
lintian --fail-on error "$deb"
echo "package: $(basename "$deb") checked"
