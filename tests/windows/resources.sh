#!/usr/bin/env bash
# Each Windows program carries what Explorer, the loader and the taskbar read from it: the icon in every size
# Windows asks for (256 as PNG), one manifest (per-monitor DPI, common controls 6, UTF-8 code page, Windows
# 10/11, asInvoker) and a version resource naming the product, the release and the program.
# Usage: resources.sh VERSION PROGRAM.exe DESCRIPTION [PROGRAM.exe DESCRIPTION]...
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
version=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
holder_line=$(grep -m1 '^Copyright [0-9]* ' "$top/LICENSE")

# The value that follows a key in the version resource's UTF-16 strings.
version_value() { awk -v key="$1" 'found { print; exit } $0 == key { found = 1 }' "$work/strings"; }
# An XPath over the manifest, blind to its namespaces.
manifest_value() { xmllint --xpath "string($1)" "$work/manifest.xml"; }

while [ $# -ge 2 ]; do
    exe=$1 description=$2
    shift 2
    name=$(basename "$exe")
    [ -f "$exe" ] || { fail "$exe is missing"; continue; }

    wrestool -x --type=14 "$exe" >"$work/group.ico" 2>/dev/null || true
    sizes=$(icotool -l "$work/group.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
    [ "$sizes" = "16 24 32 48 256 " ] || fail "$name: icon sizes are '$sizes', not 16 24 32 48 256"
    png_256=0
    for id in $(wrestool -l --type=3 "$exe" | sed -n 's/.*--name=\([0-9]*\).*/\1/p'); do
        wrestool -x --raw --type=3 --name="$id" "$exe" >"$work/image"
        # A PNG's signature, then its IHDR chunk: the width is the big-endian word at offset 16.
        signature=$(head -c 8 "$work/image" | od -An -tx1 | tr -d ' \n')
        width=$(od -An -tu1 -j 16 -N 4 "$work/image" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
        if [ "$signature" = 89504e470d0a1a0a ] && [ "$width" = 256 ]; then
            png_256=$((png_256 + 1))
        fi
    done
    [ "$png_256" -eq 1 ] || fail "$name: $png_256 PNG images of 256 px in the icon, not 1"

    manifests=$(wrestool -l --type=24 "$exe" | wc -l)
    [ "$manifests" -eq 1 ] || fail "$name: $manifests manifests, not 1"
    wrestool -x --raw --type=24 "$exe" >"$work/manifest.xml"
    if ! xmllint --noout "$work/manifest.xml" 2>"$work/xml.err"; then
        fail "$name: the manifest is not well-formed XML: $(cat "$work/xml.err")"
    else
        manifest_checks=(
            "//*[local-name()='dpiAwareness']|PerMonitorV2, PerMonitor"
            "//*[local-name()='dpiAware']|true/pm"
            "//*[local-name()='activeCodePage']|UTF-8"
            "//*[local-name()='requestedExecutionLevel']/@level|asInvoker"
            "//*[local-name()='supportedOS']/@Id|{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
            "//*[local-name()='assemblyIdentity'][@name='Microsoft.Windows.Common-Controls']/@version|6.0.0.0"
        )
        for check in "${manifest_checks[@]}"; do
            got=$(manifest_value "${check%%|*}")
            [ "$got" = "${check#*|}" ] || fail "$name: manifest ${check%%|*} is '$got', not '${check#*|}'"
        done
    fi

    wrestool -x --raw --type=16 "$exe" >"$work/version.res"
    strings -el "$work/version.res" >"$work/strings"
    version_checks=(
        "ProductName|ZPQ-4810 Firmware Updater"
        "ProductVersion|$version"
        "FileVersion|$version"
        "FileDescription|$description"
        "OriginalFilename|$name"
        "CompanyName|${holder_line#Copyright * }"
    )
    for check in "${version_checks[@]}"; do
        got=$(version_value "${check%%|*}")
        [ "$got" = "${check#*|}" ] || fail "$name: version resource ${check%%|*} is '$got', not '${check#*|}'"
    done
    copyright=$(version_value LegalCopyright)
    [[ $copyright == "$holder_line"* ]] || fail "$name: LegalCopyright '$copyright' does not begin '$holder_line'"
    # VS_FIXEDFILEINFO after its signature FEEF04BD: the structure's version, then the file version as
    # (major << 16 | minor, patch << 16 | build), which Explorer shows as "File version".
    fixed=$(od -An -tx1 -v "$work/version.res" | tr -d ' \n' | sed -n 's/.*bd04effe.\{8\}\(.\{16\}\).*/\1/p')
    word() { echo $((16#${fixed:$1+2:2}${fixed:$1:2})); }
    [ -n "$fixed" ] && fixed_version="$(word 4).$(word 0).$(word 12)" || fixed_version=none
    [ "$fixed_version" = "$version" ] || fail "$name: fixed file version is $fixed_version, not $version"
    [ "$failures" -eq 0 ] && echo "$name: icon $sizes| manifest | $(version_value FileDescription) $fixed_version"
done
[ $# -eq 0 ] || fail "an odd argument is left: $*"
[ "$failures" -eq 0 ]
