#!/usr/bin/env bash
# The Debian package as a user meets it: installed with apt, started from
# PATH and through its desktop entry under Xvfb, removed again, leaving none
# of its files. Needs root (as the test machine and CI run).
# Usage: deb_test.sh <package.deb> <package> <identifier> <icons-dir> <xdriver>
#        deb_test.sh --remove <package>     (the cleanup step: purge it if present)
set -uo pipefail
export DEBIAN_FRONTEND=noninteractive

remove() {
  if dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -q .; then
    apt-get remove --purge -y -qq "$1" >/dev/null 2>&1 || dpkg --purge "$1" >/dev/null 2>&1
  fi
  ! dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qv not-installed
}

if [ "$(id -u)" -ne 0 ]; then
  echo "deb_test.sh: SKIPPED: installing a package needs root (the test machine and CI run as root)"
  exit 77
fi
# One install at a time on this machine, across build trees too: the
# cleanup as well, or it would remove another tree's install mid-test.
exec 8>/tmp/velmora-deb-test.lock
flock -w 300 8 || { echo "deb_test.sh: another run holds the package lock"; exit 1; }
if [ "${1:-}" = --remove ]; then
  remove "$2" || { echo "FAIL could not remove $2"; exit 1; }
  exit 0
fi

deb=$(realpath "$1") package=$2 identifier=$3 icons=$4 xdriver=$5

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  remove "$package" >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A leftover of an interrupted run goes first.
remove "$package" || { echo "FAIL a copy of $package is installed and cannot be removed"; exit 1; }

if ! apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"
  echo "FAIL apt-get install $deb"
  exit 1
fi
ok "apt-get install ./$(basename "$deb")"
dpkg -L "$package" | sort >"$work/files"

# Everything the package must put in place, from its own list.
expected=(/usr/bin/"$package"
          /usr/share/applications/"$identifier".desktop
          /usr/share/metainfo/"$identifier".metainfo.xml
          /usr/share/"$identifier"/screenshot.png
          /usr/share/icons/hicolor/scalable/apps/"$identifier".svg
          /usr/share/doc/"$package"/copyright
          /usr/share/doc/"$package"/changelog.gz
          /usr/share/locale/ar/LC_MESSAGES/"$package".mo)
for png in "$icons"/*.png; do
  size=$(basename "$png" .png)
  expected+=(/usr/share/icons/hicolor/"${size%x}"/apps/"$identifier".png)
done
for f in "${expected[@]}"; do
  if grep -qxF "$f" "$work/files" && [ -f "$f" ]; then ok "installed $f"; else fail "not installed: $f"; fi
done
for png in "$icons"/*.png; do
  size=$(basename "$png" .png)
  cmp -s "$png" /usr/share/icons/hicolor/"${size%x}"/apps/"$identifier".png || fail "icon $size differs from icons/"
done

# A private display; windows are found by their class, as a desktop would.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "FAIL Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# Top-level windows whose WM_CLASS is the identifier, both parts: "id pid" lines.
windows_of_class() {
  local w class
  for w in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ {print $1}'); do
    class=$(xprop -id "$w" WM_CLASS 2>/dev/null)
    [ "$class" = "WM_CLASS(STRING) = \"$identifier\", \"$identifier\"" ] || continue
    echo "$w $(xprop -id "$w" _NET_WM_PID 2>/dev/null | awk '{print $3}')"
  done
}
wait_window_of_class() {
  local found
  for _ in $(seq 600); do
    found=$(windows_of_class | head -n1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
# Closes the window as a user would and waits for its process to end.
close_and_wait() {  # <pid>
  "$xdriver" close "$1" || return 1
  for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# The program runs as a user with a home folder of the test's: what it
# keeps there (its data folder, the engine's caches) goes with the test.
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# From PATH, as typed in a terminal.
program=$(env -i PATH=/usr/local/bin:/usr/bin:/bin bash -c "command -v $package")
[ "$program" = /usr/bin/"$package" ] && ok "$package on PATH is /usr/bin/$package" ||
  fail "$package on PATH is '$program'"
env -u G_MESSAGES_DEBUG PATH=/usr/local/bin:/usr/bin:/bin "$package" >"$work/path.out" 2>&1 &
app=$!
pids+=("$app")
if found=$(wait_window_of_class) && [ "${found#* }" = "$app" ]; then
  ok "$package from PATH shows a window of class $identifier"
  close_and_wait "$app" && wait "$app" && ok "closed, exit status 0" || fail "did not end with 0 once closed"
else
  fail "no window of class $identifier from $package (found '${found:-}')"
  xwininfo -root -children | grep -v '^$'
  cat "$work/path.out"
fi

# Through the desktop entry; the launcher takes the entry's file name.
gtk4-launch "$identifier.desktop" >"$work/launch.out" 2>&1 || fail "gtk4-launch: $(cat "$work/launch.out")"
if found=$(wait_window_of_class); then
  pid=${found#* }
  pids+=("$pid")
  [ "$(readlink "/proc/$pid/exe")" = /usr/bin/"$package" ] &&
    ok "gtk4-launch $identifier.desktop started /usr/bin/$package with a window of class $identifier" ||
    fail "the window's process is $(readlink "/proc/$pid/exe")"
  close_and_wait "$pid" || fail "the launched program did not end once closed"
else
  fail "no window of class $identifier after gtk4-launch"
  xwininfo -root -children | grep -v '^$'
  ps -eo pid,stat,etime,args | grep "[/]usr/bin/$package" || echo "(no process of /usr/bin/$package)"
  cat "$work/launch.out"
fi

# Removed, none of its files stay.
if apt-get remove --purge -y -qq "$package" >"$work/apt.log" 2>&1; then
  ok "apt-get remove --purge $package"
else
  cat "$work/apt.log"
  fail "apt-get remove --purge $package"
fi
left=0
while read -r f; do
  [ -f "$f" ] || [ -L "$f" ] || continue
  fail "left behind: $f"
  left=1
done <"$work/files"
[ -e /usr/share/"$identifier" ] && fail "left behind: /usr/share/$identifier"
[ -e /usr/share/doc/"$package" ] && fail "left behind: /usr/share/doc/$package"
[ $left -eq 0 ] && ok "no file of the package is left ($(wc -l <"$work/files") paths checked)"

[ "$failures" -eq 0 ] || { echo "deb_test.sh: $failures check(s) failed"; exit 1; }
