#!/usr/bin/env bash
# The translations the packages carry: every text of the program, its
# desktop entry and its metainfo has one in each language of po/ (msgcmp
# against the template xgettext made), the desktop entry and the metainfo
# carry each language's name and summary beside the English, and the
# Debian package installs each compiled catalogue where the program looks.
# Usage: translations_test.sh <po-dir> <template.pot> <desktop> <metainfo> <package.deb> <package> <locale-dir>
set -uo pipefail
po=$1 pot=$2 desktop=$3 metainfo=$4 deb=$5 package=$6 locales=$7
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

# The msgstr of the msgid that is exactly $2 in $1, as gettext reads it.
translation() {
  local pattern
  pattern=$(printf '%s' "$2" | sed 's/[][\.*^$]/\\&/g')
  msggrep --msgid -e "^$pattern\$" "$1" | msgexec -i - sh -c '[ -z "$MSGEXEC_MSGID" ] || cat'
}
# The English value of a desktop entry's key.
english() { sed -n "s/^$1=//p" "$desktop"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" || fail "cannot unpack $deb"

while read -r lang; do
  [ -n "$lang" ] || continue
  if out=$(msgcmp "$po/$lang.po" "$pot" 2>&1); then ok "$lang.po translates every text"; else
    printf '%s\n' "$out"
    fail "$lang.po lacks translations (add them to po/$lang.po)"
  fi
  for key in Name GenericName Comment; do
    want=$(translation "$po/$lang.po" "$(english "$key")")
    [ -n "$want" ] || { fail "no $lang translation of the desktop entry's $key"; continue; }
    if grep -qxF "$key[$lang]=$want" "$desktop"; then ok "desktop entry $key[$lang]=$want"; else
      fail "the desktop entry has no $key[$lang]=$want"
    fi
  done
  for tag in name summary; do
    english_text=$(sed -n "s|^ *<$tag>\(.*\)</$tag>\$|\1|p" "$metainfo")
    want=$(translation "$po/$lang.po" "$english_text")
    if [ -n "$english_text" ] && [ -n "$want" ] &&
      grep -qF "<$tag xml:lang=\"$lang\">$want</$tag>" "$metainfo"; then
      ok "metainfo <$tag xml:lang=\"$lang\">$want"
    else
      fail "the metainfo has no $lang $tag for '$english_text'"
    fi
  done
  for f in "usr/share/applications/$(basename "$desktop")" "usr/share/metainfo/$(basename "$metainfo")"; do
    cmp -s "$work/$f" "$( [ "${f#usr/share/applications/}" != "$f" ] && echo "$desktop" || echo "$metainfo")" ||
      fail "the package's /$f is not the merged one"
  done
  mo=usr/share/locale/$lang/LC_MESSAGES/$package.mo
  if cmp -s "$work/$mo" "$locales/$lang/LC_MESSAGES/$package.mo"; then ok "the package installs /$mo"; else
    fail "the package has no /$mo as built"
  fi
done <"$po/LINGUAS"
# The English stays beside them.
grep -qx "Name=$(english Name)" "$desktop" && [ -n "$(english Name)" ] || fail "the desktop entry lost its English name"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
