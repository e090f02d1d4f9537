#!/usr/bin/python3
"""Draws synthetic game screens (training, training complete, other) as PNG files.

A screen holds only what the game draws: its window's own area, no title bar (the title bar
and borders are the desktop's). Every text and colour is placed where vexscan's crop
rectangles look for it in the frame vexscan reads (the title bar's rows above the game's
area), with margins around the glyphs (Tesseract reads nothing from text that touches the
crop's edges), and each screen kind has its own head strip for the templates. Run with
Debian's python3 and python3-pil; fonts come from fonts-noto-cjk and fonts-dejavu-core.

Usage:
  draw_screen.py SCREENS.json       draw every screen of the JSON list
  draw_screen.py -                  the same, the JSON list read from standard input
  draw_screen.py --help             this text

Each screen is an object:
  out          PNG path to write
  kind         "training", "complete" or "other"
  width        width of the game window's area (the frame's width W)
  height       height of the game window's area; vexscan's frame adds the title bar's rows
  dpi          window DPI; vexscan's title bar is round(dpi * 30 / 96) rows high
  period, event                  texts of the training screen
  values       six texts: speed, stamina, power, guts, wisdom, skill points ("" = blank box)
  value_row    "first" (default) or "retry": the row the six values stand in
  condition    one of the five condition words (its reference colour fills the box)
  final_values five texts of the completion screen ("" = blank line)
  final_skill  skill points of the completion screen
  skill_at     "main" (default) or "alt": where the final skill points stand
  head_template  optional PNG path: also write the head strip as vexscan's scr_head.png
"""

import json
import math
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

JP_FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
JP_FONT_INDEX = 0  # Noto Sans CJK JP
DIGIT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# Reference colours (red, green, blue) of the five conditions.
CONDITION_COLOURS = {
    "絶好調": (245, 127, 158),
    "好調": (245, 170, 65),
    "普通": (245, 214, 24),
    "不調": (15, 171, 245),
    "絶不調": (200, 128, 245),
}

# Head strip per screen kind: banner colour, text colour and title.
HEAD_STRIPS = {
    "training": ((46, 160, 67), (255, 255, 255), "育成"),
    "complete": ((252, 226, 150), (120, 40, 0), "育成完了"),
    "other": ((30, 36, 60), (200, 200, 210), "ホーム"),
}

BACKGROUND = (244, 240, 232)
BOX = (255, 255, 255)
BOX_EDGE = (200, 190, 175)
INK = (40, 36, 32)
WIDEST_VALUE = "0000"  # every value box is sized for four digits, as the game's are


# --- vexscan's frame geometry, computed in single precision like the program does ----------


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def mul(ratio, v):
    return f32(f32(ratio) * f32(v))


def add(a, b):
    return f32(f32(a) + f32(b))


def title_bar_height(dpi):
    t = f32(f32(f32(float(dpi)) * 30.0) / 96.0)
    return float(math.floor(t + 0.5))  # halves away from zero; dpi is never negative


class Geometry:
    """vexscan's frame for a game area of width x height: the title bar's T rows above it."""

    def __init__(self, width, height, dpi):
        self.T = title_bar_height(dpi)
        self.W = f32(float(width))
        self.H = f32(float(height) + self.T)
        self.D = f32(self.H - self.T)


def fl(v):
    return int(math.floor(v))


def cl(v):
    return int(math.ceil(v))


def training_regions(g, retry=False):
    """Crop rectangles (x, y, w, h) of the training screen."""
    y = fl(add(mul(0.71844 if retry else 0.66886, g.D), g.T))
    vw = cl(mul(0.0952813, g.W))
    vh = fl(mul(0.0227732, g.H))
    return {
        "season": (fl(mul(0.2229, g.W)), fl(add(mul(0.03375, g.D), g.T)),
                   fl(mul(0.34482, g.W)), fl(mul(0.022773, g.H))),
        "event": (fl(mul(0.156264, g.W)), fl(mul(0.211465, g.H)),
                  cl(mul(0.594373, g.W)), fl(mul(0.031437, g.H))),
        "spd": (fl(mul(0.0962, g.W)), y, vw, vh),
        "stm": (fl(mul(0.2503, g.W)), y, vw, vh),
        "pow": (fl(mul(0.4057, g.W)), y, vw, vh),
        "men": (fl(mul(0.56263, g.W)), y, vw, vh),
        "int": (fl(mul(0.7219, g.W)), y, vw, vh),
        "skl": (fl(mul(0.8337, g.W)), y, cl(mul(0.1279491, g.W)), cl(mul(0.03238, g.H))),
        "con": (fl(mul(0.8318, g.W)), fl(add(mul(0.11211, g.D), g.T)),
                fl(mul(0.090744, g.W)), fl(mul(0.02834, g.H))),
    }


def complete_regions(g):
    return {
        "comp": (fl(mul(0.77247, g.W)), fl(add(mul(0.2955, g.D), g.T)),
                 cl(mul(0.127041, g.W)), cl(mul(0.144736, g.H))),
        "comp_skill": (fl(mul(0.181488, g.W)), fl(mul(0.84008, g.H)),
                       cl(mul(0.068058, g.W)), cl(mul(0.0161943, g.H))),
        "comp_skill_alt": (fl(mul(0.30589, g.W)), fl(add(mul(0.8402, g.D), g.T)),
                           cl(mul(0.09192, g.W)), cl(mul(0.019942, g.H))),
    }


def head_region(g):
    return (fl(mul(0.0172, g.W)), int(g.T) + fl(mul(0.00978, g.D)),
            fl(mul(0.25, g.W)), fl(mul(0.021, g.H)))


