#!/usr/bin/env bash
# Shows on fresh Debian 12 machines, made here with debootstrap, that the package builds and installs as
# the README says: one machine builds it with scripts/package.sh; a second one installs it with apt, runs
# the installed programs and the checks, then purges it and finds every file it installed gone.
# As root, with Debian's mirror reachable. Usage: scripts/package-check.sh [work folder]
# The base system is kept in the work folder (default /var/tmp/zpq4810-package-check) and copied, never
# used itself, so a second run skips debootstrap; ZPQ_DEBIAN_MIRROR names another mirror.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

if [ "$(id -u)" -ne 0 ]; then
    echo "package-check: debootstrap and chroot need root" >&2
    exit 1
fi
scripts/install-deps.sh fresh-machine

work=$(realpath -m "${1:-/var/tmp/zpq4810-package-check}")
mkdir -p "$work"

unmount_all() {
    { findmnt -rn -o TARGET | grep "^$work/" || true; } | sort -r | while read -r target; do
        umount -l "$target"
    done
}
trap unmount_all EXIT

if [ ! -e "$work/base/.complete" ]; then
    rm -rf "$work/base"
    echo "== debootstrap bookworm into $work/base"
    debootstrap bookworm "$work/base" ${ZPQ_DEBIAN_MIRROR:-} >"$work/debootstrap.log" 2>&1 ||
        { tail -20 "$work/debootstrap.log" >&2; exit 1; }
    touch "$work/base/.complete"
fi

# A fresh copy of the base system, with the host's name resolution and no services started by packages.
new_machine() {
    local root=$work/$1
    unmount_all
    rm -rf "$root"
    cp -a "$work/base" "$root"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    mount -t proc proc "$root/proc"
    mount -t sysfs sys "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
}

# Runs a bash script as root on the machine, with a clean login-like environment.
on() {
    local root=$work/$1
    shift
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -euo pipefail -c "$1"
}

echo "== builder: scripts/package.sh on a fresh machine"
new_machine builder
mkdir -p "$work/builder/root/src"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/builder/root/src" -xf -
on builder 'cd /root/src && scripts/package.sh' 2>&1 | tee "$work/builder.log" | grep -v '^\[' || true
deb=$(ls "$work"/builder/root/src/build/package/*.deb 2>/dev/null || true)
if [ -z "$deb" ] || ! grep -q '^Built ' "$work/builder.log"; then
    echo "package-check: the builder made no package (log: $work/builder.log)" >&2
    exit 1
fi

echo "== installer: apt install ./$(basename "$deb") on another fresh machine"
new_machine installer
cp "$deb" "$work/installer/root/"
on installer '
apt-get update -qq
# Tools for the checks, not dependencies of the package.
apt-get install -y -qq man-db desktop-file-utils appstream shared-mime-info libglib2.0-bin bash-completion \
    >/dev/null
list_files() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /root \
        -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \) -prune \
        -o ! -type d -print | sort
}
apt-get install -y -qq /root/*.deb >/dev/null
package=$(dpkg-deb --field /root/*.deb Package)
version=$(dpkg-deb --field /root/*.deb Version)
version=${version%-*}
dpkg -L "$package" | while read -r path; do [ -d "$path" ] || echo "$path"; done | sort >/root/installed
app_id=$(dpkg -L "$package" | sed -n "s#^/usr/share/applications/\(.*\)\.desktop\$#\1#p")
echo "installed $package $version: $(wc -l </root/installed) files; dependencies pulled in by apt:"
echo "  $(dpkg-deb --field /root/*.deb Depends)"

for program in zpq4810 zpq4810-updater zpq4810-sim; do
    [ "$($program --version)" = "$program $version" ] || { echo "$program --version is wrong" >&2; exit 1; }
done
echo "--version: $(zpq4810 --version), $(zpq4810-updater --version), $(zpq4810-sim --version)"

MANWIDTH=80 man zpq4810 >/root/man.txt 2>/root/man.err
grep -q "^NAME" /root/man.txt && [ ! -s /root/man.err ] || { cat /root/man.err >&2; exit 1; }
for page in zpq4810 zpq4810-updater zpq4810-sim; do
    warnings=$(zcat "$(man -w "$page")" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
done
echo "man: zpq4810, zpq4810-updater and zpq4810-sim render without warnings"

desktop-file-validate /usr/share/applications/*.desktop
appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml
test -f /lib/udev/rules.d/70-zpq4810.rules

mkdir -p /root/demo && cd /root/demo
printf "\x01\x02\x03\x04\x05\x06" >app.bin
printf "[VERSION]\nVALUE=1.2.3\n[INPUT]\nSOURCE_1=app.bin\nADDRESS_1=1000\n[RESULT]\nVALUE=firmware.hex\n" >release.ini
zpq4810 build release.ini
zpq4810 info firmware.hex | tee /root/info.txt
grep -q "version 1.2.3" /root/info.txt
content_type=$(gio info -a standard::content-type firmware.hex | sed -n "s/.*standard::content-type: //p")
echo "content type of firmware.hex: $content_type"
[ "$content_type" = application/x-zpq4810-firmware ]

QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$(mktemp -d) zpq4810-updater firmware.hex 2>/root/window.err &
window=$!
sleep 3
kill -0 "$window" || { cat /root/window.err >&2; echo "the window program did not stay up" >&2; exit 1; }
kill "$window"; wait "$window" || true
echo "zpq4810-updater ran on the offscreen platform for 3 s"

completions=$(bash -c "source /usr/share/bash-completion/bash_completion
    _completion_loader zpq4810
    COMP_WORDS=(zpq4810 up); COMP_CWORD=1; COMP_LINE=\"zpq4810 up\"; COMP_POINT=\${#COMP_LINE}
    _zpq4810; echo \${COMPREPLY[*]}")
[ "$completions" = update ] || { echo "bash completion offered \"$completions\"" >&2; exit 1; }
echo "bash completion: zpq4810 up<TAB> gives update"

cd /root
apt-get purge -y -qq "$package" >/dev/null
left=$(while read -r path; do [ ! -e "$path" ] || echo "$path"; done </root/installed)
[ -z "$left" ] || { echo "left after purge: $left" >&2; exit 1; }
# Nor may anything named after the package stay behind: a file a maintainer script made, or a MIME
# database entry of the removed type.
left=$(list_files | grep -i -e zpq4810 -e "$app_id" || true)
[ -z "$left" ] || { echo "left after purge: $left" >&2; exit 1; }
echo "apt purge removed all $(wc -l </root/installed) files the package installed"
'
echo "package-check: all checks passed"
