#!/bin/sh
# Usage: po-pairs.sh <file.po> <out>
# Each msgid of the .po and its msgstr as gettext's msgexec reads them, a
# NUL after each: the tests' outside reading of a catalogue.
set -eu
msgexec -i "$1" -- sh -c 'printf "%s\0" "$MSGEXEC_MSGID"; cat; printf "\0"' >"$2.tmp"
mv "$2.tmp" "$2"
