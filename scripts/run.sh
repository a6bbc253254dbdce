#!/usr/bin/env bash
# The main job: builds the updater and builds the example release into build/firmware.hex.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zpq4810-updater

build/default/startup/zpq4810-updater examples/release.ini
echo "Built build/firmware.hex ($(stat -c %s build/firmware.hex) bytes) from examples/release.ini"
