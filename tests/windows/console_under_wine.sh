#!/usr/bin/env bash
# The Windows console under wine against the Linux build: the same images from the same release
# descriptions, an update and verify of a Linux simulator over TCP, and the exit statuses of a device
# fault and of no device at all.
# Usage: console_under_wine.sh WINE ZPQ4810_EXE LINUX_ZPQ4810 LINUX_ZPQ4810_SIM
set -euo pipefail
wine=$1
exe=$2
linux=$3
sim=$4
for program in "$exe" "$linux" "$sim"; do
    [ -x "$program" ] || { echo "missing $program (scripts/test.sh windows builds it)" >&2; exit 1; }
done
# The steps below run in folders of their own.
exe=$(realpath "$exe") linux=$(realpath "$linux") sim=$(realpath "$sim")
export WINEDEBUG=-all
unset ZPQ4810_SIM ZPQ4810_USB_ID

work=$(mktemp -d)
sims=()
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
# Runs the Windows console in the current folder; its standard output without the CRs of text mode.
windows() { "$wine" "$exe" "$@" | tr -d '\r'; }

# --version names the same release as the Linux build.
[ "$(windows --version)" = "$("$linux" --version)" ] || fail "--version differs"

# Release descriptions as Windows users write them; each is built by both and the images must be equal.
head -c 3000 /dev/urandom >"$work/a.bin"
head -c 101 /dev/urandom >"$work/b b.bin"
descriptions=(
    'plain|[VERSION]\nVALUE=1.2.3\n[INPUT]\nSOURCE_1=a.bin\nADDRESS_1=0x1000\n[RESULT]\nVALUE=out.hex\n'
    'crlf-quotes-case|; release\r\n[Version]\r\nvalue = "2.0.7"\r\n\r\n[input]\r\nSource_1 = "b b.bin"\r\naddress_1=0x8000\r\nSOURCE_2='"'"'a.bin'"'"'\r\nADDRESS_2 = 0x10000\r\n[Result]\r\nValue = "out.hex"\r\n'
    'no-address|[VERSION]\nVALUE=3.1.4\n[INPUT]\nSOURCE_1=a.bin\n[RESULT]\nVALUE=out.hex\n'
)
for entry in "${descriptions[@]}"; do
    name=${entry%%|*}
    for side in linux windows; do
        mkdir -p "$work/$name/$side"
        cp "$work/a.bin" "$work/b b.bin" "$work/$name/$side/"
        printf "${entry#*|}" >"$work/$name/$side/release.ini"
    done
    (cd "$work/$name/linux" && "$linux" build release.ini) || fail "$name: the Linux build failed"
    (cd "$work/$name/windows" && windows build release.ini) || fail "$name: the Windows build failed"
    if ! cmp -s "$work/$name/linux/out.hex" "$work/$name/windows/out.hex"; then
        fail "$name: the images differ"
    fi
done
image="$work/crlf-quotes-case/windows/out.hex"
[ "$(cd "$work" && windows info crlf-quotes-case/windows/out.hex)" = "$(cd "$work" && "$linux" info crlf-quotes-case/windows/out.hex)" ] ||
    fail "info differs"

# Starts a Linux simulator on a free loopback port; sets `entry` to its ZPQ4810_SIM entry.
start_sim() {
    local log=$1
    shift
    "$sim" --tcp 127.0.0.1:0 --erase-ms 200 "$@" 2>"$log" &
    sims+=($!)
    entry=
    for _ in $(seq 500); do
        entry=$(sed -n 's/^zpq4810-sim: listening on //p' "$log")
        [ -n "$entry" ] && return 0
        sleep 0.01
    done
    echo "the simulator did not start: $(cat "$log")" >&2
    exit 1
}

# Update and verify over TCP; the simulator's memory must then hold every record of the image.
start_sim "$work/sim.log" --dump "$work/memory.bin"
status=0
(cd "$work" && ZPQ4810_SIM=$entry windows update --verify crlf-quotes-case/windows/out.hex) >"$work/update.out" 2>&1 ||
    status=$?
[ "$status" -eq 0 ] || fail "update --verify ended with $status: $(cat "$work/update.out")"
kill -TERM "${sims[-1]}"
wait "${sims[-1]}" || true
offset=0
records=0
while read -r size address; do
    if ! cmp -s <(tail -c +$((offset + 9)) "$image" | head -c "$size") \
                <(tail -c +$((address + 1)) "$work/memory.bin" | head -c "$size"); then
        fail "the memory at $address does not hold the record of $size bytes"
    fi
    offset=$((offset + 8 + size))
    records=$((records + 1))
done < <("$linux" info "$image" | awk 'NR > 2 { print $4, $3 }')
[ "$records" -eq 3 ] || fail "expected 3 records in the image, read $records"

# A refused program request: exit 1, and the failed step named.
start_sim "$work/fault.log" --fault program:2:error
status=0
(cd "$work" && ZPQ4810_SIM=$entry windows update crlf-quotes-case/windows/out.hex) >"$work/fault.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a program fault ended with $status, not 1"
grep -q "failed step: program" "$work/fault.out" || fail "no failed step in: $(cat "$work/fault.out")"

# No simulator named and no USB device: exit 3, and nothing read as success.
status=0
(cd "$work" && windows update crlf-quotes-case/windows/out.hex) >"$work/none.out" 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "no device ended with $status, not 3: $(cat "$work/none.out")"

[ "$failures" -eq 0 ] || exit 1
echo "Windows console under wine: builds equal, update and verify over TCP, fault 1, no device 3"
