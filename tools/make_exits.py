#!/usr/bin/env python3
"""Writes the 71 exit animations of Latchkey into assets/exits/.

Every stage leaves through the same little film, 90 frames at 30 per second:
the room dims, the open doorway glows in the middle of the screen, the player
walks into it, the doorway grows until its light fills the whole screen, the
name of the next room appears and everything fades away over the next room.

The game swaps the room underneath while the light covers the screen
(the stage's switchState in src/stages/stages.json), so the cover is fully
opaque from frame COVER_FROM to COVER_UNTIL. Frame 90 draws nothing. The
stages, their number and their animations' names come from that table.

Each stage gets its own accent colour and carries its number on the door.

    python3 tools/make_exits.py [--out DIR]
"""

import argparse
import json
import math
import os

FRAMES = 90
COVER_FROM = 63   # first fully opaque frame of the light
COVER_UNTIL = 74  # last fully opaque frame of the light
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "src", "stages", "stages.json"), encoding="utf-8") as fh:
    TABLE = json.load(fh)["stages"]
STAGES = len(TABLE)
for row in TABLE:
    if not COVER_FROM <= row.get("switchState", 70) <= COVER_UNTIL:
        raise SystemExit(f"make_exits: {row['exit']} switches screens while the light does not cover them")

OUTLINE = "#3b2a20"
CREAM = "#f4e4c1"
CREAM_LIGHT = "#fbf2de"

# name: (fill, lighter tone, darker tone)
PALETTE = {
    "teal": ("#3f7f7a", "#5a9b95", "#2f625e"),
    "terracotta": ("#c8643c", "#da7f56", "#a84f2c"),
    "mustard": ("#e2a63b", "#efc067", "#c48a25"),
    "plum": ("#6b3f5a", "#865672", "#532f45"),
    "olive": ("#8a8a4a", "#a2a262", "#6f6f38"),
    "rust": ("#a2482a", "#b95e3c", "#843820"),
    "brass": ("#c9a44c", "#dfc06e", "#a8863a"),
}
ACCENT_ORDER = ["teal", "terracotta", "mustard", "plum", "olive", "rust", "brass"]
WOOD = ("#9a6a3f", "#b3824f", "#7e5430")
DARK_WOOD = ("#6e4527", "#875a36", "#55341c")

LINE = f'stroke="{OUTLINE}" stroke-width="2" stroke-linejoin="round"'
FONT = 'font-family="DejaVu Sans" font-weight="bold"'


def num(v):
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def file_name(stage):
    return TABLE[stage - 1]["exit"]


def accent(stage):
    return PALETTE[ACCENT_ORDER[(stage - 1) % len(ACCENT_ORDER)]]


def label(stage):
    return "The end" if stage == STAGES else f"Room {stage + 1}"


def keys(*frames):
    """data-keys text from (frame, {prop: value}) pairs."""
    out = []
    for frame, props in frames:
        out.append(f"{frame}: " + " ".join(f"{k}={num(v)}" for k, v in props.items()))
    return "; ".join(out)


def part(comment, key_text, body):
    return f'  <!-- {comment} -->\n  <g data-keys="{key_text}">\n{body}  </g>\n'


def burst(rays, r_in, r_out, colour):
    pts = []
    for i in range(rays):
        a = 2 * math.pi * i / rays
        w = math.pi / rays
        pts.append(f"M{num(r_in * math.cos(a - w * 0.2))},{num(r_in * math.sin(a - w * 0.2))} "
                   f"L{num(r_out * math.cos(a - w * 0.5))},{num(r_out * math.sin(a - w * 0.5))} "
                   f"L{num(r_out * math.cos(a + w * 0.5))},{num(r_out * math.sin(a + w * 0.5))} "
                   f"L{num(r_in * math.cos(a + w * 0.2))},{num(r_in * math.sin(a + w * 0.2))} Z")
    return f'    <path d="{" ".join(pts)}" fill="url(#g-rays)"/>\n'


