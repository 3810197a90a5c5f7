"""Checks a screenshot of a drop's plot or of the page of drops for what a
person would see: ink inside a region, and pixels of a given colour there.

    check_browser_png.py FILE.png X0 Y0 X1 Y1 MIN_INK COLOUR:MIN_PIXELS...

X0 Y0 X1 Y1 bound the region in pixels; MIN_INK is the least share (0 to 1)
of its pixels that must be inked (a channel below 200: text, lines and
points, not the light grid or background); each COLOUR (#rrggbb) must cover
at least MIN_PIXELS pixels of the region (within a small tolerance, for
anti-aliasing). Exits 1 with a line per failure. Reads the PNG with the
standard library alone.
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("unsupported PNG: depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return width, height, channels, rows


def main(argv):
    path = argv[1]
    x0, y0, x1, y1 = (int(v) for v in argv[2:6])
    min_ink = float(argv[6])
    wanted = []
    for wanted_colour in argv[7:]:
        colour, least = wanted_colour.split(":")
        rgb = tuple(int(colour[k:k + 2], 16) for k in (1, 3, 5))
        wanted.append((colour, rgb, int(least)))

    width, height, channels, rows = read_png(path)
    x1, y1 = min(x1, width), min(y1, height)
    failures = []
    if x1 <= x0 or y1 <= y0:
        failures.append("%s: region %s lies outside the %dx%d image" % (path, argv[2:6], width, height))
    ink, total = 0, 0
    found = [0] * len(wanted)
    for y in range(y0, y1):
        line = rows[y]
        for x in range(x0, x1):
            r, g, b = line[x * channels], line[x * channels + 1], line[x * channels + 2]
            total += 1
            if r < 200 or g < 200 or b < 200:
                ink += 1
            for k, (_, rgb, _) in enumerate(wanted):
                if abs(r - rgb[0]) <= 24 and abs(g - rgb[1]) <= 24 and abs(b - rgb[2]) <= 24:
                    found[k] += 1
    share = ink / total if total else 0.0
    if share < min_ink:
        failures.append("%s: %.4f of the region inked, at least %.4f expected" % (path, share, min_ink))
    for (colour, _, least), n in zip(wanted, found):
        if n < least:
            failures.append("%s: %d pixels of %s, at least %d expected" % (path, n, colour, least))
    for f in failures:
        print(f)
    if not failures:
        print("%s: %dx%d, %.3f of the region inked, colours %s" % (
            path, width, height, share, ", ".join("%s %d" % (w[0], n) for w, n in zip(wanted, found))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
