#!/usr/bin/env bash
# zpq4810.exe must start on a bare Windows: every DLL it imports is one Windows itself ships, so the C++
# runtime, winpthreads and zlib are linked in. Usage: imports.sh OBJDUMP EXE
set -euo pipefail
objdump=$1
exe=$2

imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
[ -n "$imports" ] || { echo "no import table read from $exe" >&2; exit 1; }
system_dlls=" kernel32.dll msvcrt.dll advapi32.dll user32.dll ws2_32.dll setupapi.dll winusb.dll ole32.dll shell32.dll bcrypt.dll "
status=0
for dll in $imports; do
    if [[ $system_dlls != *" $dll "* ]]; then
        echo "$exe imports $dll, which Windows does not ship" >&2
        status=1
    fi
done
echo "imports:" $imports
exit $status
