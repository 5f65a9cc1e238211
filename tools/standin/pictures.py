"""Small PNG pictures drawn from a seed, for the stand-in's catalogue.

Standard library only. A picture is a vertical colour gradient with a few
rectangles and discs on it, drawn row by row (each shape is a span of a row),
so even banner-sized pictures take a few milliseconds. A page background is
soft instead: stretched under a skin's dim layer, a hard-edged shape would
read as a fault of the client's painting. The same arguments always give the
same bytes.
"""

import random
import struct
import zlib

PALETTE = [
    (0x2b, 0x59, 0xc3), (0xe0, 0x6c, 0x3c), (0x3c, 0xb3, 0x71), (0x9b, 0x59, 0xb6),
    (0xf1, 0xc4, 0x0f), (0x1a, 0xbc, 0x9c), (0xe7, 0x4c, 0x3c), (0x34, 0x49, 0x5e),
    (0xd3, 0x54, 0x00), (0x16, 0xa0, 0x85), (0x8e, 0x44, 0xad), (0x27, 0xae, 0x60),
]


def encode(width, height, rows, level=1):
    """A PNG of RGB rows (each width * 3 bytes)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, level)) +
            chunk(b"IEND", b""))


def _mix(a, b, t):
    return tuple(int(x + (y - x) * t) for x, y in zip(a, b))


def draw(width, height, seed):
    """A picture of the given size; the seed chooses colours and shapes."""
    rnd = random.Random(seed)
    top, bottom = rnd.sample(PALETTE, 2)
    bottom = _mix(bottom, (0, 0, 0), 0.55)
    shapes = []
    for _ in range(rnd.randint(3, 6)):
        colour = _mix(rnd.choice(PALETTE), (255, 255, 255), rnd.random() * 0.5)
        if rnd.random() < 0.5:
            x0, y0 = rnd.randrange(width), rnd.randrange(height)
            x1 = min(width, x0 + rnd.randint(width // 8 + 1, width // 2 + 1))
            y1 = min(height, y0 + rnd.randint(height // 8 + 1, height // 2 + 1))
            shapes.append(("rect", (x0, y0, x1, y1), bytes(colour)))
        else:
            r = rnd.randint(min(width, height) // 10 + 1, min(width, height) // 3 + 1)
            shapes.append(("disc", (rnd.randrange(width), rnd.randrange(height), r), bytes(colour)))
    rows = []
    for y in range(height):
        row = bytearray(bytes(_mix(top, bottom, y / max(1, height - 1))) * width)
        for kind, params, colour in shapes:
            if kind == "rect":
                x0, y0, x1, y1 = params
                if not y0 <= y < y1:
                    continue
            else:
                cx, cy, r = params
                dy = y - cy
                if dy * dy >= r * r:
                    continue
                half = int((r * r - dy * dy) ** 0.5)
                x0, x1 = max(0, cx - half), min(width, cx + half)
            if x1 > x0:
                row[x0 * 3:x1 * 3] = colour * (x1 - x0)
        rows.append(row)
    return encode(width, height, rows)


# A page background is worked out on a grid of this many pixels a side and
# each cell drawn as a block: it changes by a few levels from one cell to
# the next, which no eye sees, and it is drawn quickly.
_CELL = 8


def backdrop(width, height, seed):
    """A page background: the blend of four corner colours with a few wide
    glows on it, without an edge anywhere. The seed chooses the colours."""
    rnd = random.Random(seed)
    corners = [_mix(c, (0, 0, 0), 0.35 + 0.3 * rnd.random()) for c in rnd.sample(PALETTE, 4)]
    glows = []
    for _ in range(rnd.randint(2, 3)):
        colour = _mix(rnd.choice(PALETTE), (255, 255, 255), 0.3 * rnd.random())
        radius = (0.3 + 0.3 * rnd.random()) * max(width, height)
        glows.append((rnd.random() * width, rnd.random() * height, radius, colour, 0.35 + 0.3 * rnd.random()))
    columns, lines = -(-width // _CELL), -(-height // _CELL)
    rows = []
    for j in range(lines):
        y = (j + 0.5) * _CELL
        v = y / height
        left, right = _blend(corners[0], corners[2], v), _blend(corners[1], corners[3], v)
        row = bytearray()
        for i in range(columns):
            x = (i + 0.5) * _CELL
            colour = _blend(left, right, x / width)
            for gx, gy, radius, glow, strength in glows:
                d = ((x - gx) ** 2 + (y - gy) ** 2) / (radius * radius)
                if d < 1:
                    # Falls to nothing with a flat slope at the rim.
                    colour = _blend(colour, glow, strength * (1 - d) ** 2)
            row += bytes(round(c) for c in colour) * _CELL
        row = row[:width * 3]
        rows.extend([row] * min(_CELL, height - j * _CELL))
    return encode(width, height, rows)


def _blend(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def noise(size, seed):
    """A picture of about `size` bytes that does not compress (for transfer benches)."""
    rnd = random.Random(seed)
    width = 100
    height = max(1, size // (width * 3))
    rows = [rnd.randbytes(width * 3) for _ in range(height)]
    return encode(width, height, rows, level=0)
