#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's own prefix and
# Wine's debug output off. WINEPREFIX comes from the caller (CTest sets it).
# With --prepare it only makes the prefix, ahead of the tests.
#
# Nothing of a run reaches the user's home folder: Wine's menu builder is
# off (it writes desktop entries, icons and menus there), HOME and the XDG
# folders point inside the prefix, and the Windows user's folders (Desktop,
# Documents, ...) are folders of the prefix rather than links to the home.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix of the build tree}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
export HOME=$WINEPREFIX/home XDG_CONFIG_HOME=$WINEPREFIX/home/.config
export XDG_DATA_HOME=$WINEPREFIX/home/.local/share XDG_CACHE_HOME=$WINEPREFIX/home/.cache
unset XDG_DESKTOP_DIR XDG_DOCUMENTS_DIR XDG_DOWNLOAD_DIR XDG_MUSIC_DIR XDG_PICTURES_DIR
unset XDG_VIDEOS_DIR XDG_TEMPLATES_DIR XDG_PUBLICSHARE_DIR

# Wine links the user's folders to the home folder when it makes a prefix;
# each becomes a plain folder of the prefix.
own_user_folders() {
  local link
  while IFS= read -r -d '' link; do
    rm -f "$link" && mkdir -p "$link"
  done < <(find "$1/drive_c/users" -mindepth 2 -maxdepth 2 -type l -print0 2>/dev/null)
}

# A fresh prefix boots with what it needs of its own.
boot() {
  mkdir -p "$1/home"
  WINEPREFIX=$1 HOME=$1/home wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX=$1 wineserver -w || true
  own_user_folders "$1"
}

# The build tree holding `dir` (the folder with CMakeCache.txt), if any.
build_tree() {
  local d=$1
  while [ "$d" != / ] && [ -n "$d" ]; do
    [ -f "$d/CMakeCache.txt" ] && { printf '%s\n' "$d"; return; }
    d=$(dirname "$d")
  done
}

# Creating a prefix costs Wine about ten seconds; copying one, a fraction of
# a second. So a build tree boots one template and each prefix starts as a
# copy of it. Every step is under a lock: tests run in parallel.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    tree=$(build_tree "$(cd "$WINEPREFIX/.." && pwd)")
    template=${tree:+$tree/wineprefix-template}
    if [ -n "$template" ] && [ "$template" != "$WINEPREFIX" ]; then
      exec 8>"$template.lock"
      flock 8
      if [ ! -f "$template/system.reg" ]; then
        rm -rf "$template"
        mkdir -p "$template"
        boot "$template"
      fi
      flock -u 8
      cp -a "$template/." "$WINEPREFIX/"
    else
      boot "$WINEPREFIX"
    fi
  fi
  flock -u 9
fi
[ "${1:-}" = --prepare ] && exit 0
mkdir -p "$HOME"
exec wine "$@"
