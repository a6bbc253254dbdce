#!/usr/bin/env bash
# Builds and runs the test suite. Usage: scripts/test.sh [preset] [ctest arguments...]
# Presets: default, asan (address + undefined behaviour), tsan (threads).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
shift || true

scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" "$@"
