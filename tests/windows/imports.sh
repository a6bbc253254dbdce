#!/usr/bin/env bash
# The programs must start on a bare Windows: every DLL they import is one Windows itself ships, so the C++
# runtime, winpthreads and zlib are linked in. Usage: imports.sh OBJDUMP EXE...
set -euo pipefail
objdump=$1
shift
# Windows' own: the core, the console tool's (sockets, SetupAPI, WinUSB) and the window's (controls, GDI,
# the shell, themes, rich edit, DPI).
system_dlls=" kernel32.dll msvcrt.dll advapi32.dll user32.dll ws2_32.dll setupapi.dll winusb.dll ole32.dll
              oleaut32.dll shell32.dll bcrypt.dll comctl32.dll gdi32.dll uxtheme.dll msftedit.dll riched20.dll
              comdlg32.dll shlwapi.dll shcore.dll dwmapi.dll imm32.dll version.dll "
system_dlls=$(echo $system_dlls)
status=0
for exe in "$@"; do
    imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
    [ -n "$imports" ] || { echo "no import table read from $exe" >&2; status=1; continue; }
    for dll in $imports; do
        if [[ " $system_dlls " != *" $dll "* ]]; then
            echo "$exe imports $dll, which Windows does not ship" >&2
            status=1
        fi
    done
    echo "$(basename "$exe") imports:" $imports
done
exit $status
