#!/usr/bin/env bash
# The MSI under wine, in a copy of the prepared wine prefix with a wineserver of its own: a silent install
# puts the files, the Start-menu shortcut, the uninstall entry with its icon and the PATH entry in place and
# the installed console runs through PATH; a newer MSI replaces it, an older one is refused; the uninstall
# takes away everything the install put.
# Usage: installer.sh WINE ICON VERSION PROGRAM.exe...   (WINEPREFIX: the prefix scripts/test.sh prepared)
set -euo pipefail
packaging=$(cd "$(dirname "$0")/../../packaging/windows" && pwd)
wine=$1
icon=$2
version=$3
shift 3
if [ ! -f "${WINEPREFIX:-}/system.reg" ]; then
    echo "WINEPREFIX names no prepared wine prefix (scripts/test.sh windows makes one)" >&2
    exit 1
fi
updater=no
for program in "$@"; do
    if [ "$(basename "$program")" = zpq4810-updater.exe ]; then updater=yes; fi
done

work=$(mktemp -d)
server_started=no
cleanup() {
    if [ "$server_started" = yes ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

STRIP=${STRIP:-x86_64-w64-mingw32-strip} "$packaging/stage.sh" "$work/stage" "$@"
manufacturer=$(grep -m1 '^Copyright [0-9]* ' "$packaging/../../LICENSE" | sed 's/^Copyright [0-9]* //')
IFS=. read -r major minor patch <<<"$version"
newer=$major.$minor.$((patch + 1))
"$packaging/msi.sh" "$work/stage" "$icon" "$version" "$manufacturer" "$work/old.msi"
"$packaging/msi.sh" "$work/stage" "$icon" "$newer" "$manufacturer" "$work/new.msi"

# The tests beside this one keep their prefix. Its wineserver may replace a registry file while it is
# copied, so a copy that failed is made again.
for attempt in 1 2 3; do
    rm -rf "$work/prefix"
    cp -a --reflink=auto "$WINEPREFIX" "$work/prefix" 2>"$work/copy.err" && break
    [ "$attempt" -lt 3 ] || { echo "the wine prefix could not be copied: $(cat "$work/copy.err")" >&2; exit 1; }
done
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# winemenubuilder would copy the shortcut into the desktop menu of the user running the test.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
# This prefix's own server, started before any wine program and kept between them, so that no program
# starts while a server is ending. It outlives its last program by a minute at most if this script is
# killed before it can stop it.
wineserver -p60
server_started=yes
# wine's background programs (services, explorer) start with the first program and keep its standard error
# until the server stops; started with /dev/null, they hold no caller's output open.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/ZPQ-4810 Firmware Updater"
folder_windows='C:\Program Files\ZPQ-4810 Firmware Updater\'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
products='HKLM\Software\Classes\Installer\Products'
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'

msiexec() { "$wine" msiexec "$1" "Z:${2//\//\\}" /qn; }
# The registry as reg prints it, without CRs.
reg_query() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
# Values of one name under every subkey of KEY, one per line as "subkey<TAB>value".
reg_values() {
    reg_query "$1" /s | awk -v name="$2" '
        /^HKEY_/ { key = $0 }
        $1 == name && $2 ~ /^REG_/ { sub(/^[ \t]*[^ \t]+[ \t]+REG_[A-Z_]+[ \t]*/, ""); print key "\t" $0 }'
}
# Subkeys of the uninstall list that name this product.
entries() { reg_values "$uninstall" DisplayName | awk -F'\t' '$2 == "ZPQ-4810 Firmware Updater" { print $1 }'; }
path_entries() { reg_values "$environment" PATH | cut -f2 | tr ';' '\n' | grep -v '^$' || true; }
shortcuts() {
    find "$drive_c/ProgramData/Microsoft/Windows/Start Menu" "$drive_c/users" \
        -name 'ZPQ-4810 Firmware Updater.lnk' 2>/dev/null || true
}
# Files of the prefix's C: drive but wine's temporary ones; folders are left out, as the installer's cache
# C:\windows\Installer, which Windows always has, is made by the first install.
files() {
    (cd "$drive_c" && find . -path './users/*/Temp' -prune -o -path ./windows/temp -prune -o ! -type d -print | sort)
}
# The console as Windows starts a bare name: from its PATH, here from a folder that does not hold it.
console_version() { (cd "$work" && "$wine" zpq4810.exe --version 2>/dev/null | tr -d '\r') || true; }

path_before=$(path_entries)
files_before=$(files)

msiexec /i "$work/old.msi" || fail "the install ended with $?"
installed=$(cd "$folder" 2>/dev/null && ls | sort | tr '\n' ' ')
expected=$(cd "$work/stage" && ls | sort | tr '\n' ' ')
[ "$installed" = "$expected" ] || fail "Program Files holds '$installed', not '$expected'"
for file in "$work"/stage/*; do
    cmp -s "$file" "$folder/$(basename "$file")" || fail "the installed $(basename "$file") differs from the one packed"
done
links=$(shortcuts)
if [ "$updater" = yes ]; then
    # Windows puts a per-machine product's shortcuts in the all-users Start menu; wine 8 puts them in the
    # user's own.
    [ "$(printf '%s' "$links" | grep -c .)" -eq 1 ] || fail "expected one Start-menu shortcut, found: '$links'"
    [ -n "$links" ] && ! strings -a "$links" | grep -qi 'ZPQ-4810 Firmware Updater\\zpq4810-updater.exe' &&
        fail "the shortcut does not lead to the installed zpq4810-updater.exe"
else
    [ -z "$links" ] || fail "a shortcut without the window's program: $links"
fi
entry=$(entries)
[ "$(printf '%s' "$entry" | grep -c .)" -eq 1 ] || fail "expected one uninstall entry, found: '$entry'"
for check in "DisplayVersion|$version" "Publisher|$manufacturer"; do
    got=$(reg_values "$entry" "${check%%|*}" | cut -f2)
    [ "$got" = "${check#*|}" ] || fail "the uninstall entry's ${check%%|*} is '$got', not '${check#*|}'"
done
product_icon=$(reg_values "$products" ProductIcon | cut -f2 | grep -i 'zpq4810' || true)
icon_file=$drive_c/$(printf '%s' "${product_icon#C:\\}" | tr '\\' /)
if [ -z "$product_icon" ] || ! cmp -s "$icon_file" "$icon"; then
    fail "Apps & features shows no icon of ours: '$product_icon'"
fi
[ "$(path_entries | grep -cxF "$folder_windows")" -eq 1 ] || fail "PATH does not hold the folder once: $(path_entries)"
[ "$(console_version)" = "zpq4810 $version" ] || fail "zpq4810.exe through PATH printed '$(console_version)'"

msiexec /i "$work/new.msi" || fail "the upgrade ended with $?"
entry=$(entries)
[ "$(printf '%s' "$entry" | grep -c .)" -eq 1 ] || fail "after the upgrade, uninstall entries: '$entry'"
got=$(reg_values "$entry" DisplayVersion | cut -f2)
[ "$got" = "$newer" ] || fail "after the upgrade the version is '$got', not $newer"
[ "$(path_entries | grep -cxF "$folder_windows")" -eq 1 ] || fail "after the upgrade, PATH: $(path_entries)"
[ -f "$folder/zpq4810.exe" ] || fail "the upgrade took zpq4810.exe away"
if msiexec /i "$work/old.msi"; then
    fail "the older MSI installed over the newer one"
fi
got=$(reg_values "$(entries)" DisplayVersion | cut -f2)
[ "$got" = "$newer" ] || fail "after the refused downgrade the version is '$got', not $newer"

msiexec /x "$work/new.msi" || fail "the uninstall ended with $?"
[ ! -e "$folder" ] || fail "the folder is still there: $(ls "$folder")"
[ -z "$(shortcuts)" ] || fail "the shortcut is still there"
[ -z "$(entries)" ] || fail "the uninstall entry is still there"
[ -z "$(reg_values "$products" ProductName | grep 'ZPQ-4810' || true)" ] || fail "the product is still registered"
[ "$(path_entries)" = "$path_before" ] || fail "PATH is '$(path_entries)', not as before: '$path_before'"
[[ $(console_version) != zpq4810* ]] || fail "zpq4810.exe still runs through PATH"
left=$(diff <(printf '%s\n' "$files_before") <(files) | grep '^>' || true)
[ -z "$left" ] || fail "files left on C: after the uninstall: $left"

[ "$failures" -eq 0 ] || exit 1
echo "MSI under wine: install, upgrade to $newer, downgrade refused, clean uninstall"
