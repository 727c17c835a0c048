#!/usr/bin/env bash
# `make install` into a temporary PREFIX (a space in it) puts the executable, a valid menu entry whose Exec
# names the installed executable, and the icon; `make uninstall` removes exactly them and nothing else.
# Usage: install.sh SOURCE_DIR EXECUTABLE
set -euo pipefail
SOURCE=$1
BIN=$2
ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT
PREFIX="$ROOT/préfixe local"
mkdir -p "$PREFIX/share/applications"
touch "$PREFIX/share/applications/autre.desktop" # someone else's entry: must survive

fail() { echo "ÉCHEC : $*" >&2; exit 1; }

make -s -C "$SOURCE" install-built BIN="$BIN" PREFIX="$PREFIX"
ENTRY="$PREFIX/share/applications/ornaki-bovara.desktop"
[[ -x "$PREFIX/bin/ornaki-bovara" ]] || fail "exécutable absent"
cmp -s "$BIN" "$PREFIX/bin/ornaki-bovara" || fail "exécutable différent"
[[ -f "$PREFIX/share/icons/hicolor/128x128/apps/ornaki-bovara.png" ]] || fail "icône absente"
[[ -f "$ENTRY" ]] || fail "entrée de menu absente"
grep -qx "Exec=\"$PREFIX/bin/ornaki-bovara\"" "$ENTRY" || fail "Exec ne désigne pas l'exécutable installé"
grep -qx 'Icon=ornaki-bovara' "$ENTRY" || fail "Icon"
grep -qx 'Categories=Office;' "$ENTRY" || fail "Categories"
grep -qx 'Name=ORNAKI Bovara' "$ENTRY" || fail "Name"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$ENTRY" || fail "desktop-file-validate"
else
    echo "desktop-file-validate absent (paquet desktop-file-utils) : validation sautée"
fi

if make -s -C "$SOURCE" install-built BIN="$BIN" PREFIX="relatif" >/dev/null 2>&1; then
    fail "un PREFIX relatif est accepté"
fi

make -s -C "$SOURCE" uninstall PREFIX="$PREFIX"
left=$(cd "$PREFIX" && find . -type f | sort)
[[ "$left" == "./share/applications/autre.desktop" ]] || fail "reste après désinstallation : $left"
echo "installation et désinstallation : OK"
