#!/usr/bin/env bash
# Installs the missing Debian packages, configures, builds, then runs the tests or the program.
#   ./setup.sh test    build and run every test (headless)
#   ./setup.sh run     build and start Wavquill
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${WAVQUILL_BUILD_DIR:-$here/build}
what=${1:-test}

packages=(cmake g++ pkg-config qt6-base-dev libmp3lame-dev libsndfile1-dev libasound2-dev
          libmpg123-dev libx11-dev xvfb xauth)
[ "$what" = run ] || packages+=(lame)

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

jobs=$(nproc)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$jobs"

case "$what" in
test)
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
    ;;
run)
    exec "$build/bin/wavquill"
    ;;
*)
    echo "usage: $0 test|run" >&2
    exit 2
    ;;
esac
