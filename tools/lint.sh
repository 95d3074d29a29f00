#!/usr/bin/env bash
# clang-tidy (.clang-tidy) over the product code: everything the `linux`
# preset builds outside tests/ and bench/, then the Windows-only sources with
# the `windows` preset's compile commands, read by clang as the MinGW target.
# Any finding is an error. Usage: tools/lint.sh [-j jobs] (or make [-j jobs] lint)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=$(nproc)
# `make -j N lint` passes its N on.
if [[ " ${MAKEFLAGS:-} " =~ \ -j([0-9]+)\  ]]; then jobs=${BASH_REMATCH[1]}; fi
while getopts j: opt; do
  case "$opt" in
    j) jobs=$OPTARG ;;
    *) echo "usage: tools/lint.sh [-j jobs]" >&2; exit 2 ;;
  esac
done

tools/deps.sh lint
cmake --preset linux >/dev/null
cmake --preset windows >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# run-clang-tidy has no -warnings-as-errors of its own.
cat >"$work/clang-tidy" <<'EOF'
#!/bin/sh
exec clang-tidy --warnings-as-errors='*' "$@"
EOF
chmod +x "$work/clang-tidy"

# Findings only: not each command line nor the count of system-header warnings.
tidy() {
  run-clang-tidy -quiet -j "$jobs" -clang-tidy-binary "$work/clang-tidy" "$@" 2>&1 |
    { grep -vE -e "^$work/clang-tidy " -e '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' || true; }
  return "${PIPESTATUS[0]}"
}

status=0
echo "lint: Linux build" >&2
tidy -p build/linux "^$root/(src|shell|config|opener|tools)/" || status=1

# clang finds neither MinGW's libstdc++ nor its headers by itself here: the
# target, the sysroot and the C++ folders come from the cross compiler.
cxx=$(sed -n '/"command"/{s/^ *"command": "\([^ ]*\) .*/\1/p;q}' build/windows/compile_commands.json)
target=$("$cxx" -dumpmachine)
search=$(echo | "$cxx" -xc++ -E -v - 2>&1 | sed -n '/^#include <...> search starts here:/,/^End of search list/p')
sysroot=$(realpath "$(sed -n "\|^ *.*/$target/include\$|{s|^ *\(.*\)/include\$|\1|p;q}" <<<"$search")")
args=(-extra-arg-before="--target=$target" -extra-arg="--sysroot=$sysroot")
while read -r dir; do
  args+=(-extra-arg="-isystem$dir")
done < <(grep '/c++' <<<"$search" | sed 's/^ *//')

echo "lint: Windows-only sources ($target)" >&2
tidy -p build/windows "${args[@]}" "^$root/(shell/win32|shell/platform/win32|opener/open_windows)" ||
  status=1

[ "$status" -eq 0 ] && echo "lint: no findings" >&2
exit "$status"
