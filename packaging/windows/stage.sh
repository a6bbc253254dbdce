#!/usr/bin/env bash
# Gathers what the installer and the zip ship into one folder: the programs without their debugging
# information, the README and the licence text as Windows text files.
# Usage: stage.sh STAGE PROGRAM.exe...   (STRIP names the MinGW-w64 strip, x86_64-w64-mingw32-strip by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
stage=$1
shift
strip=${STRIP:-x86_64-w64-mingw32-strip}
# Debian's copy: the licence text is never kept in the tree.
licence=/usr/share/common-licenses/Apache-2.0

rm -rf "$stage"
mkdir -p "$stage"
for program in "$@"; do
    "$strip" --strip-all -o "$stage/$(basename "$program")" "$program"
done
# CRLF line ends, so that Notepad before Windows 10 1809 shows lines too.
sed 's/$/\r/' "$top/README.md" >"$stage/README.txt"
sed 's/$/\r/' "$licence" >"$stage/LICENSE.txt"
