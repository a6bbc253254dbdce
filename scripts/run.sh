#!/usr/bin/env bash
# The main job: builds the updater, builds the example release into build/firmware.hex, starts the device
# simulator and updates it: in the window when a display is available (click "Update"), otherwise with the
# console tool, which then verifies the device and prints what the image holds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zpq4810-updater zpq4810 zpq4810-sim
bin=build/default

"$bin/startup/zpq4810-updater" examples/release.ini
echo "Built build/firmware.hex ($(stat -c %s build/firmware.hex) bytes) from examples/release.ini"

work=$(mktemp -d)
"$bin/sim/zpq4810-sim" --socket "$work/zpq4810.sock" --erase-ms 1500 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -S "$work/zpq4810.sock" ] && break; sleep 0.01; done
export ZPQ4810_SIM="$work/zpq4810.sock"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Window mode: click \"Update\" to update the simulated ZPQ-4810."
    "$bin/startup/zpq4810-updater" build/firmware.hex
else
    echo "No display: updating the simulated ZPQ-4810 with the console tool."
    "$bin/tools/zpq4810" update build/firmware.hex --verify
    "$bin/tools/zpq4810" info build/firmware.hex
fi
