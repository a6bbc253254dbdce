#!/usr/bin/env bash
# zpq4810-updater.exe's build mode under wine beside the Linux build: the same images from the same release
# descriptions, the same problems and statuses, and no window; window mode does open its window.
# Usage: updater_under_wine.sh WINE ZPQ4810_UPDATER_EXE LINUX_ZPQ4810_UPDATER
set -euo pipefail
wine=$1
exe=$(realpath "$2")
linux=$(realpath "$3")
[ -x "$linux" ] || { echo "missing $linux (scripts/test.sh windows builds it)" >&2; exit 1; }
export WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
# Runs the Windows updater in the current folder, with wine's trace of the windows made on standard error.
windows() { WINEDEBUG=trace+win "$wine" "$exe" "$@" 2>"$work/trace" | tr -d '\r'; }
made_our_window() { grep -q 'WIN_CreateWindowEx.*L"ZPQ4810MainForm"' "$work/trace"; }

[ "$(windows --version)" = "$("$linux" --version)" ] || fail "--version differs"

head -c 3000 /dev/urandom >"$work/a.bin"
head -c 101 /dev/urandom >"$work/b.bin"
for side in linux windows; do
    mkdir -p "$work/$side"
    cp "$work/a.bin" "$work/b.bin" "$work/$side/"
    printf '[VERSION]\nVALUE=1.2.3\n[INPUT]\nSOURCE_1=a.bin\nADDRESS_1=0x1000\n[RESULT]\nVALUE=one.hex\n' >"$work/$side/one.ini"
    printf '; release\r\n[Version]\r\nvalue = "2.0.7"\r\n[input]\r\nSource_1 = "b.bin"\r\naddress_1=0x8000\r\nSOURCE_2=a.bin\r\nADDRESS_2 = 0x10000\r\n[Result]\r\nValue = "two.hex"\r\n' >"$work/$side/two.ini"
    printf '[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=missing.bin\nADDRESS_1=0x0\nSOURCE_2=a.bin\nADDRESS_2=0x100\n[RESULT]\nVALUE=three.hex\n' >"$work/$side/three.ini"
done

# Two descriptions in one run, both built, in order; an image name beside them is ignored.
(cd "$work/linux" && "$linux" one.ini other.hex two.ini) || fail "the Linux build failed"
(cd "$work/windows" && windows one.ini other.hex two.ini >/dev/null) || fail "the Windows build failed"
made_our_window && fail "build mode opened the window"
for image in one.hex two.hex; do
    cmp -s "$work/linux/$image" "$work/windows/$image" || fail "$image differs"
done

# A source that cannot be read: the same problem line and status 1; the rest of the image is built.
linux_status=0 windows_status=0
linux_problems=$(cd "$work/linux" && "$linux" three.ini 2>&1) || linux_status=$?
windows_problems=$(cd "$work/windows" && "$wine" "$exe" three.ini 2>&1 >/dev/null | tr -d '\r') || windows_status=$?
[ "$linux_status" = 1 ] && [ "$windows_status" = 1 ] || fail "statuses $linux_status and $windows_status, not 1"
[ "$windows_problems" = "$linux_problems" ] || fail "the problems differ: '$windows_problems' and '$linux_problems'"
cmp -s "$work/linux/three.hex" "$work/windows/three.hex" || fail "three.hex differs"

# Window mode makes the window: the check above can see one.
(cd "$work/windows" && WINEDEBUG=trace+win timeout 5 "$wine" "$exe" none.hex 2>"$work/trace" >/dev/null) || true
made_our_window || fail "window mode made no window that the trace shows"

[ "$failures" -eq 0 ] && echo "build mode under wine: as on Linux"
exit "$failures"
