#!/usr/bin/env bash
# Installs the Debian packages a task needs. Idempotent: when nothing is
# missing it does nothing; otherwise it runs apt-get update once and installs.
# Usage: tools/deps.sh [run|test|fuzz|bench|package|format|lint]...
set -euo pipefail

common=(build-essential cmake ninja-build pkg-config
        libgtk-4-dev libwebkitgtk-6.0-dev glib-networking
        nlohmann-json3-dev libbrotli-dev brotli
        xvfb libx11-dev libxtst-dev libpng-dev
        googletest libgtest-dev libgmock-dev gettext)
mingw=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
       binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev mingw-w64-tools)
# locales: the Wine runs compile the locales they take a UI language from.
test=("${mingw[@]}" wine wine64 openbox nodejs dbus-daemon locales)
fuzz=(clang-14 libclang-rt-14-dev llvm-14)
bench=(libbenchmark-dev chromium gnuplot-nox openssl dbus-daemon python3)
# Building and checking the packages (the tests install and start them too).
package=("${mingw[@]}"
         nsis dpkg-dev lintian desktop-file-utils appstream libgtk-4-bin x11-utils)
# The format check; clang-tidy over both builds (the Windows one through
# MinGW's headers).
format=(clang-format)
lint=(clang-tidy "${format[@]}" "${mingw[@]}")

want=("${common[@]}")
[ $# -eq 0 ] && set -- run
for task in "$@"; do
  case "$task" in
    run) ;;
    test) want+=("${test[@]}" "${package[@]}") ;;
    fuzz) want+=("${test[@]}" "${fuzz[@]}") ;;
    bench) want+=("${bench[@]}") ;;
    package) want+=("${package[@]}") ;;
    format) want+=("${format[@]}") ;;
    lint) want+=("${lint[@]}") ;;
    *) echo "deps.sh: unknown task '$task' (run, test, fuzz, bench, package, format, lint)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  s=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$s" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
