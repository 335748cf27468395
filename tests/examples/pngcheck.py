"""A small PNG reader for the plot tests: signature, chunk CRCs, IHDR, and the
decoded pixels (zlib and the five scanline filters), without any imaging
library.  `python3 pngcheck.py FILE [WIDTH HEIGHT]` checks one file."""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The colours vornak-plot gives the state variables x1, x2, x3, ...
SERIES = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"]


def rgb(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


def chunks(data):
    if data[:8] != SIGNATURE:
        raise ValueError("no PNG signature")
    pos = 8
    while pos < len(data):
        if pos + 12 > len(data):
            raise ValueError("truncated chunk")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in %s chunk" % kind.decode("latin-1"))
        yield kind, body
        pos += 12 + length
        if kind == b"IEND":
            return
    raise ValueError("no IEND chunk")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(path):
    """(width, height, colour type, channels, palette, rows): the unfiltered
    scanlines of the image, each a bytearray."""
    data = open(path, "rb").read()
    parts = list(chunks(data))
    if not parts or parts[0][0] != b"IHDR":
        raise ValueError("IHDR is not the first chunk")
    width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", parts[0][1])
    if interlace != 0:
        raise ValueError("interlaced PNG not supported here")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    if depth != 8 and not (ctype == 3 and depth in (1, 2, 4)):
        raise ValueError("bit depth %d of colour type %d not supported here" % (depth, ctype))
    palette = None
    for kind, body in parts:
        if kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
    raw = zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT"))
    bpp = max(1, channels * depth // 8)
    stride = (width * channels * depth + 7) // 8
    if len(raw) != height * (stride + 1):
        raise ValueError("image data hold %d bytes, want %d" % (len(raw), height * (stride + 1)))
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif f != 0:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                if f == 1:
                    line[i] = (line[i] + a) & 255
                elif f == 3:
                    line[i] = (line[i] + (a + b) // 2) & 255
                elif f == 4:
                    line[i] = (line[i] + paeth(a, b, c)) & 255
                else:
                    raise ValueError("unknown filter %d in row %d" % (f, y))
        rows.append(line)
        prev = line
    return width, height, ctype, channels, depth, palette, rows


def pixels(path):
    """(width, height, rows): every row a list of (r, g, b)."""
    width, height, ctype, channels, depth, palette, rows = decode(path)
    out = []
    for line in rows:
        if ctype == 3:
            per = 8 // depth
            out.append([palette[(line[x // per] >> (8 - depth * (x % per + 1)))
                                & ((1 << depth) - 1)] for x in range(width)])
        elif channels >= 3:
            out.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        else:
            out.append([(line[x * channels],) * 3 for x in range(width)])
    return width, height, out


def read_png(path):
    """(width, height, set of (r, g, b) colours of the pixels)."""
    width, height, rows = pixels(path)
    colours = set()
    for row in rows:
        colours.update(row)
    return width, height, colours


if __name__ == "__main__":
    w, h, cols = read_png(sys.argv[1])
    print("%dx%d, %d colours" % (w, h, len(cols)))
    if len(sys.argv) == 4 and (w, h) != (int(sys.argv[2]), int(sys.argv[3])):
        sys.exit("size %dx%d, want %sx%s" % (w, h, sys.argv[2], sys.argv[3]))
    sys.exit(0 if len(cols) > 1 else "a blank picture")
