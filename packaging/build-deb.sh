#!/usr/bin/env bash
# Builds the Debian package of an already built executable: OUTPUT_DIR/ornaki-bovara_<version>_<arch>.deb.
# The version is the one the executable prints (`--version`, from CMake's project()); the dependencies are
# computed by dpkg-shlibdeps from the libraries the executable links, plus xdg-utils which opens files and
# folders. Usage: build-deb.sh EXECUTABLE OUTPUT_DIR
set -euo pipefail
BIN=$1
OUT=$2
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
PACKAGE=ornaki-bovara
umask 022

fail() { echo "Paquet : $*" >&2; exit 1; }
[[ -x $BIN ]] || fail "exécutable introuvable : $BIN"
VERSION=$("$BIN" --version | sed -n 's/^ORNAKI Bovara //p')
[[ $VERSION =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "version illisible : $VERSION"
# The changelog's latest entry must describe this version.
CHANGELOG_VERSION=$(sed -n '1s/^ornaki-bovara (\([^)]*\)).*/\1/p' "$SOURCE/packaging/changelog")
[[ $CHANGELOG_VERSION == "$VERSION" ]] ||
    fail "packaging/changelog commence par la version $CHANGELOG_VERSION, l’exécutable est en $VERSION : ajoutez une entrée"
ARCH=$(dpkg --print-architecture)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# dpkg-shlibdeps wants a source tree: a minimal debian/control, the files staged in debian/<package>.
mkdir -p "$WORK/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$PACKAGE" "$PACKAGE" > "$WORK/debian/control"
ROOT="$WORK/debian/$PACKAGE"
DOC="$ROOT/usr/share/doc/$PACKAGE"

install -d "$ROOT/DEBIAN" "$ROOT/usr/bin" "$ROOT/usr/share/applications" "$ROOT/usr/share/man/man1" "$DOC"
strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$ROOT/usr/bin/$PACKAGE" "$BIN"
chmod 755 "$ROOT/usr/bin/$PACKAGE"
sed 's|"@BINDIR@/ornaki-bovara"|/usr/bin/ornaki-bovara|' "$SOURCE/packaging/ornaki-bovara.desktop.in" \
    > "$ROOT/usr/share/applications/$PACKAGE.desktop"
for size in 48 64 128 256; do
    dir="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps"
    install -d "$dir"
    convert "$SOURCE/app/assets/logo-ornaki.png" -resize "${size}x${size}" -background none -gravity center \
        -extent "${size}x${size}" -strip "PNG32:$dir/$PACKAGE.png"
done
gzip -9n < "$SOURCE/packaging/ornaki-bovara.1" > "$ROOT/usr/share/man/man1/$PACKAGE.1.gz"
install -m 644 "$SOURCE/packaging/copyright" "$DOC/copyright"
# A package built here from its own sources is native: its changelog is changelog.gz.
gzip -9n < "$SOURCE/packaging/changelog" > "$DOC/changelog.gz"
find "$ROOT" -type f -path "$ROOT/usr/share/*" -exec chmod 644 {} +

DEPENDS=$(cd "$WORK" && dpkg-shlibdeps -O "-e$ROOT/usr/bin/$PACKAGE" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[[ -n $DEPENDS ]] || fail "dpkg-shlibdeps n’a trouvé aucune dépendance"
(cd "$ROOT" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$ROOT/DEBIAN/md5sums"
SIZE=$(du -sk --exclude=DEBIAN "$ROOT" | cut -f1)
cat > "$ROOT/DEBIAN/control" <<CONTROL
Package: $PACKAGE
Version: $VERSION
Architecture: $ARCH
Maintainer: ORNAKI Bovara developers <developpeurs@ornaki-bovara.invalid>
Installed-Size: $SIZE
Depends: $DEPENDS, xdg-utils
Section: misc
Priority: optional
Description: registre d’élevage hors connexion
 ORNAKI Bovara tient tout le registre d’une exploitation d’élevage, d’une
 coopérative d’éleveurs ou d’un projet pastoral : éleveurs, pâturages,
 troupeaux, animaux et généalogie, santé, reproduction, production, stocks,
 ventes, finances et rapports. Il fonctionne hors connexion sur un seul
 ordinateur ; les données restent dans le dossier de l’utilisateur.
CONTROL

mkdir -p "$OUT"
DEB="$OUT/${PACKAGE}_${VERSION}_${ARCH}.deb"
dpkg-deb --build --root-owner-group "$ROOT" "$DEB" > /dev/null
echo "$DEB"
