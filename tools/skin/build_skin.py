#!/usr/bin/env python3
"""Builds one skin archive from its sources.

A skin source folder holds layout files (*.xml) and images drawn as SVG under
img/. Every SVG becomes a PNG of the same name:

  * a plain SVG is rendered at its own size;
  * an SVG whose root element carries data-sizes="16 32 ..." is a set of icons,
    rendered once per size as <name>_<size>.png;
  * an SVG whose root element carries data-apng-frames="N" is an animation:
    the text {{a:b}} inside it is replaced, frame by frame, with a value that
    runs from a towards b; each frame is rendered and the frames are put
    together as an animated PNG (data-apng-delay-ms gives the frame time,
    data-apng-plays the number of plays, 0 or missing for endless).

Several source folders may be given: a later folder's file replaces an
earlier one's of the same name. The archive is written reproducibly (sorted
names, fixed times), so the same sources always give the same bytes.

Only the Python standard library and the rsvg-convert program are used.
"""
import argparse
import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
TOKEN = re.compile(r"\{\{\s*(-?[0-9.]+)\s*:\s*(-?[0-9.]+)\s*\}\}")


class SkinError(Exception):
    pass


def read_chunks(data, where):
    if not data.startswith(PNG_SIGNATURE):
        raise SkinError(f"{where}: not a PNG file")
    pos = len(PNG_SIGNATURE)
    chunks = []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise SkinError(f"{where}: cut-off chunk {kind!r}")
        chunks.append((kind, body))
        pos += 12 + length
        if kind == b"IEND":
            return chunks
    raise SkinError(f"{where}: no IEND chunk")


def chunk(kind, body):
    crc = zlib.crc32(kind + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)


def assemble_apng(frames, delay_ms, plays, where):
    """Puts full-size PNG frames together as one animated PNG."""
    if len(frames) < 2:
        raise SkinError(f"{where}: an animation needs at least two frames")
    header = None
    out = [PNG_SIGNATURE]
    sequence = 0
    for index, data in enumerate(frames):
        chunks = read_chunks(data, f"{where} frame {index}")
        ihdr = next((body for kind, body in chunks if kind == b"IHDR"), None)
        idat = [body for kind, body in chunks if kind == b"IDAT"]
        if ihdr is None or not idat:
            raise SkinError(f"{where} frame {index}: no image data")
        if header is None:
            header = ihdr
            out.append(chunk(b"IHDR", ihdr))
            out.append(chunk(b"acTL", struct.pack(">II", len(frames), plays)))
        elif ihdr != header:
            raise SkinError(f"{where} frame {index}: size or pixel format differs from frame 0")
        width, height = struct.unpack(">II", header[:8])
        # Every frame covers the whole canvas and replaces it (blend: source),
        # so the dispose mode does not matter; "none" keeps decoders simple.
        fctl = struct.pack(">IIIIIHHBB", sequence, width, height, 0, 0, delay_ms, 1000, 0, 0)
        out.append(chunk(b"fcTL", fctl))
        sequence += 1
        for body in idat:
            if index == 0:
                out.append(chunk(b"IDAT", body))
            else:
                out.append(chunk(b"fdAT", struct.pack(">I", sequence) + body))
                sequence += 1
    out.append(chunk(b"IEND", b""))
    return b"".join(out)


def render(rsvg, svg_text, width=None, height=None, where=""):
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False, encoding="utf-8") as f:
        f.write(svg_text)
        name = f.name
    try:
        cmd = [rsvg, "--format=png"]
        if width:
            cmd += ["--width", str(width), "--height", str(height)]
        cmd.append(name)
        result = subprocess.run(cmd, capture_output=True)
    finally:
        os.unlink(name)
    if result.returncode != 0 or not result.stdout.startswith(PNG_SIGNATURE):
        raise SkinError(f"{where}: rsvg-convert failed: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def svg_root(text, where):
    try:
        return ET.fromstring(text)
    except ET.ParseError as e:
        raise SkinError(f"{where}: {e}") from None


def frame_text(text, index, count, plays):
    # An endless loop must not repeat its first picture at the end, so the
    # value stops one step short of b; an animation that plays a fixed number
    # of times ends exactly on b.
    t = index / count if plays == 0 else index / (count - 1)

    def value(match):
        a, b = float(match.group(1)), float(match.group(2))
        return f"{a + (b - a) * t:.4f}"
    return TOKEN.sub(value, text)


def build_svg(rsvg, rel, path):
    """Returns [(archive name, bytes)] for one SVG source."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    root = svg_root(text, rel)
    stem = rel[:-len(".svg")]
    frames = root.get("data-apng-frames")
    sizes = root.get("data-sizes")
    if frames:
        count = int(frames)
        delay = int(root.get("data-apng-delay-ms", "80"))
        plays = int(root.get("data-apng-plays", "0"))
        if count < 2 or not TOKEN.search(text):
            raise SkinError(f"{rel}: an animation needs at least two frames and a {{{{a:b}}}} value")
        pngs = [render(rsvg, frame_text(text, i, count, plays), where=rel) for i in range(count)]
        return [(stem + ".png", assemble_apng(pngs, delay, plays, rel))]
    if TOKEN.search(text):
        raise SkinError(f"{rel}: {{{{a:b}}}} values belong in animations only")
    if sizes:
        return [(f"{stem}_{int(s)}.png", render(rsvg, text, int(s), int(s), rel)) for s in sizes.split()]
    return [(stem + ".png", render(rsvg, text, where=rel))]


def collect_sources(folders):
    sources = {}
    for folder in folders:
        for base, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(base, name)
                rel = os.path.relpath(path, folder).replace(os.sep, "/")
                sources[rel] = path
    return sources


def build(folders, rsvg, jobs):
    entries = {}
    svgs = []
    for rel, path in sorted(collect_sources(folders).items()):
        if rel.endswith(".xml"):
            with open(path, "rb") as f:
                data = f.read()
            svg_root(data, rel)  # a layout that is not well-formed fails the build here
            entries[rel] = data
        elif rel.endswith(".svg"):
            svgs.append((rel, path))
        else:
            raise SkinError(f"{rel}: a skin holds only layouts (.xml) and SVG drawings (.svg)")
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for result in pool.map(lambda item: build_svg(rsvg, *item), svgs):
            for name, data in result:
                if name in entries:
                    raise SkinError(f"{name}: made twice")
                entries[name] = data
    return entries


def write_zip(entries, out):
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            info.create_system = 3
            z.writestr(info, entries[name])
    os.replace(tmp, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="the skin archive to write")
    parser.add_argument("--rsvg", default="rsvg-convert")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("sources", nargs="+", help="source folders, later ones win")
    args = parser.parse_args()
    try:
        write_zip(build(args.sources, args.rsvg, args.jobs), args.out)
    except (SkinError, OSError) as e:
        print(f"build_skin: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
