#!/usr/bin/env python3
"""Bytes of a MinGW (GNU ld) link map by where they came from.

  tools/link-map-sizes.py build/size-map/velmora-workbay.map [--members N]

Counts the input sections placed in output sections that take room in the
file (not .bss, not debug sections) and sums them by library and by archive
member. Section padding and the PE headers are not counted, so the total is
a little under the file's size.
"""
import argparse
import collections
import os
import re

SKIP_OUTPUT = re.compile(r"^\.(bss|debug|zdebug)|^/")
INPUT = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$")


def owner(path):
    path = path.strip()
    m = re.match(r"(.*\.a)\((.*)\)$", path)
    if m:
        return os.path.basename(m.group(1)), m.group(2)
    if ".ltrans" in path:
        return "program (link-time optimised)", ""
    return os.path.basename(path), ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("map")
    ap.add_argument("--members", type=int, default=25)
    args = ap.parse_args()
    lines = open(args.map, encoding="utf-8", errors="replace").read().splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("Linker script and memory map"))
    by_lib, by_member = collections.Counter(), collections.Counter()
    out, pending = None, None
    for line in lines[start:]:
        if line and not line[0].isspace():
            out = line.split()[0]
            pending = None
            continue
        if out is None or SKIP_OUTPUT.search(out):
            continue
        # A long input section name sits alone on its line; its address,
        # size and file follow on the next.
        if re.match(r"^ \S+$", line):
            pending = line.strip()
            continue
        m = INPUT.match(line)
        if not m or (m.group(1) is None and pending is None):
            pending = None
            continue
        size = int(m.group(3), 16)
        pending = None
        if size == 0 or m.group(4).startswith("*"):
            continue
        lib, member = owner(m.group(4))
        by_lib[lib] += size
        by_member[(lib, member)] += size
    total = sum(by_lib.values())
    print(f"{'bytes':>10}  library")
    for lib, size in by_lib.most_common():
        print(f"{size:>10}  {lib}")
    print(f"{total:>10}  total")
    print()
    print(f"{'bytes':>10}  archive member")
    for (lib, member), size in by_member.most_common(args.members):
        print(f"{size:>10}  {lib}({member})" if member else f"{size:>10}  {lib}")


if __name__ == "__main__":
    main()