def doorway(stage, acc):
    """The open door around the origin: opening 120 x 200, floor line at y 100."""
    fill, light, dark = acc
    wood, wood_l, wood_d = WOOD
    s = []
    s.append(f'    <ellipse cx="0" cy="104" rx="92" ry="10" fill="{OUTLINE}" opacity="0.25"/>\n')
    # frame
    s.append(f'    <rect x="-74" y="-114" width="148" height="214" fill="{wood}" {LINE}/>\n')
    s.append(f'    <rect x="-74" y="-114" width="148" height="6" fill="{wood_l}"/>\n')
    s.append(f'    <rect x="60" y="-100" width="14" height="200" fill="{wood_d}"/>\n')
    # the light behind the door
    s.append(f'    <rect x="-60" y="-100" width="120" height="200" fill="{light}" {LINE}/>\n')
    s.append(f'    <ellipse cx="0" cy="10" rx="52" ry="84" fill="url(#g-light)"/>\n')
    s.append(f'    <path d="M-60,100 L-30,30 H30 L60,100 Z" fill="{CREAM_LIGHT}" opacity="0.7"/>\n')
    # the leaf, swung open into the room on its left hinge
    s.append(f'    <path d="M-60,-100 L-96,-112 V110 L-60,100 Z" fill="{fill}" {LINE}/>\n')
    s.append(f'    <path d="M-66,-92 L-90,-100 V-10 L-66,-8 Z M-66,8 L-90,10 V96 L-66,92 Z" '
             f'fill="{dark}" opacity="0.75"/>\n')
    s.append(f'    <path d="M-62,-96 V96" stroke="{light}" stroke-width="3" opacity="0.8"/>\n')
    s.append(f'    <circle cx="-88" cy="4" r="4.5" fill="{PALETTE["brass"][0]}" {LINE}/>\n')
    # the stage's number on a plate over the door
    s.append(f'    <rect x="-26" y="-140" width="52" height="30" rx="6" fill="{PALETTE["brass"][0]}" {LINE}/>\n')
    s.append(f'    <rect x="-22" y="-136" width="44" height="5" rx="2.5" fill="{PALETTE["brass"][1]}"/>\n')
    s.append(f'    <text x="0" y="-118" text-anchor="middle" {FONT} font-size="18" '
             f'fill="{OUTLINE}">{stage}</text>\n')
    s.append(f'    <rect x="-74" y="-114" width="148" height="214" fill="none" {LINE}/>\n')
    return "".join(s)


def player(acc):
    """The player seen from behind, feet at the origin, 150 units tall."""
    jumper = PALETTE["teal"] if acc is PALETTE["terracotta"] else PALETTE["terracotta"]
    hair = DARK_WOOD
    s = []
    s.append(f'    <ellipse cx="0" cy="0" rx="34" ry="7" fill="{OUTLINE}" opacity="0.3"/>\n')
    # legs
    s.append(f'    <path d="M-20,-58 L-18,-4 H-4 L-2,-58 Z M2,-58 L4,-4 H18 L20,-58 Z" '
             f'fill="{DARK_WOOD[0]}" {LINE}/>\n')
    s.append(f'    <path d="M-22,-6 H-2 V0 H-22 Z M2,-6 H22 V0 H2 Z" fill="{OUTLINE}"/>\n')
    # body and arms
    s.append(f'    <path d="M-30,-54 Q-32,-104 0,-108 Q32,-104 30,-54 Z" fill="{jumper[0]}" {LINE}/>\n')
    s.append(f'    <path d="M16,-100 Q28,-96 28,-60 L30,-56" fill="none" stroke="{jumper[2]}" '
             f'stroke-width="6" stroke-linecap="round"/>\n')
    s.append(f'    <path d="M-30,-96 Q-42,-80 -40,-60 M30,-96 Q42,-80 40,-60" fill="none" '
             f'stroke="{OUTLINE}" stroke-width="13" stroke-linecap="round"/>\n')
    s.append(f'    <path d="M-30,-96 Q-42,-80 -40,-60 M30,-96 Q42,-80 40,-60" fill="none" '
             f'stroke="{jumper[0]}" stroke-width="9" stroke-linecap="round"/>\n')
    s.append(f'    <path d="M-12,-98 Q0,-92 12,-98" fill="none" stroke="{jumper[1]}" stroke-width="3" '
             f'stroke-linecap="round"/>\n')
    # head, seen from behind: hair
    s.append(f'    <circle cx="0" cy="-126" r="22" fill="{hair[0]}" {LINE}/>\n')
    s.append(f'    <path d="M-12,-140 Q0,-148 12,-140" fill="none" stroke="{hair[1]}" stroke-width="4" '
             f'stroke-linecap="round"/>\n')
    s.append(f'    <path d="M-22,-122 Q-26,-114 -20,-110 M22,-122 Q26,-114 20,-110" fill="none" '
             f'stroke="{hair[2]}" stroke-width="3" stroke-linecap="round"/>\n')
    return "".join(s)


def sparkle(x, y, r, colour):
    return (f'    <path d="M{num(x)},{num(y - r)} L{num(x + r * 0.22)},{num(y - r * 0.22)} '
            f'L{num(x + r)},{num(y)} L{num(x + r * 0.22)},{num(y + r * 0.22)} L{num(x)},{num(y + r)} '
            f'L{num(x - r * 0.22)},{num(y + r * 0.22)} L{num(x - r)},{num(y)} '
            f'L{num(x - r * 0.22)},{num(y - r * 0.22)} Z" fill="{CREAM_LIGHT}" {LINE}/>\n')


