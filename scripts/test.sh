#!/usr/bin/env bash
# Builds and runs the test suite. Usage: scripts/test.sh [preset] [ctest arguments...]
# Presets: default, asan (address + undefined behaviour), tsan (threads), windows (MinGW-w64 cross build,
# tests under wine).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
shift || true

if [ "$preset" = windows ]; then
    scripts/install-deps.sh windows
    # The console under wine is checked against the Linux simulator and the Linux build's images.
    cmake --preset default >/dev/null
    cmake --build --preset default --target zpq4810 zpq4810-sim
    # wine keeps its state in a prefix of the build's own, and shows nothing on screen.
    export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
    mkdir -p build/windows
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "test.sh: preparing the wine prefix $WINEPREFIX" >&2
        wineboot --init >/dev/null 2>&1
        wineserver --wait
    fi
else
    scripts/install-deps.sh
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" "$@"
