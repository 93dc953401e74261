#!/usr/bin/env python3
"""Packs the web build's files: the assets and the baked art, one set of packs
for each baked scale, so that a page fetches only its own scale's pictures.

  web_pack.py --assets DIR --baked DIR --stages stages.json --buckets 0,4 --out SITE/art
              [--optipng PROGRAM --png-cache DIR --jobs N]

For each scale step B it writes SITE/art/bB.json, the packs in the order the
page fetches them, and SITE/art/bB/NAME.data, each pack's files one after
another:
  first      what start-up and the menu need: the fonts, the sounds, the
             menu, the stage select, the options panel, the feedback, the
             banner (drawn whole, not baked by pieces); fetched before the
             game starts
  shell      the end screen
  stageN     stage N's room and its exit, in play order
  rest       any art file left (none, unless a file is added without a stage)
A pack lists its files as [path under /share/latchkey, offset, length]; a
drawing's baked files come before the drawing itself, so that a page that
has the drawing has all of it, and "needs" the packs holding the pages it
shares with other drawings (a page is sent once; the room kit's pages, which
rooms share, go in a pack "kit" of their own). A baked index keeps only the pack's scale.
The room kit (kit/) is for drawing rooms, not for playing, and the oblique
faces are for librsvg alone: both are left out.
Hit masks are sent in the three bands the game tells apart (MASK_BANDS).
With --optipng each baked page is compressed again, losslessly and with the
same colour type and depth (the game's PNG reader is small), about a sixth
smaller; the results are kept in --png-cache by the page's contents.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import shutil
import subprocess
import sys
import zlib


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--assets", required=True)
    ap.add_argument("--baked", required=True)
    ap.add_argument("--stages", required=True)
    ap.add_argument("--buckets", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--optipng")
    ap.add_argument("--png-cache")
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    global optimise
    optimise = PngOptimiser(a.optipng, a.png_cache, a.jobs) if a.optipng else None
    buckets = [int(b) for b in a.buckets.split(",") if b != ""]

    art = []  # every drawing the game may show, relative to the assets
    other = []  # every other file of the assets
    for root, dirs, files in os.walk(a.assets):
        dirs.sort()
        rel_root = os.path.relpath(root, a.assets)
        if rel_root.split(os.sep)[0] == "kit":
            continue
        for f in sorted(files):
            rel = os.path.normpath(os.path.join(rel_root, f)).replace(os.sep, "/")
            drawing = rel.endswith(".svg") and os.path.exists(os.path.join(a.baked, rel + ".json"))
            if rel in LIBRSVG_ONLY:
                continue
            (art if drawing else other).append(rel)

    with open(a.stages) as f:
        stages = json.load(f)["stages"]
    first = [r for r in art if r.split("/")[0] == "shared" or r in ("screens/menuScreen.svg", "screens/selectScreen.svg")]
    shell = [r for r in art if r.split("/")[0] == "screens" and r not in first]
    packs = [("first", first, other), ("shell", shell, [])]
    taken = set(first) | set(shell)
    for i, s in enumerate(stages):
        files = [f for f in ("rooms/CH%d.svg" % s["code"], "exits/%s.svg" % s["exit"]) if f in art]
        missing = [f for f in ("rooms/CH%d.svg" % s["code"],) if f not in art]
        if missing:
            sys.exit("web_pack: stage %d: no %s" % (i + 1, missing[0]))
        packs.append(("stage%d" % (i + 1), files, []))
        taken.update(files)
    rest = [r for r in art if r not in taken]
    if rest:
        packs.append(("rest", rest, []))

    # Baked files not of a drawing at any scale (the icon, the banner).
    unscaled = []
    for root, dirs, files in os.walk(a.baked):
        for f in files:
            rel = os.path.relpath(os.path.join(root, f), a.baked).replace(os.sep, "/")
            if f.endswith(".png") and ".svg.b" not in f:
                unscaled.append(rel)

    if optimise:  # every page at once, on every job
        optimise.prepare(sorted({os.path.join(a.baked, page) for rel in taken | set(rest) for b in buckets
                                 for page in pages_of(a.baked, rel, b)}))
    for b in buckets:
        outdir = os.path.join(a.out, "b%d" % b)
        os.makedirs(outdir, exist_ok=True)
        # A drawing's pieces may lie on the pages of another (the bake keeps
        # a piece drawn alike in two files once, often on a sheet of the room
        # kit). Each page used is sent once, in the pack of the drawing it
        # belongs to (the kit's in a pack of their own), and a pack names the
        # packs it needs besides itself.
        bpacks = [(name, drawings, plain) for name, drawings, plain in packs]
        owner = {rel: i for i, (_, drawings, _) in enumerate(bpacks) for rel in drawings}
        page_pack, needs = {}, [set() for _ in bpacks]
        for i, (_, drawings, _) in enumerate(bpacks):
            for rel in drawings:
                for page in pages_of(a.baked, rel, b):
                    home = owner.get(page.rsplit(".b%d." % b, 1)[0])
                    if home is None:
                        if not any(n == "kit" for n, _, _ in bpacks):
                            bpacks.append(("kit", [], []))
                            needs.append(set())
                        home = [n for n, _, _ in bpacks].index("kit")
                    page_pack[page] = home
                    if home != i:
                        needs[i].add(home)
        index = {"bucket": b, "packs": []}
        for i, (name, drawings, plain) in enumerate(bpacks):
            entries = []  # (path under /share/latchkey, bytes)
            for rel in plain:
                entries.append((rel, read(os.path.join(a.assets, rel))))
            if name == "first":
                for rel in sorted(unscaled):
                    entries.append(("baked/" + rel, read(os.path.join(a.baked, rel))))
            for page in sorted(pg for pg, home in page_pack.items() if home == i):
                path = os.path.join(a.baked, page)
                entries.append(("baked/" + page, optimise.read(path) if optimise else read(path)))
            for rel in drawings:
                entries.extend(baked_files(a.baked, rel, b))
                entries.append((rel, read(os.path.join(a.assets, rel))))
            listing, offset = [], 0
            tmp = os.path.join(outdir, name + ".data.tmp")
            with open(tmp, "wb") as out:
                for path, data in entries:
                    out.write(data)
                    listing.append([path, offset, len(data)])
                    offset += len(data)
            os.replace(tmp, os.path.join(outdir, name + ".data"))
            index["packs"].append({"name": name, "bytes": offset, "art": drawings, "needs": sorted(needs[i]),
                                   "files": listing})
        write_json(os.path.join(a.out, "b%d.json" % b), index)


def baked_index(baked, rel):
    path = os.path.join(baked, rel + ".json")
    if not os.path.exists(path):
        sys.exit("web_pack: %s is not baked (no %s)" % (rel, path))
    with open(path) as f:
        return json.load(f)


def pages_of(baked, rel, bucket):
    """The pages (relative to baked/) a drawing's pieces lie on at one scale."""
    index = baked_index(baked, rel)
    if bucket not in index["buckets"]:
        sys.exit("web_pack: %s is not baked at step %d" % (rel, bucket))
    return {"%s.b%d.%d.png" % (at[0], bucket, at[1]) for p in index["pieces"] if "at" in p
            for k, at in p["at"].items() if int(k) == bucket}


