#!/usr/bin/env python3
"""Write a Windows .ico whose entries are the given PNG files, stored as-is.

Usage: render-icons-ico.py OUT.ico A.png [B.png ...]

Vista and later read PNG-compressed entries directly, so no BMP conversion
is needed. Entries are written in the order given; the size comes from each
PNG's IHDR (a 256 px image is stored as 0 in the one-byte fields, as the
format requires).
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data, name):
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        sys.exit(f"{name}: not a PNG")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height or not 1 <= width <= 256:
        sys.exit(f"{name}: need a square image of at most 256 px, got {width}x{height}")
    if (depth, colour) != (8, 6):
        sys.exit(f"{name}: need 8-bit RGBA")
    return width


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__.strip())
    out, inputs = argv[1], argv[2:]
    images = []
    for name in inputs:
        with open(name, "rb") as f:
            data = f.read()
        images.append((png_size(data, name), data))

    header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 = icon, count
    offset = len(header) + 16 * len(images)
    directory = b""
    for size, data in images:
        side = 0 if size == 256 else size
        # width, height, palette size, reserved, colour planes, bits per pixel, bytes, offset
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)

    with open(out, "wb") as f:
        f.write(header + directory + b"".join(data for _, data in images))


if __name__ == "__main__":
    main(sys.argv)
