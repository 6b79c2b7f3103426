#!/usr/bin/env bash
# Builds and runs the whole test suite: a formatting check, a bounded fuzz run,
# a build with AddressSanitizer and UndefinedBehaviorSanitizer, and a normal
# build, whose Debian package is then built, unpacked and checked, and built
# once more from a build without the tests, which must give the same bytes.
# Every build here treats compiler warnings as errors.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/setup-debian.sh --tests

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
# what earlier runs of it found (MERO_FUZZ_SECONDS, 60 by default); further
# arguments are libFuzzer options of that target.
fuzz() {
    local area="$1" what="$2"
    shift 2
    echo "=== fuzzing $what ==="
    cmake --build build/fuzz --target "fuzz_$area"
    mkdir -p "build/fuzz/corpus-$area"
    "build/fuzz/fuzz/$area/fuzz_$area" -max_total_time="${MERO_FUZZ_SECONDS:-60}" -print_final_stats=1 "$@" \
        "build/fuzz/corpus-$area" "fuzz/$area/corpus" 2>&1 | tail -n 12
}

CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERO_FUZZ=ON \
    -DMERO_BUILD_APP=OFF -DMERO_WARNINGS_AS_ERRORS=ON >/dev/null
fuzz protocol "the answer parser and the command builders"
fuzz paramsets "the parameter-set load path"
# Inputs up to the reader's line bound (64 KiB) and a quarter beyond, at that
# length from the start: the target leads the fuzzer to long lines itself.
fuzz link "the response reader" -max_len=81920 -len_control=0
fuzz versioninfo "the version-record readers"
# Bodies and lines well beyond what a sender writes, below the body limit.
fuzz gateway "the gateway's HTTP body and control-socket line" -max_len=8192

echo "=== AddressSanitizer and UndefinedBehaviorSanitizer ==="
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMERO_SANITIZE=ON -DMERO_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "=== normal build ==="
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERO_WARNINGS_AS_ERRORS=ON >/dev/null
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
if [ "$programs" != "mero merocli vorn-simmodem " ]; then
    echo "package: usr/bin holds \"$programs\", not just mero, merocli and vorn-simmodem" >&2
    exit 1
fi
# Each program answers --version with the package's version, without a
# display: it answers before the toolkit would need one.
package_version="$(dpkg-deb -f "$deb" Version)"
for program in mero merocli vorn-simmodem; do
    said="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$unpacked/usr/bin/$program" --version)"
    echo "unpacked $program --version: $said"
    if [ "$said" != "$program $package_version" ]; then
        echo "package: version $package_version, but $program --version says \"$said\"" >&2
        exit 1
    fi
done
# The command-line program links QtCore at most (and Qt SQL for the queue).
if ldd "$unpacked/usr/bin/merocli" | grep -E 'libQt6(Gui|Widgets|SerialPort)'; then
    echo "package: merocli links more of Qt than QtCore" >&2
    exit 1
fi
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
lintian --fail-on error "$deb"
# The hardening that lintian looks for (fortified functions, RELRO, bind now,
# PIE): none of its tags may show, not even as information.
if lintian --display-info "$deb" | grep -E '^[EWI]: .*hardening-'; then
    echo "package: lintian reports missing hardening" >&2
    exit 1
fi
for size in 16 32 48 64 128 256; do
    icon="$unpacked/usr/share/icons/hicolor/${size}x$size/apps/com.vorn.mero.png"
    if ! file "$icon" | grep -q "PNG image data, $size x $size,"; then
        echo "package: no $size px icon: $(file "$icon")" >&2
        exit 1
    fi
done
echo "package: $(basename "$deb") checked"

echo "=== the gateway's Debian package, from the same run ==="
# merod alone, in its own package, so that a desktop install gets no daemon:
# the program, its service, its conffile, its manual pages and documents.
gateway_deb="$(ls build/package/mero-gateway_*.deb)"
echo "$gateway_deb"
dpkg-deb -c "$gateway_deb"
gateway_unpacked=build/package/gateway-unpacked
dpkg-deb -x "$gateway_deb" "$gateway_unpacked"
if [ -e "$gateway_unpacked/usr/bin" ] || [ "$(ls "$gateway_unpacked/usr/sbin")" != "merod" ]; then
    echo "package: mero-gateway holds other programs than usr/sbin/merod" >&2
    exit 1
fi
said="$(env -u DISPLAY -u WAYLAND_DISPLAY "$gateway_unpacked/usr/sbin/merod" --version)"
echo "unpacked merod --version: $said"
if [ "$said" != "merod $package_version" ]; then
    echo "package: version $package_version, but merod --version says \"$said\"" >&2
    exit 1
fi
if [ "$(dpkg-deb -f "$gateway_deb" Version)" != "$package_version" ]; then
    echo "package: mero-gateway's version is not mero's" >&2
    exit 1
fi
# The daemon links no windowing part of Qt.
if ldd "$gateway_unpacked/usr/sbin/merod" | grep -E 'libQt6(Gui|Widgets|SerialPort)'; then
    echo "package: merod links Qt's windowing libraries" >&2
    exit 1
fi
for file in usr/lib/systemd/system/merod.service etc/mero/merod.conf usr/share/man/man8/merod.8.gz \
    usr/share/man/man5/merod.conf.5.gz usr/share/doc/mero-gateway/copyright; do
    if [ ! -f "$gateway_unpacked/$file" ]; then
        echo "package: mero-gateway has no $file" >&2
        exit 1
    fi
done
if [ "$(dpkg-deb --ctrl-tarfile "$gateway_deb" | tar -xOf - ./conffiles)" != "/etc/mero/merod.conf" ]; then
    echo "package: /etc/mero/merod.conf is not mero-gateway's conffile" >&2
    exit 1
fi
lintian --fail-on error "$gateway_deb"
if lintian --display-info "$gateway_deb" | grep -E '^[EWI]: .*hardening-'; then
    echo "package: lintian reports missing hardening in mero-gateway" >&2
    exit 1
fi
echo "package: $(basename "$gateway_deb") checked"

echo "=== the package again, from a build without the tests ==="
# The same sources give the same package: built in another folder, without
# the tests (BUILD_TESTING=OFF), with the time stamps of the commit.
epoch="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
rm -rf build/package-again
SOURCE_DATE_EPOCH="$epoch" cpack --config build/test/CPackConfig.cmake -G DEB -B build/package-again/test \
    >/dev/null
cmake -S . -B build/notests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DMERO_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build/notests -j "$jobs"
SOURCE_DATE_EPOCH="$epoch" cpack --config build/notests/CPackConfig.cmake -G DEB -B build/package-again/notests \
    >/dev/null
first="$(ls build/package-again/test/mero_*.deb)"
second="$(ls build/package-again/notests/mero_*.deb)"
if ! cmp build/package-again/test/mero-gateway_*.deb build/package-again/notests/mero-gateway_*.deb; then
    echo "package: two builds of mero-gateway from the same sources differ" >&2
    exit 1
fi
stamp="$(dpkg-deb --fsys-tarfile "$first" | TZ=UTC tar -tv --full-time -f - | awk '$6 == "./usr/bin/mero" {print $4 " " $5}')"
if [ "$stamp" != "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" ]; then
    echo "package: usr/bin/mero is stamped $stamp, not SOURCE_DATE_EPOCH $epoch" >&2
    exit 1
fi
if ! cmp "$first" "$second"; then
    echo "package: two builds of the same sources differ" >&2
    exit 1
fi
echo "package: built twice, the same $(stat -c %s "$first") bytes, stamped $stamp"
