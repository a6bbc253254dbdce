#!/usr/bin/env bash
# Builds the Windows installer from a folder that holds zpq4810.exe, README.txt, LICENSE.txt and, when it
# was built, zpq4810-updater.exe. Usage: msi.sh STAGE ICON VERSION MANUFACTURER OUTPUT.msi
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stage=$(realpath "$1")
icon=$(realpath "$2")
version=$3
manufacturer=$4
output=$(realpath -m "$5")

defines=(-D "Version=$version" -D "Manufacturer=$manufacturer")
[ -f "$stage/zpq4810-updater.exe" ] && defines+=(-D Updater=1)
# wixl takes every source path as relative to the working folder.
defines+=(-D "Icon=$(realpath --relative-to="$stage" "$icon")")
rm -f "$output"
(cd "$stage" && wixl -a x64 "${defines[@]}" -o "$output" "$here/zpq4810-updater.wxs")

sql() { msibuild "$output" -q "$(cat)"; }

# A plain shortcut to the program, not an advertised one, which would start a repair check at every click.
if [ -f "$stage/zpq4810-updater.exe" ]; then
    sql <<'SQL'
UPDATE `Shortcut` SET `Target` = '[#zpq4810_updater.exe]' WHERE `Shortcut` = 'StartMenu'
SQL
fi

# wixl knows no Environment element. The row's name: = set on install, - removed on uninstall, * for the
# whole system; [~]; appends the folder to what PATH already holds.
sql <<'SQL'
CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE,
    `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)
SQL
sql <<'SQL'
INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`)
    VALUES ('SystemPath', '=-*PATH', '[~];[INSTALLDIR]', 'Console')
SQL
sql <<'SQL'
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)
SQL
sql <<'SQL'
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)
SQL
