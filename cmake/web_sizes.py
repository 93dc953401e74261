#!/usr/bin/env python3
"""The web build's download, in bytes as sent: raw, gzip -9 and brotli -q 11.

  web_sizes.py SITE

For each baked scale: the first screen (the page, its program and the first
pack: what is fetched before the menu shows) and the whole game (that and
every other pack of the scale). The service worker's own copy and the home
screen icons are left out: they are fetched after the first frame.
"""
import gzip
import json
import os
import subprocess
import sys


def sizes(path, memo={}):
    if path not in memo:
        with open(path, "rb") as f:
            data = f.read()
        br = subprocess.run(["brotli", "-c", "-q", "11", path], check=True, capture_output=True).stdout
        memo[path] = (len(data), len(gzip.compress(data, 9, mtime=0)), len(br))
    return memo[path]


def total(paths):
    t = [0, 0, 0]
    for p in paths:
        for i, v in enumerate(sizes(p)):
            t[i] += v
    return t


def mb(t):
    return "%6.2f MB raw, %6.2f MB gzip, %6.2f MB brotli" % tuple(v / 1e6 for v in t)


def main():
    site = sys.argv[1]
    page = [os.path.join(site, f) for f in ("index.html", "latchkey.js", "latchkey.wasm")]
    for f in page:
        print("%-28s %s" % (os.path.basename(f), mb(sizes(f))))
    for name in sorted(os.listdir(os.path.join(site, "art"))):
        if not name.endswith(".json"):
            continue
        bucket = name[:-5]
        index = os.path.join(site, "art", name)
        with open(index) as f:
            packs = json.load(f)["packs"]
        data = [os.path.join(site, "art", bucket, p["name"] + ".data") for p in packs]
        first = page + [index, data[0]]
        print("scale %s (%s):" % (bucket, "1x" if bucket == "b0" else "2x" if bucket == "b4" else bucket))
        print("  first screen               %s" % mb(total(first)))
        print("  a room's pack (largest)    %s" % mb(max((sizes(d) for d in data[1:]), key=lambda s: s[2])))
        print("  the whole game             %s" % mb(total(first + data[1:])))


if __name__ == "__main__":
    main()
