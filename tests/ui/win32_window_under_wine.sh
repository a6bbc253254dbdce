#!/usr/bin/env bash
# Runs one test of the Windows window under wine, beside a Linux simulator on TCP started for it, then
# checks the device's side: what an update left in its memory, and what it was sent.
# Usage: win32_window_under_wine.sh TEST WINE UI_WINDOW_TESTS_EXE LINUX_BUILD
set -euo pipefail
test=$1
wine=$2
exe=$3
host=$4
sim=$host/sim/zpq4810-sim
updater=$host/startup/zpq4810-updater
console=$host/tools/zpq4810
for program in "$exe" "$sim" "$updater" "$console"; do
    [ -x "$program" ] || { echo "missing $program (scripts/test.sh windows builds it)" >&2; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "the window needs an X server: DISPLAY is not set (scripts/test.sh starts Xvfb)" >&2; exit 1; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The example release, built by the Linux updater.
mkdir -p "$work/build"
(cd "$source_dir" && sed "s#^VALUE=build/firmware.hex#VALUE=$work/firmware.hex#" examples/release.ini >"$work/release.ini" &&
    "$updater" "$work/release.ini")
image=$work/firmware.hex

sim_options=(--erase-ms 300)
case $test in
    RefusedRequest*) sim_options+=(--fault program:2:error) ;;
    ClosingDuringAnUpdate*) sim_options=(--erase-ms 20000) ;;
esac
"$sim" --tcp 127.0.0.1:0 "${sim_options[@]}" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 200); do grep -q "listening on" "$work/sim.log" && break; sleep 0.05; done
entry=$(sed -n 's/^zpq4810-sim: listening on //p' "$work/sim.log")
[ -n "$entry" ] || { cat "$work/sim.log" >&2; exit 1; }

ZPQ4810_SIM=$entry ZPQ_TEST_IMAGE=$(winepath -w "$image" 2>/dev/null) \
    "$wine" "$exe" --gtest_filter="Win32MainForm.$test" --gtest_brief=1

# The device's side.
status=0
case $test in
    MouseClick* | RefusedRequest*)
        ZPQ4810_SIM=$entry "$console" verify "$image" >"$work/verify.out" 2>&1 ||
            { echo "FAILED: the device's memory does not hold the image:" >&2; cat "$work/verify.out" >&2; status=1; }
        ;;
esac
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=
summary=$(sed -n 's/^zpq4810-sim: \([0-9]* requests.*\)/\1/p' "$work/sim.log")
echo "simulator: $summary"
case $test in
    ImageThatCannotBeRead*)
        [[ $summary == "0 requests,"* ]] || { echo "FAILED: the device was sent requests" >&2; status=1; } ;;
    ClosingDuringAnUpdate*)
        [[ $summary == *" 0 finished updates"* ]] || { echo "FAILED: the stopped update was finished" >&2; status=1; } ;;
esac
exit $status
