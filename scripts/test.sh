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
    # wine keeps its state in a prefix of the build's own, made once, before any test runs.
    export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p build/windows
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "test.sh: preparing the wine prefix $WINEPREFIX" >&2
        DISPLAY= wineboot --init >/dev/null 2>&1
        wineserver --wait
    fi
    # The window tests need an X server: a private Xvfb unless a display is given.
    pids=()
    stop_helpers() {
        wineserver -k 2>/dev/null || true
        [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
    }
    trap stop_helpers EXIT
    if [ -z "${DISPLAY:-}" ]; then
        display=90
        while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
        Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        pids+=($!)
        for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
        [ -e "/tmp/.X11-unix/X$display" ] || { echo "test.sh: Xvfb did not start on :$display" >&2; exit 1; }
        export DISPLAY=":$display"
    fi
    # One wineserver for the whole run. Without it each wine process starts a server or joins the one
    # left, which ends a few seconds after its last client: a test started in that moment failed with
    # "recvmsg: Connection reset by peer".
    wineserver -p
    # Without a window manager, wine would wait for one to confirm every window shown or hidden.
    if ! grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
    fi
else
    scripts/install-deps.sh
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" "$@"
