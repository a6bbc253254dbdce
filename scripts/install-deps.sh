#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it installs only what is missing.
# Usage: scripts/install-deps.sh [fuzz|package|fresh-machine|windows]; with fuzz, also clang 14 with libFuzzer
# for scripts/fuzz.sh.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libusb-1.0-0-dev libcli11-dev zlib1g-dev nlohmann-json3-dev
    umockdev libumockdev-dev
    qt6-base-dev fonts-liberation
    locales
)
if [ "${1:-}" = fuzz ]; then
    # libclang-rt-14-dev ships libclang_rt.fuzzer and the sanitizer runtimes; llvm-14 the stack symbolizer.
    packages+=(clang-14 libclang-rt-14-dev llvm-14)
fi
# With package, also what scripts/package.sh needs to build and check the Debian package: udev only for its
# pkg-config file, which says where rules go, and file for CPack's dpkg-shlibdeps step.
if [ "${1:-}" = package ]; then
    packages+=(dpkg-dev file udev scdoc librsvg2-bin groff-base lintian desktop-file-utils appstream
               shared-mime-info)
fi
# With fresh-machine, also what scripts/package-check.sh needs to make fresh Debian machines.
if [ "${1:-}" = fresh-machine ]; then
    packages+=(debootstrap)
fi
# With windows, also the MinGW-w64 cross compiler (POSIX threads), its zlib, wine to run what it builds,
# and GoogleTest's sources, which the Windows build compiles with the cross compiler; the programs' icon
# (librsvg2-bin, icoutils), the installer and the zip (wixl, msitools, zip), signing (osslsigncode,
# openssl for the test's throw-away certificate), xmllint for the manifest test, and an X server for the
# window's tests under wine.
if [ "${1:-}" = windows ]; then
    packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev googletest wine wine64
               librsvg2-bin icoutils wixl msitools zip osslsigncode openssl libxml2-utils xvfb)
fi
# A locale with a decimal comma, for the tests that show the system's texts ignore the user's locale.
test_locale=de_DE.UTF-8

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
locale_missing() { ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; }
[ ${#missing[@]} -eq 0 ] && ! locale_missing && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "install-deps: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}" >&2
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if locale_missing; then
    echo "install-deps: generating the locale $test_locale" >&2
    "${as_root[@]}" localedef -i de_DE -f UTF-8 "$test_locale"
fi
