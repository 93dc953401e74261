#!/usr/bin/env python3
"""Writes the placeholder rooms assets/rooms/CHn.svg for every level code.

A placeholder room is built from the room kit (assets/kit/*.svg): a wall and a
floor, a door in the middle-left area, a framed sign with the stage number and
a little furniture, plus the objects every level needs:

  levelCHn      the room, state 1 door closed, state 2 door open (data-hint="")
  uksCHn        the door's press area (opacity 0, an opaque rect over the door)
  skipLevelCHn  the Skip button, on the tilt levels
  levelike      the stage label text field, on stages 61 to 71
  asiCH39_1     the inventory slot (with its highlight valgusCH39_1) of CH39

Only files that carry the placeholder marker comment are rewritten; a room
that has been drawn for real is never touched.

    python3 tools/make_kit_rooms.py              # every level
    python3 tools/make_kit_rooms.py CH5 CH7      # just these
    python3 tools/make_kit_rooms.py --dry-run    # say what would happen
"""

import argparse
import copy
import hashlib
import os
import sys
import xml.etree.ElementTree as ET

MARKER = "<!-- kit placeholder room -->"

# Level codes in play order: stage K plays level PLAY_ORDER[K - 1].
PLAY_ORDER = [
    "CH1", "CH2", "CH3", "CH4", "CH5", "CH7", "CH9", "CH13", "CH6", "CH17",
    "CH18", "CH12", "CH8", "CH24", "CH11", "CH16", "CH15", "CH19", "CH10", "CH14",
    "CH20", "CH21", "CH23", "CH22", "CH28", "CH33", "CH36", "CH26", "CH34", "CH32",
    "CH27", "CH35", "CH25", "CH30", "CH31", "CH29", "CH44", "CH38", "CH46", "CH40",
    "CH45", "CH41", "CH43", "CH42", "CH48", "CH39", "CH47", "CH37", "CH56", "CH59",
    "CH53", "CH51", "CH50", "CH54", "CH55", "CH58", "CH49", "CH52", "CH57", "CH60",
    "CH70", "CH63", "CH71", "CH67", "CH62", "CH69", "CH66", "CH64", "CH65", "CH61",
    "CH68",
]

# Levels played by tilting the device; they carry a Skip button.
TILT_LEVELS = {"CH9", "CH10", "CH16", "CH27", "CH31", "CH42", "CH46", "CH60", "CH69"}

# From this stage on the room shows its stage label at the top.
FIRST_LABELLED_STAGE = 61

FLOOR_Y = 362          # where the wall meets the floor
DOOR_W, DOOR_H = 130, 230
INVENTORY_X = 760
INVENTORY_Y = [110, 175, 240, 305, 370]

# Door leaves come in the wood of the kit or painted; each paint is
# (base, lighter, darker) like every fill of the palette.
WOOD = ("#9a6a3f", "#b5844f", "#7f5530")
DOOR_PAINTS = {
    "wood": WOOD,
    "terracotta": ("#c8643c", "#d97e57", "#a9502e"),
    "teal": ("#3f7f7a", "#5a9a94", "#2f6460"),
    "plum": ("#6b3f5a", "#85566f", "#54304a"),
    "olive": ("#8a8a4a", "#a2a25f", "#6f6f39"),
}
# A painted door never matches the wall it stands in.
WALL_PAINT_CLASH = {"wallTerracotta": "terracotta", "wallTeal": "teal"}

SVG_NS = "http://www.w3.org/2000/svg"


class Kit:
    """The top-level symbols of the kit files, by id, in document order."""

    def __init__(self, kit_dir):
        self.symbols = {}
        self.order = []
        for name in sorted(os.listdir(kit_dir)):
            if not name.endswith(".svg"):
                continue
            path = os.path.join(kit_dir, name)
            root = ET.parse(path).getroot()
            for el in root.iter():
                if isinstance(el.tag, str) and el.tag.startswith("{"):
                    el.tag = el.tag.split("}", 1)[1]
            for child in root:
                if child.tag == "g" and child.get("id"):
                    for part in child:
                        flatten_opacity(part)
                    self.symbols[child.get("id")] = child
                    self.order.append(child.get("id"))

    def element(self, sym_id):
        try:
            return copy.deepcopy(self.symbols[sym_id])
        except KeyError:
            sys.exit(f"make_kit_rooms: the kit has no symbol '{sym_id}'")

    def drawing(self, sym_id, element=None):
        """The symbol's drawing (its children), ready to paste into a room."""
        el = element if element is not None else self.element(sym_id)
        out = []
        for child in el:
            child.tail = None
            out.append(ET.tostring(child, encoding="unicode"))
        return "\n".join(out)

    def walls(self):
        return [s for s in self.order if s.startswith("wall")]


