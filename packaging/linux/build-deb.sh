#!/usr/bin/env bash
# Builds the Debian package from the program and the files CMake generated,
# with dpkg's own tools: dpkg-shlibdeps computes the dependencies from the
# binary, dpkg-gencontrol writes the control file from debian/control and
# debian/changelog, dpkg-deb builds the archive.
# Usage: build-deb.sh <program> <generated-dir> <icons-dir> <screenshot> <work-dir> <out.deb> <locale-dir>
# The generated folder holds control, changelog, copyright, <identifier>.desktop,
# <identifier>.metainfo.xml and <package>.1, and the file
# names.txt with two lines: the package name and the identifier. The locale
# folder holds the compiled catalogues, <lang>/LC_MESSAGES/<package>.mo.
set -euo pipefail
program=$1 generated=$2 icons=$3 screenshot=$4 work=$5 out=$6 locales=$7
{ read -r package; read -r identifier; } <"$generated/names.txt"

rm -rf "$work"
mkdir -p "$work/debian"
cp "$generated/control" "$generated/changelog" "$work/debian/"
root=$work/debian/$package
umask 022

# Stripped as dh_strip would; the release program already is.
install -D -m 0755 "$program" "$root/usr/bin/$package"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$root/usr/bin/$package"

install -D -m 0644 "$generated/$identifier.desktop" "$root/usr/share/applications/$identifier.desktop"
install -D -m 0644 "$generated/$identifier.metainfo.xml" "$root/usr/share/metainfo/$identifier.metainfo.xml"
install -D -m 0644 "$screenshot" "$root/usr/share/$identifier/screenshot.png"
# The program's texts in other languages, where it looks for them.
for mo in "$locales"/*/LC_MESSAGES/"$package".mo; do
  [ -f "$mo" ] || continue
  install -D -m 0644 "$mo" "$root/usr/share/locale/${mo#"$locales"/}"
done

# Every size of the artwork; 128x128@2x is the theme's 128x128@2 folder.
for png in "$icons"/*.png; do
  size=$(basename "$png" .png)
  size=${size%x}
  install -D -m 0644 "$png" "$root/usr/share/icons/hicolor/$size/apps/$identifier.png"
done
install -D -m 0644 "$icons/icon.svg" "$root/usr/share/icons/hicolor/scalable/apps/$identifier.svg"

doc=$root/usr/share/doc/$package
install -D -m 0644 "$generated/copyright" "$doc/copyright"
mkdir -p "$root/usr/share/man/man1"
gzip -9nc "$generated/changelog" >"$doc/changelog.gz"
gzip -9nc "$generated/$package.1" >"$root/usr/share/man/man1/$package.1.gz"
chmod 0644 "$doc/changelog.gz" "$root/usr/share/man/man1/$package.1.gz"

(
  cd "$work"
  mkdir -p "debian/$package/DEBIAN"
  dpkg-shlibdeps -Tdebian/substvars "debian/$package/usr/bin/$package"
  dpkg-gencontrol -p"$package" -P"debian/$package" -Tdebian/substvars
  cd "debian/$package"
  find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums
  chmod 0644 DEBIAN/control DEBIAN/md5sums
)
mkdir -p "$(dirname "$out")"
dpkg-deb --root-owner-group -Zxz --build "$root" "$out.tmp" >/dev/null
mv "$out.tmp" "$out"
