#!/usr/bin/env python3
"""Writes a large uncompressed 8-bit TIFF, a band of rows at a time, for the
bounded-memory benchmark: a smooth pattern with fine texture, so that a
filter has edges to work on. BigTIFF when the classic offsets cannot reach.
Usage: bench/big_tiff.py WIDTH HEIGHT CHANNELS OUT.tif"""
import random
import struct
import sys

ROWS_PER_STRIP = 16


def main():
    width, height, channels = (int(a) for a in sys.argv[1:4])
    out = sys.argv[4]
    rowbytes = width * channels
    nstrips = (height + ROWS_PER_STRIP - 1) // ROWS_PER_STRIP
    big = rowbytes * height + 16 * nstrips + 4096 > 2**32 - 1
    rng = random.Random(29)
    # Two periods of a row, from which each row takes a shifted window.
    texture = bytes((x * 3 // channels + rng.randrange(48)) & 255 for x in range(2 * rowbytes))
    tags = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, channels, 8),
            (259, 3, 1, 1), (262, 3, 1, 2 if channels >= 3 else 1),
            (277, 3, 1, channels), (278, 4, 1, ROWS_PER_STRIP), (284, 3, 1, 1)]
    with open(out, "wb") as f:
        header = 16 if big else 8
        f.write(b"II+\0\x08\0\0\0" + struct.pack("<Q", 0) if big else b"II*\0" + struct.pack("<I", 0))
        data_at = f.tell()
        for y0 in range(0, height, ROWS_PER_STRIP):
            band = bytearray()
            for y in range(y0, min(height, y0 + ROWS_PER_STRIP)):
                shift = (y * 7 * channels) % rowbytes
                band += texture[shift:shift + rowbytes]
            f.write(band)
        offsets = [data_at + s * ROWS_PER_STRIP * rowbytes for s in range(nstrips)]
        counts = [min(ROWS_PER_STRIP, height - s * ROWS_PER_STRIP) * rowbytes for s in range(nstrips)]
        word = "Q" if big else "I"
        arrays_at = f.tell()
        f.write(struct.pack("<%d%s" % (nstrips, word), *offsets))
        counts_at = f.tell()
        f.write(struct.pack("<%d%s" % (nstrips, word), *counts))
        bits_at = f.tell()
        f.write(struct.pack("<%dH" % channels, *([8] * channels)))
        if f.tell() % 2:
            f.write(b"\0")
        long_type = 16 if big else 4
        tags += [(273, long_type, nstrips, arrays_at), (279, long_type, nstrips, counts_at)]
        tags = sorted((t if t[0] != 258 or channels == 1 else (258, 3, channels, bits_at)) for t in tags)
        ifd_at = f.tell()
        if big:
            f.write(struct.pack("<Q", len(tags)))
            for tag, kind, count, value in tags:
                inline = kind == 3 and count == 1
                f.write(struct.pack("<HHQ", tag, kind, count))
                f.write(struct.pack("<HHI", value, 0, 0) if inline else struct.pack("<Q", value))
            f.write(struct.pack("<Q", 0))
            f.seek(8)
            f.write(struct.pack("<Q", ifd_at))
        else:
            f.write(struct.pack("<H", len(tags)))
            for tag, kind, count, value in tags:
                inline = kind == 3 and count == 1
                f.write(struct.pack("<HHI", tag, kind, count))
                f.write(struct.pack("<HH", value, 0) if inline else struct.pack("<I", value))
            f.write(struct.pack("<I", 0))
            f.seek(4)
            f.write(struct.pack("<I", ifd_at))
    del header


if __name__ == "__main__":
    main()
