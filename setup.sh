#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the missing Debian packages, configures, builds, then runs the tests or the program.
#   ./setup.sh package        build the Debian package without the tests into build-package/ and
#                             print its path (installs only what the build needs)
#   ./setup.sh test           build and run every test (headless)
#   ./setup.sh run            build and start Wavquill
#   ./setup.sh sanitize       build with AddressSanitizer and UBSan into build-asan/, run every test
#   ./setup.sh fuzz [SECONDS] build the libFuzzer targets with clang into build-fuzz/, run each one
#                             SECONDS long (default 60)
# l3enc's parallel encoder is built from the source of the installed libmp3lame: fetched once
# into the build folder with `apt-get source lame`, which may add a deb-src line to apt's sources.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
what=${1:-test}

# What the build needs: the icon's PNG sizes are rendered at build time, and the Debian package
# needs dpkg-shlibdeps (dpkg-dev) and file.
packages=(cmake g++ pkg-config qt6-base-dev libmp3lame-dev libsndfile1-dev libasound2-dev
          librsvg2-bin dpkg-dev file libxxhash-dev libtag1-dev)
# What the tests' build needs besides: a decoder, Xlib and a virtual X server; the installation
# is checked by the desktop's validators.
test_packages=(libmpg123-dev libx11-dev xvfb xauth desktop-file-utils appstream)
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$what" in
package)
    build=${WAVQUILL_BUILD_DIR:-$here/build-package}
    configure+=(-DBUILD_TESTING=OFF)
    ;;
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
    echo "usage: $0 package|test|run|sanitize|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
[ "$what" = package ] || packages+=("${test_packages[@]}")
# Running the tests also needs a window manager, a Wayland compositor and Qt's Wayland platform,
# beside the desktop services that keep files in the home folder, as on a user's desktop:
# D-Bus's autolaunch and the accessibility bus, which the test of the whole program reads
# through pyatspi; a drag from another window moves the X server's pointer with xdotool, and the
# run's notification goes to a session bus of the test's own (dbus-daemon).
case "$what" in
package | run) ;;
*) packages+=(lame openbox weston qt6-wayland dbus dbus-x11 at-spi2-core python3-pyatspi xdotool
               x11-utils) ;;
esac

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

# The source of the installed libmp3lame, for l3enc's parallel encoder: Debian's source package
# of the very version, unpacked into the build folder; a tree of another version is replaced.
lame_source=$build/lame-source
lame_version=$(dpkg-query -W -f='${Version}' libmp3lame-dev)
lame_upstream=${lame_version#*:}
lame_upstream=${lame_upstream%-*}
lame_tree=$lame_source/lame-$lame_upstream
if ! head -n 1 "$lame_tree/debian/changelog" 2>/dev/null | grep -qF "lame ($lame_version)"; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if ! apt-get source --print-uris lame >/dev/null 2>&1; then
        . /etc/os-release
        sources=/etc/apt/sources.list.d/wavquill-deb-src.sources
        echo "apt has no deb-src line: adding one for $VERSION_CODENAME in $sources, to fetch lame's source"
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            "$VERSION_CODENAME" | $sudo tee "$sources" >/dev/null
        $sudo apt-get update -qq
    fi
    echo "Fetching the source of lame $lame_version into $lame_source"
    rm -rf "$lame_tree"
    mkdir -p "$lame_source"
    (cd "$lame_source" && apt-get source -qq "lame=$lame_version")
fi
# The folder that holds the trees: a configured build finds the new one after an upgrade.
configure+=(-DWAVQUILL_LAME_SOURCE_DIR="$lame_source")

jobs=$(nproc)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" "${configure[@]}"
if [ "$what" = fuzz ]; then
    cmake --build "$build" --parallel "$jobs" --target fuzzers
else
    cmake --build "$build" --parallel "$jobs"
fi

case "$what" in
package)
    rm -f "$build"/wavquill_*.deb
    (cd "$build" && cpack -G DEB >/dev/null)
    deb=$(realpath "$build"/wavquill_*.deb)
    echo "The package: $deb"
    echo "Install it with: sudo apt-get install $deb"
    ;;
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