def _take_opacity(el):
    a = 1.0
    if el.get("opacity") is not None:
        a = float(el.attrib.pop("opacity"))
    style = el.get("style")
    if style:
        kept = []
        for decl in style.split(";"):
            key, _, value = decl.partition(":")
            if key.strip() == "opacity":
                a *= float(value)
            elif decl.strip():
                kept.append(decl.strip())
        if kept:
            el.set("style", ";".join(kept))
        else:
            del el.attrib["style"]
    return a


def _scale_attr(el, name, a):
    el.set(name, f"{float(el.get(name, '1')) * a:.3g}")


def flatten_opacity(el, inherited=1.0):
    """Moves group and element opacity onto the shapes' fill and stroke.

    The game draws every piece of a room on its own, and drawn that way an
    element with an opacity below 1 disappears; fill-opacity and
    stroke-opacity come through.
    """
    a = _take_opacity(el) * inherited
    if el.tag == "g":
        for child in el:
            flatten_opacity(child, a)
    elif a != 1.0:
        _scale_attr(el, "fill-opacity", a)
        _scale_attr(el, "stroke-opacity", a)


def place(kit, sym_id, x, y, drawing=None):
    body = drawing if drawing is not None else kit.drawing(sym_id)
    return f'<g transform="translate({x} {y})">\n{body}\n</g>'


def paint_door(drawing, paint):
    for old, new in zip(WOOD, DOOR_PAINTS[paint]):
        drawing = drawing.replace(old, new)
    return drawing


def sign(kit, number):
    el = kit.element("numberSign")
    for t in el.iter("text"):
        t.text = str(number)
    return kit.drawing("numberSign", el)


def stage_label(kit):
    """The stage label with its text field left empty (the game fills it in)."""
    el = kit.element("stageLabel")
    for t in el.iter("text"):
        if "field" in t.get("class", "").split():
            t.text = None
    return kit.drawing("stageLabel", el)