def animation(stage):
    name = file_name(stage)
    acc = accent(stage)
    fill, light, dark = acc
    walk = [(1, {"a": 0, "y": 250, "s": 1.5, "r": 0}), (6, {"a": 1, "y": 228})]
    # a swaying walk towards the door, smaller with every step
    steps = [(10, 204, -3, 1.36), (14, 180, 3, 1.22), (18, 158, -3, 1.08), (22, 138, 3, 0.96),
             (26, 121, -2, 0.85), (30, 107, 2, 0.76), (34, 97, -1, 0.68), (38, 90, 0, 0.62)]
    walk += [(f, {"y": y, "r": r, "s": s}) for f, y, r, s in steps]
    walk += [(46, {"a": 0, "y": 86, "s": 0.58})]

    parts = []
    parts.append(part(
        "the room dims",
        keys((1, {"a": 0}), (10, {"a": 0.45}), (COVER_FROM, {"a": 0.45}), (COVER_FROM + 2, {"a": 0})),
        f'    <rect x="-420" y="-260" width="840" height="520" fill="{OUTLINE}"/>\n'))
    parts.append(part(
        "rays of light behind the doorway",
        keys((1, {"a": 0, "s": 0.5, "r": 0}), (12, {"a": 1, "s": 0.9}), (40, {"s": 1.1, "r": 15}),
             (COVER_FROM, {"s": 4, "r": 40}), (COVER_FROM + 2, {"a": 0})),
        burst(16, 60, 260, light)))
    parts.append(part(
        "the open doorway",
        keys((1, {"a": 0, "s": 0.55}), (8, {"a": 1, "s": 0.72}), (40, {"s": 0.88}), (50, {"s": 1.6}),
             (56, {"s": 3}), (COVER_FROM, {"s": 8}), (COVER_FROM + 3, {"a": 0})),
        doorway(stage, acc)))
    parts.append(part("the player walks through", keys(*walk), player(acc)))
    parts.append(part(
        "the light fills the screen",
        keys((1, {"a": 0}), (54, {"a": 0}), (COVER_FROM, {"a": 1}), (COVER_UNTIL, {"a": 1}), (88, {"a": 0})),
        f'    <rect x="-420" y="-260" width="840" height="520" fill="{light}"/>\n'
        f'    <rect x="-420" y="-260" width="840" height="520" fill="url(#g-glow)"/>\n'))
    glints = "".join(sparkle(x, y, r, CREAM_LIGHT) for x, y, r in
                     [(-190, -52, 14), (196, -40, 11), (-150, 52, 9), (168, 60, 15), (0, -92, 10)])
    parts.append(part(
        "sparkles around the room name",
        keys((1, {"a": 0, "s": 0.5, "r": 0}), (64, {"a": 0, "s": 0.5}), (70, {"a": 1, "s": 1, "r": 8}),
             (80, {"a": 1, "s": 1.15, "r": 16}), (86, {"a": 0, "s": 1.25, "r": 22})),
        glints))
    parts.append(part(
        "the name of the next room",
        keys((1, {"a": 0, "s": 0.6}), (64, {"a": 0, "s": 0.6}), (68, {"a": 1, "s": 1.08}), (70, {"s": 1}),
             (80, {"a": 1}), (88, {"a": 0, "s": 1.04})),
        f'    <rect x="-150" y="-44" width="300" height="84" rx="24" fill="{dark}" opacity="0.35"/>\n'
        f'    <text x="0" y="18" text-anchor="middle" {FONT} font-size="52" fill="{CREAM_LIGHT}" '
        f'stroke="{OUTLINE}" stroke-width="6" paint-order="stroke" stroke-linejoin="round">{label(stage)}</text>\n'))

    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 480" width="800" height="480">\n'
        f'<!-- Exit animation of stage {stage}: the game places it at 400, 240 over the room. -->\n'
        '<defs>\n'
        f'  <radialGradient id="g-light"><stop offset="0" stop-color="{CREAM_LIGHT}" stop-opacity="0.95"/>'
        f'<stop offset="1" stop-color="{CREAM_LIGHT}" stop-opacity="0"/></radialGradient>\n'
        # The glow over the whole screen stays inside the cover's rectangle:
        # a picture with no edge inside it is drawn the cheap way.
        f'  <radialGradient id="g-glow" gradientUnits="userSpaceOnUse" cx="0" cy="0" r="330">'
        f'<stop offset="0" stop-color="{CREAM_LIGHT}" stop-opacity="0.95"/>'
        f'<stop offset="1" stop-color="{CREAM_LIGHT}" stop-opacity="0"/></radialGradient>\n'
        f'  <radialGradient id="g-rays" gradientUnits="userSpaceOnUse" cx="0" cy="0" r="260">'
        f'<stop offset="0.2" stop-color="{light}" stop-opacity="0.8"/>'
        f'<stop offset="1" stop-color="{light}" stop-opacity="0"/></radialGradient>\n'
        '</defs>\n'
        f'<g id="{name}" transform="translate(0 0)" data-frames="{FRAMES}" data-stops="{FRAMES}">\n'
        + "".join(parts) +
        '</g>\n'
        '</svg>\n')


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(HERE, "..", "assets", "exits"))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for stage in range(1, STAGES + 1):
        path = os.path.join(args.out, file_name(stage) + ".svg")
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(animation(stage))
    print(f"wrote {STAGES} exit animations to {os.path.normpath(args.out)}")


if __name__ == "__main__":
    main()