def baked_files(baked, rel, bucket):
    """A drawing's hit masks and its index, rewritten to name one scale alone."""
    index = baked_index(baked, rel)
    index["buckets"] = [bucket]
    for p in index["pieces"]:
        if "at" in p:
            p["at"] = {k: v for k, v in p["at"].items() if int(k) == bucket}
    out = []
    base = os.path.join(baked, rel)
    if os.path.exists(base + ".mask"):
        out.append(("baked/%s.mask" % rel, banded_mask(read(base + ".mask"), rel)))
    out.append(("baked/%s.json" % rel, json.dumps(index, separators=(",", ":")).encode()))
    return out


optimise = None
# The game asks of a hit mask only whether a value is over 25 (a press lands)
# or over 128 (a point well inside, for the scripts' presses): Piece::hit and
# Piece::samplePoints in src/engine/art.cpp. Each value is sent as the least
# of its band (0, 128 or 255), which answers both alike and deflates to a
# fraction of the size.
MASK_LAND, MASK_INSIDE = 25, 128
MASK_BANDS = bytes(0 if v <= MASK_LAND else MASK_INSIDE if v <= MASK_INSIDE else 255 for v in range(256))
# Faces only librsvg sets type in; a game without it reads only the text
# fields' two (src/platform/common/fonts.cpp).
LIBRSVG_ONLY = {"fonts/DejaVuSans-Oblique.ttf", "fonts/DejaVuSans-BoldOblique.ttf"}


class PngOptimiser:
    """optipng on baked pages, its results kept by the input's hash."""

    def __init__(self, program, cache, jobs):
        self.program, self.cache, self.jobs = program, cache, jobs
        os.makedirs(cache, exist_ok=True)

    def cached(self, path):
        with open(path, "rb") as f:
            return os.path.join(self.cache, hashlib.sha256(f.read()).hexdigest() + ".png")

    def one(self, path):
        done = self.cached(path)
        if os.path.exists(done):
            return
        tmp = "%s.%d.tmp" % (done, os.getpid())
        # Same colour type, depth and palette: only filters and compression.
        subprocess.run([self.program, "-quiet", "-o2", "-nb", "-nc", "-np", "-strip", "all", "-out", tmp, path],
                       check=True)
        if os.path.getsize(tmp) >= os.path.getsize(path):
            shutil.copyfile(path, tmp)
        os.replace(tmp, done)

    def prepare(self, paths):
        with concurrent.futures.ThreadPoolExecutor(self.jobs) as pool:
            list(pool.map(self.one, paths))

    def read(self, path):
        return read(self.cached(path))


def banded_mask(data, rel):
    """A baked hit-mask file (its length in 8 bytes, little-endian, then the
    masks deflated) with every value in its band."""
    n = int.from_bytes(data[:8], "little")
    raw = zlib.decompress(data[8:])
    if len(raw) != n:
        sys.exit("web_pack: %s: the hit masks are damaged" % rel)
    return data[:8] + zlib.compress(raw.translate(MASK_BANDS), 9)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_json(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(value, f, separators=(",", ":"))
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