def layout(stage, kit):
    """Picks the look of a room from its stage number, so neighbours differ."""
    walls = kit.walls()
    wall = walls[stage % len(walls)]
    door_x = (240, 200, 280)[(stage // 3) % 3]
    paints = [p for p in ("wood", "terracotta", "teal", "plum", "olive") if p != WALL_PAINT_CLASH.get(wall)]
    paint = paints[_mix(stage, 1) % len(paints)]
    return wall, door_x, paint, _dressing(stage)


def _mix(stage, salt):
    """A stable, well-spread number for a stage (the same on every run)."""
    return int.from_bytes(hashlib.sha1(f"{salt}:{stage}".encode()).digest()[:4], "big")


def _dressing(stage):
    """One of six furnishings, never the same as the stage before."""
    pick = _mix(stage, 0) % 6
    if stage > 1 and pick == _dressing(stage - 1):
        pick = (pick + 1) % 6
    return pick


def dressing_back(kit, dressing):
    """Wall things on the right-hand side of the room (behind the furniture)."""
    if dressing in (0, 3):
        return [place(kit, "window", 630, 160)]
    if dressing in (1, 5):
        return [place(kit, "pictureFrame", 640, 150)]
    if dressing == 2:
        return [place(kit, "clock", 640, 122)]
    return [place(kit, "shelf", 630, 176), place(kit, "books", 612, 176),
            place(kit, "vase", 665, 176)]


def dressing_front(kit, dressing, door_x):
    """Furniture standing on the floor, kept clear of the inventory column."""
    items = []
    if dressing == 0:
        items += [place(kit, "table", 620, 402), place(kit, "vase", 600, 316)]
    elif dressing == 1:
        items += [place(kit, "chest", 620, 408)]
    elif dressing == 2:
        items += [place(kit, "cabinet", 640, 394)]
    elif dressing == 3:
        items += [place(kit, "box", 580, 412), place(kit, "plant", 676, 404)]
    elif dressing == 4:
        items += [place(kit, "safe", 630, 404)]
    else:
        items += [place(kit, "table", 620, 402), place(kit, "books", 600, 316), place(kit, "vase", 660, 316)]
    if dressing in (1, 2, 4) and door_x >= 240:
        items.append(place(kit, "plant", door_x - 115, 396))
    return items


def room_svg(code, stage, kit):
    wall, door_x, paint, dressing = layout(stage, kit)
    closed = paint_door(kit.drawing("doorClosed"), paint)
    opened = paint_door(kit.drawing("doorOpen"), paint)

    room = [
        place(kit, wall, 0, 0),
        place(kit, "floorWood", 0, FLOOR_Y),
        *dressing_back(kit, dressing),
    ]
    if stage < FIRST_LABELLED_STAGE:  # the stage label hangs there on later stages
        room.append(place(kit, "ceilingLamp", 400, 0))
    if stage % 2:
        room.append(place(kit, "rug", door_x + 40, 434))
    room += [
        '<g class="state">',
        place(kit, "doorClosed", door_x, FLOOR_Y, closed),
        "</g>",
        '<g class="state" style="display:none">',
        place(kit, "doorOpen", door_x, FLOOR_Y, opened),
        "</g>",
        place(kit, "numberSign", 500, 160, sign(kit, stage)),
        *dressing_front(kit, dressing, door_x),
    ]

    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        MARKER,
        "<!-- Made by tools/make_kit_rooms.py from the room kit. Draw the real room over it and",
        "     delete the marker above so that the tool leaves the file alone. -->",
        '<svg xmlns="http://www.w3.org/2000/svg" width="800" height="480" viewBox="0 0 800 480">',
        f"<title>Latchkey, stage {stage} ({code})</title>",
        f'<g id="level{code}" data-hint="">',
        "\n".join(room),
        "</g>",
        f'<g id="uks{code}" transform="translate({door_x} {FLOOR_Y})" opacity="0">',
        f'<rect x="{-DOOR_W // 2}" y="{-DOOR_H}" width="{DOOR_W}" height="{DOOR_H}" fill="#3b2a20"/>',
        "</g>",
    ]
    if code in TILT_LEVELS:
        parts += [f'<g id="skipLevel{code}" transform="translate(740 36)">',
                  kit.drawing("skipButton"), "</g>"]
    if stage >= FIRST_LABELLED_STAGE:
        parts += ['<g id="levelike" transform="translate(400 30)">',
                  stage_label(kit), "</g>"]
    if code == "CH39":
        parts += [f'<g id="asi{code}_1" transform="translate({INVENTORY_X} {INVENTORY_Y[0]})">',
                  kit.drawing("slot"),
                  f'<g id="valgus{code}_1" transform="translate(0 0)" data-pressable="false">',
                  kit.drawing("highlight"), "</g>", "</g>"]
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Write placeholder rooms from the room kit.")
    ap.add_argument("codes", nargs="*", help="level codes to write (default: all)")
    ap.add_argument("--assets", default=os.path.join(here, "..", "assets"), help="the assets folder")
    ap.add_argument("--dry-run", action="store_true", help="only report what would be written")
    args = ap.parse_args(argv)

    stage_of = {code: i + 1 for i, code in enumerate(PLAY_ORDER)}
    codes = args.codes or PLAY_ORDER
    unknown = [c for c in codes if c not in stage_of]
    if unknown:
        sys.exit("make_kit_rooms: unknown level code(s): " + " ".join(unknown))

    kit = Kit(os.path.join(args.assets, "kit"))
    rooms = os.path.join(args.assets, "rooms")
    os.makedirs(rooms, exist_ok=True)
    written, kept = [], []
    for code in codes:
        path = os.path.join(rooms, code + ".svg")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                if MARKER not in f.read():
                    kept.append(code)
                    continue
        text = room_svg(code, stage_of[code], kit)
        if not args.dry_run:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        written.append(code)
    verb = "would write" if args.dry_run else "wrote"
    print(f"{verb} {len(written)} placeholder room(s)")
    if kept:
        print("left alone (real rooms): " + " ".join(kept))
    return 0


if __name__ == "__main__":
    sys.exit(main())
