#!/bin/sh
# Usage: names.sh <po-dir> <product name> <summary> <out.rc>
# The string table the Start-menu shortcut takes its name (string 1) and
# its description (string 2) from, in English and in every language of
# po/, each as its .po translates the English. Windows picks the string in
# the user's UI language.
set -eu
po=$1 name=$2 summary=$3 out=$4

# The msgstr of the msgid that is exactly $2 in $1; the English without one.
translated() {
  pattern=$(printf '%s' "$2" | sed 's/[][\.*^$]/\\&/g')
  text=$(msggrep --msgid -e "^$pattern\$" "$1" | msgexec -i - sh -c '[ -z "$MSGEXEC_MSGID" ] || cat')
  [ -n "$text" ] || text=$2
  printf '%s' "$text" | sed 's/"/""/g'
}
table() {
  printf 'LANGUAGE %s\nSTRINGTABLE\nBEGIN\n  1 "%s"\n  2 "%s"\nEND\n\n' "$1" "$2" "$3"
}

{
  printf '// Generated from po/ at build time.\n#pragma code_page(65001)\n\n'
  table "0x09, 0x01" "$(printf '%s' "$name" | sed 's/"/""/g')" "$(printf '%s' "$summary" | sed 's/"/""/g')"
  while read -r lang; do
    [ -n "$lang" ] || continue
    # The language's identifier, every country's (SUBLANG_NEUTRAL).
    case $lang in
      ar) id="0x01, 0x00" ;;
      *) echo "names.sh: no Windows language identifier for '$lang': add it here" >&2; exit 1 ;;
    esac
    table "$id" "$(translated "$po/$lang.po" "$name")" "$(translated "$po/$lang.po" "$summary")"
  done <"$po/LINGUAS"
} >"$out.tmp"
mv "$out.tmp" "$out"
