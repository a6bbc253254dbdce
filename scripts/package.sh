#!/usr/bin/env bash
# Builds the Debian package in build/package/ from one Release build, then checks it without installing it:
# a staged install holds exactly the expected files and so does the package, the desktop entry, the
# metainfo, the MIME type and the manual pages validate, and lintian reports no error.
# With windows: the Windows installer and zip in build/package/ from the windows preset, signed when
# ZPQ_SIGN_CERT, ZPQ_SIGN_KEY and ZPQ_SIGN_PASSWORD are set.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = windows ]; then
    scripts/install-deps.sh windows
    build=build/windows
    cmake --preset windows >/dev/null
    # What the Windows build names: its programs, and from its cache the release, the icon and the holder.
    mapfile -t targets < <(cut -f1 "$build/windows-programs.txt")
    mapfile -t programs < <(cut -f2 "$build/windows-programs.txt")
    cmake --build --preset windows --target "${targets[@]}"
    cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
    version=$(cached CMAKE_PROJECT_VERSION)
    name=zpq4810-updater-$version-win64

    signing=()
    for variable in ZPQ_SIGN_CERT ZPQ_SIGN_KEY ZPQ_SIGN_PASSWORD; do
        [ -n "${!variable+set}" ] && signing+=("$variable")
    done
    case ${#signing[@]} in
        0) echo "package: unsigned (ZPQ_SIGN_CERT, ZPQ_SIGN_KEY and ZPQ_SIGN_PASSWORD are not set)" ;;
        3) ;;
        *) echo "package: only ${signing[*]} of ZPQ_SIGN_CERT, ZPQ_SIGN_KEY and ZPQ_SIGN_PASSWORD are set" >&2
           exit 2 ;;
    esac
    sign() { [ ${#signing[@]} -eq 0 ] || packaging/windows/sign.sh "$@"; }

    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    stage=$work/$name
    STRIP=$(cached CMAKE_STRIP) packaging/windows/stage.sh "$stage" "${programs[@]}"
    sign "$stage"/*.exe
    mkdir -p build/package
    packaging/windows/msi.sh "$stage" "$(cached ZPQ_WINDOWS_ICON)" "$version" "$(cached ZPQ_WINDOWS_COMPANY)" \
        "build/package/$name.msi"
    sign "build/package/$name.msi"
    rm -f "build/package/$name.zip"
    (cd "$work" && zip -qrX - "$name") >"build/package/$name.zip"
    echo "Built build/package/$name.msi and build/package/$name.zip, holding: $(cd "$stage" && echo *)"
    exit 0
fi

scripts/install-deps.sh package
build=build/package

# Debian's hardening flags, as a package built by Debian's own tools gets them; no debugging information,
# since the package ships stripped programs.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DZPQ_PACKAGING=ON -DZPQ_BUILD_TESTS=OFF -DZPQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2
rm -f "$build"/*.deb
(cd "$build" && cpack >/dev/null)
deb=$(ls "$build"/*.deb)

app_id=$(sed -n 's/^set(ZPQ_APP_ID \(.*\))$/\1/p' packaging/CMakeLists.txt)
package=$(dpkg-deb --field "$deb" Package)
rules_dir=$(pkg-config --variable=udevdir udev)/rules.d
expected=(
    "$rules_dir/70-zpq4810.rules"
    /usr/bin/zpq4810 /usr/bin/zpq4810-sim /usr/bin/zpq4810-updater
    "/usr/share/applications/$app_id.desktop"
    /usr/share/bash-completion/completions/zpq4810
    "/usr/share/doc/$package/changelog.Debian.gz" "/usr/share/doc/$package/copyright"
    "/usr/share/lintian/overrides/$package"
    "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    /usr/share/man/man1/zpq4810.1.gz /usr/share/man/man1/zpq4810-sim.1.gz /usr/share/man/man1/zpq4810-updater.1.gz
    "/usr/share/metainfo/$app_id.metainfo.xml"
    "/usr/share/mime/packages/$app_id.xml"
)
for size in 16 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
DESTDIR="$work/stage" cmake --install "$build" >/dev/null
(cd "$work/stage" && find . ! -type d | sed 's/^\.//' | sort) >"$work/staged"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's/^\.//' | sort >"$work/packaged"
diff -u "$work/expected" "$work/staged" || { echo "package: the staged install differs from the list" >&2; exit 1; }
diff -u "$work/staged" "$work/packaged" || { echo "package: the package differs from the staged install" >&2; exit 1; }
echo "Staged install and package hold the ${#expected[@]} expected files"

stage=$work/stage/usr/share
desktop-file-validate "$stage/applications/$app_id.desktop"
appstreamcli validate --no-net "$stage/metainfo/$app_id.metainfo.xml"
mkdir -p "$work/mime/packages"
cp "$stage/mime/packages/$app_id.xml" "$work/mime/packages/"
XDG_DATA_DIRS=$work update-mime-database "$work/mime"
for page in "$stage"/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "package: $page: $warnings" >&2; exit 1; }
done
echo "Desktop entry, metainfo, MIME type and manual pages validate"

lintian --fail-on error --display-info "$deb"
echo "Built $deb"
