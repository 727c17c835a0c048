#!/usr/bin/env bash
# The Debian package built from the executable: its fields (version of the executable, dependencies computed
# from the linked libraries, no build tools), its files with their owners and permissions, a valid menu entry
# naming /usr/bin/ornaki-bovara, icons of their stated sizes, the manual page; the executable extracted from it
# prints its version; lintian reports no error.
# Usage: package.sh SOURCE_DIR EXECUTABLE
set -euo pipefail
SOURCE=$1
BIN=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

fail() { echo "ÉCHEC : $*" >&2; exit 1; }

VERSION=$("$BIN" --version | sed -n 's/^ORNAKI Bovara //p')
DEB=$(bash "$SOURCE/packaging/build-deb.sh" "$BIN" "$WORK/out")
[[ $DEB == "$WORK/out/ornaki-bovara_${VERSION}_$(dpkg --print-architecture).deb" && -f $DEB ]] || fail "nom du paquet : $DEB"

field() { dpkg-deb --field "$DEB" "$1"; }
[[ $(field Package) == ornaki-bovara ]] || fail "Package"
[[ $(field Version) == "$VERSION" ]] || fail "Version $(field Version) au lieu de $VERSION"
DEPENDS=$(field Depends)
for dep in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libhpdf-2.3.0 libcurl4 xdg-utils; do
    [[ ", $DEPENDS," == *", $dep"[\ ,]* ]] || fail "dépendance absente : $dep dans $DEPENDS"
done
[[ $DEPENDS != *-dev* && $DEPENDS != *gcc\ * && $DEPENDS != *g++* && $DEPENDS != *gtest* ]] ||
    fail "dépendance inutile à l’exécution : $DEPENDS"

# Every file and folder is root's; the executable alone is executable.
dpkg-deb --contents "$DEB" | awk '{print $1, $2, $6}' > "$WORK/contents"
expected="-rwxr-xr-x root/root ./usr/bin/ornaki-bovara
-rw-r--r-- root/root ./usr/share/applications/ornaki-bovara.desktop
-rw-r--r-- root/root ./usr/share/doc/ornaki-bovara/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/ornaki-bovara/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/ornaki-bovara.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/ornaki-bovara.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/ornaki-bovara.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/ornaki-bovara.png
-rw-r--r-- root/root ./usr/share/man/man1/ornaki-bovara.1.gz"
[[ $(grep -v '^d' "$WORK/contents" | sort -k3) == "$expected" ]] || fail "fichiers du paquet :
$(cat "$WORK/contents")"
dirs=$(grep '^d' "$WORK/contents" | grep -vc '^drwxr-xr-x root/root ' || true)
[[ $dirs == 0 ]] || fail "dossier aux mauvais droits : $(grep '^d' "$WORK/contents")"

ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
ENTRY="$ROOT/usr/share/applications/ornaki-bovara.desktop"
grep -qx 'Exec=/usr/bin/ornaki-bovara' "$ENTRY" || fail "Exec"
grep -qx 'Icon=ornaki-bovara' "$ENTRY" || fail "Icon"
grep -qx 'Name=ORNAKI Bovara' "$ENTRY" || fail "Name"
desktop-file-validate "$ENTRY" || fail "desktop-file-validate"
for size in 48 64 128 256; do
    got=$(identify -format '%m %wx%h' "$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/ornaki-bovara.png")
    [[ $got == "PNG ${size}x${size}" ]] || fail "icône ${size}x${size} : $got"
done
zcat "$ROOT/usr/share/man/man1/ornaki-bovara.1.gz" > "$WORK/man"
grep -q '^\.TH ORNAKI-BOVARA 1' "$WORK/man" && grep -q 'serve' "$WORK/man" || fail "page de manuel"
if readelf -S "$ROOT/usr/bin/ornaki-bovara" | grep -q '\.symtab'; then fail "exécutable non allégé (strip)"; fi

got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$ROOT/usr/bin/ornaki-bovara" --version) || fail "--version a échoué"
[[ $got == "ORNAKI Bovara $VERSION" ]] || fail "--version : $got"

# Only lintian's errors fail the test; its warnings are shown.
lintian --fail-on error "$DEB" > "$WORK/lintian" 2>&1 || { cat "$WORK/lintian"; fail "lintian signale des erreurs"; }
cat "$WORK/lintian"
echo "paquet Debian : OK ($DEB)"
