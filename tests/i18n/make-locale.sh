#!/bin/sh
# Usage: make-locale.sh <folder> <name>...   (names as ar_EG.UTF-8)
# Compiles locales into <folder> for LOCPATH, so that a test can run in a
# locale the machine has not generated, with nothing written outside the
# build tree. Wine needs it: it takes the user's UI language from the
# locale glibc sets up for LC_MESSAGES, and falls back to en-US when that
# locale does not exist.
set -eu
folder=$1
shift
mkdir -p "$folder"
for name in "$@"; do
  # -c: a warning in the locale's sources is no reason to stop; a locale
  # that was not written still is.
  localedef -c -i "${name%%.*}" -f "${name#*.}" "$folder/$name" || true
  [ -f "$folder/$name/LC_MESSAGES/SYS_LC_MESSAGES" ] || { echo "make-locale.sh: $name not made" >&2; exit 1; }
done
touch "$folder/.made"
