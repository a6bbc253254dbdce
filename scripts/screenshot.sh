#!/usr/bin/env bash
# Takes a screenshot of the real window under Xvfb in the middle of an update of the example image, held at
# 40 % by a slow reply of the simulator. Usage: scripts/screenshot.sh [windows]
#   docs/window.png          the Linux window (Qt), with a plain window manager for the title bar
#   docs/window-windows.png  the Windows window (Win32 controls) under wine, which draws its own frame
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-linux}

scripts/install-deps.sh
[ "$target" != windows ] || scripts/install-deps.sh windows
for tool in Xvfb twm xdotool xwd xwdtopnm; do
    command -v "$tool" >/dev/null || missing=1
done
if [ -n "${missing:-}" ]; then
    as_root=(); [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq xvfb twm xdotool x11-apps netpbm
fi
cmake --preset default >/dev/null
cmake --build --preset default --target zpq4810-updater zpq4810-sim
bin=build/default
"$bin/startup/zpq4810-updater" examples/release.ini
if [ "$target" = windows ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target zpq4810-updater
fi

work=$(mktemp -d)
pids=()
cleanup() {
    [ "$target" != windows ] || wineserver -k 2>/dev/null || true
    kill "${pids[@]}" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export DISPLAY=:87
Xvfb "$DISPLAY" -screen 0 520x300x24 -nolisten tcp &
pids+=($!)
sleep 1

# Requests 1 to 3 (version, boot block, the first 4000 bytes of the application) are acknowledged at once;
# the reply to the fourth comes 2.5 s late, within the updater's 3 s wait.
sim_options=(--erase-ms 300 --log --fault program:4:delay=2500)
if [ "$target" = windows ]; then
    "$bin/sim/zpq4810-sim" --tcp 127.0.0.1:0 "${sim_options[@]}" 2>"$work/sim.log" &
    pids+=($!)
    for _ in $(seq 100); do grep -q "listening on" "$work/sim.log" && break; sleep 0.05; done
    export ZPQ4810_SIM=$(sed -n 's/^zpq4810-sim: listening on //p' "$work/sim.log")
    export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -f "$WINEPREFIX/system.reg" ] || DISPLAY= wineboot --init >/dev/null 2>&1
    wineserver -p
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
    wine build/windows/startup/zpq4810-updater.exe build/firmware.hex &
    pids+=($!)
    output=docs/window-windows.png
else
    printf 'RandomPlacement\nNoGrabServer\nBorderWidth 1\nTitleFont "-*-*-medium-r-normal--14-*"\n' >"$work/twmrc"
    twm -f "$work/twmrc" &
    pids+=($!)
    "$bin/sim/zpq4810-sim" --socket "$work/sim.sock" "${sim_options[@]}" 2>"$work/sim.log" &
    pids+=($!)
    export ZPQ4810_SIM="$work/sim.sock"
    "$bin/startup/zpq4810-updater" build/firmware.hex &
    pids+=($!)
    output=docs/window.png
fi

window=$(xdotool search --sync --name "ZPQ-4810 - Firmware Update" | head -1)
xdotool windowmove --sync "$window" 20 30
sleep 0.5
xdotool mousemove --window "$window" 231 92 click 1
for _ in $(seq 100); do
    [ "$(grep -c ' program ' "$work/sim.log" || true)" -ge 4 ] && break
    sleep 0.1
done
sleep 0.5
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$output"
echo "$output written"
