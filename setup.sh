#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the missing Debian packages, configures, builds, then runs the tests or the program.
#   ./setup.sh test           build and run every test (headless)
#   ./setup.sh run            build and start Wavquill
#   ./setup.sh sanitize       build with AddressSanitizer and UBSan into build-asan/, run every test
#   ./setup.sh fuzz [SECONDS] build the libFuzzer targets with clang into build-fuzz/, run each one
#                             SECONDS long (default 60)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
what=${1:-test}

packages=(cmake g++ pkg-config qt6-base-dev libmp3lame-dev libsndfile1-dev libasound2-dev
          libmpg123-dev libx11-dev xvfb xauth libxxhash-dev)
# The icon's PNG sizes are rendered at build time; the installation is checked by the desktop's
# validators, and the Debian package needs dpkg-shlibdeps (dpkg-dev) and file.
packages+=(librsvg2-bin desktop-file-utils appstream dpkg-dev file)
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$what" in
test | run)
    build=${WAVQUILL_BUILD_DIR:-$here/build}
    ;;
sanitize)
    build=${WAVQUILL_BUILD_DIR:-$here/build-asan}
    # Debug keeps Qt's and our assertions; -O1 keeps the run quick and the stacks readable.
    configure=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DWAVQUILL_SANITIZE=ON)
    ;;
fuzz)
    build=${WAVQUILL_BUILD_DIR:-$here/build-fuzz}
    seconds=${2:-60}
    [[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 fuzz [SECONDS]" >&2; exit 2; }
    packages+=(clang libclang-rt-14-dev)
    configure+=(-DCMAKE_CXX_COMPILER=clang++ -DWAVQUILL_FUZZ=ON)
    ;;
*)
    echo "usage: $0 test|run|sanitize|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
# The tests also need a window manager, a Wayland compositor and Qt's Wayland platform, and run
# beside the desktop services that keep files in the home folder, as on a user's desktop:
# D-Bus's autolaunch and the accessibility bus, which the test of the whole program reads
# through pyatspi.
[ "$what" = run ] || packages+=(lame openbox weston qt6-wayland dbus-x11 at-spi2-core
                                  python3-pyatspi)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# l3enc reads libmp3lame's internal state through the headers of Debian's source package of the
# installed library: fetched once into the build folder, with a deb-src line if apt has none.
lame_source=$build/lame-source
if ! compgen -G "$lame_source/lame-*/libmp3lame/util.h" >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if ! apt-get source --print-uris lame >/dev/null 2>&1; then
        . /etc/os-release
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            "$VERSION_CODENAME" | $sudo tee /etc/apt/sources.list.d/wavquill-deb-src.sources >/dev/null
        $sudo apt-get update -qq
    fi
    mkdir -p "$lame_source"
    version=$(dpkg-query -W -f='${Version}' libmp3lame0)
    (cd "$lame_source" && apt-get source -qq "lame=$version")
fi

jobs=$(nproc)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" "${configure[@]}"
if [ "$what" = fuzz ]; then
    cmake --build "$build" --parallel "$jobs" --target fuzzers
else
    cmake --build "$build" --parallel "$jobs"
fi

case "$what" in
test | sanitize)
    # The sanitizer build's tests carry their sanitizer options and suppressions themselves.
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
    ;;
run)
    exec "$build/bin/wavquill"
    ;;
fuzz)
    # Each target starts from its seeds in fuzz/corpus/<target>/ and the inputs earlier runs
    # found; a crash, a hang (5 s for one input), a leak or a sanitizer report fails it.
    passed=0
    failed=0
    for seeds in "$here"/fuzz/corpus/*/; do
        target=$(basename "$seeds")
        corpus=$build/fuzz-corpus/$target
        artifacts=$build/fuzz-artifacts
        log=$build/fuzz-logs/$target.log
        mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
        if "$build/bin/$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
            -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
            "$corpus" "$seeds" >"$log" 2>&1; then
            runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
            echo "$target: ${runs:-?} executions in $seconds s, no finding"
            passed=$((passed + 1))
        else
            echo "$target: FAILED, the end of $log:"
            tail -n 60 "$log"
            failed=$((failed + 1))
        fi
    done
    echo "fuzz: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    ;;
esac