# --- drawing --------------------------------------------------------------------------------


def font_for(path, size, index=0):
    return ImageFont.truetype(path, max(6, int(size)), index=index)


def fit_font(draw, text, path, box_w, box_h, fill_w, fill_h, index=0):
    """Largest font whose ink fits in fill_w x fill_h of the box (keeps the margins)."""
    size = int(box_h * fill_h * 1.6)
    while size > 6:
        font = font_for(path, size, index)
        left, top, right, bottom = draw.textbbox((0, 0), text, font=font)
        if right - left <= box_w * fill_w and bottom - top <= box_h * fill_h:
            return font
        size -= 1
    return font_for(path, 6, index)


def centred_text(draw, rect, text, path, fill_w, fill_h, colour=INK, index=0, size_for=None):
    """Centres text in rect; the font is sized so that size_for (default: text) fits."""
    if not text:
        return
    x, y, w, h = rect
    font = fit_font(draw, size_for or text, path, w, h, fill_w, fill_h, index)
    left, top, right, bottom = draw.textbbox((0, 0), text, font=font)
    tx = x + (w - (right - left)) / 2 - left
    ty = y + (h - (bottom - top)) / 2 - top
    draw.text((tx, ty), text, font=font, fill=colour)


def box_around(draw, rect, pad, fill=BOX):
    """A game box a little larger than the crop, so the crop sees only the box's inside."""
    x, y, w, h = rect
    draw.rectangle((x - pad, y - pad, x + w + pad - 1, y + h + pad - 1), fill=fill,
                   outline=BOX_EDGE)


def draw_frame(desc):
    """vexscan's frame, drawn in its coordinates; the game's area is all of it below row T."""
    g = Geometry(desc["width"], desc["height"], desc.get("dpi", 96))
    W, H, T = int(g.W), int(g.H), int(g.T)
    image = Image.new("RGB", (W, H), BACKGROUND)
    draw = ImageDraw.Draw(image)

    # Head strip: a banner that covers the head crop with room to spare, the title inside it.
    kind = desc["kind"]
    banner, ink, title = HEAD_STRIPS[kind]
    hx, hy, hw, hh = head_region(g)
    draw.rectangle((0, T, W - 1, hy + hh + hh // 2), fill=banner)
    centred_text(draw, (hx, hy, hw, hh), title, JP_FONT, 0.8, 0.7, ink, JP_FONT_INDEX)
    return g, image, draw


def draw_training(desc, g, draw):
    regions = training_regions(g, desc.get("value_row", "first") == "retry")
    pad = max(3, int(g.W) // 120)

    box_around(draw, regions["season"], pad)
    centred_text(draw, regions["season"], desc.get("period", ""), JP_FONT, 0.9, 0.62, INK,
                 JP_FONT_INDEX)
    box_around(draw, regions["event"], pad)
    centred_text(draw, regions["event"], desc.get("event", ""), JP_FONT, 0.9, 0.62, INK,
                 JP_FONT_INDEX)

    values = desc.get("values", [""] * 6)
    for name, text in zip(("spd", "stm", "pow", "men", "int", "skl"), values):
        box_around(draw, regions[name], pad)
        centred_text(draw, regions[name], text, DIGIT_FONT, 0.7, 0.6, size_for=WIDEST_VALUE)

    x, y, w, h = regions["con"]
    colour = CONDITION_COLOURS[desc["condition"]]
    draw.rounded_rectangle((x - pad, y - pad, x + w + pad, y + h + pad), radius=pad,
                           fill=colour)


def draw_complete(desc, g, draw):
    regions = complete_regions(g)
    pad = max(3, int(g.W) // 120)

    x, y, w, h = regions["comp"]
    box_around(draw, regions["comp"], pad)
    lines = desc.get("final_values", [""] * 5)
    line_h = h / len(lines)
    for i, text in enumerate(lines):
        centred_text(draw, (x, round(y + i * line_h), w, round(line_h)), text, DIGIT_FONT, 0.7,
                     0.55, size_for=WIDEST_VALUE)

    where = "comp_skill_alt" if desc.get("skill_at", "main") == "alt" else "comp_skill"
    box_around(draw, regions[where], pad)
    centred_text(draw, regions[where], desc.get("final_skill", ""), DIGIT_FONT, 0.8, 0.62,
                 size_for=WIDEST_VALUE)


def write_head_template(g, image, path):
    """The head strip as vexscan saves scr_head.png: cut, doubled with Lanczos, 16-bit grey."""
    x, y, w, h = head_region(g)
    crop = image.crop((x, y, x + w, y + h)).resize((2 * w, 2 * h), Image.LANCZOS)
    # vexscan weighs the stored bytes B, G, R with 0.2126, 0.7152, 0.0722.
    pixels = [(2126 * b + 7152 * gr + 722 * r) // 10000 * 257 for r, gr, b in crop.getdata()]
    grey = Image.new("I;16", crop.size)
    grey.putdata(pixels)
    grey.save(path)


def draw_screen(desc):
    g, image, draw = draw_frame(desc)
    if desc["kind"] == "training":
        draw_training(desc, g, draw)
    elif desc["kind"] == "complete":
        draw_complete(desc, g, draw)
    T = int(g.T)
    image.crop((0, T, image.width, image.height)).save(desc["out"])
    if desc.get("head_template"):
        write_head_template(g, image, desc["head_template"])


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        sys.stdout.write(__doc__)
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    source = sys.stdin if argv[1] == "-" else open(argv[1], encoding="utf-8")
    with source:
        screens = json.load(source)
    for desc in screens if isinstance(screens, list) else [screens]:
        draw_screen(desc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
