#!/usr/bin/env python3
"""Draws the console's images (data/Images/<number>.png) with ImageMagick.

Run from anywhere: python3 tools/images/make_images.py [NUMBER ...]. The images are committed, so
this only needs to run again after a change here; with numbers, only those images are drawn (the
others stay as committed). Button images are horizontal strips of four equal
frames: normal, hover, pressed (or selected), disabled.
"""
import math
import os
import subprocess
import sys
import tempfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "Images")

TEAL = "#2E7D8C"
TEAL_DARK = "#1F5F6B"
TEAL_LIGHT = "#E3F1F3"
SLATE = "#2F3A45"
ICON = "#5B6770"
DISABLED = "#C2CAD2"
PAPER = "#F6F8FA"
LINE = "#D8DEE4"
WHITE = "#FFFFFF"

STATES = [  # (icon colour, background or None)
    (ICON, None),
    (TEAL, TEAL_LIGHT),
    (WHITE, TEAL),
    (DISABLED, None),
]


def run(args):
    subprocess.run(["convert"] + args, check=True)


def out(number):
    # 8 bits a channel, RGBA: ImageMagick would write 16 bits for the drawn images, twice the data
    # for the console to decode at every start with no visible difference.
    return "PNG32:" + os.path.join(OUT, "%d.png" % number)


def glyph(name, s, c):
    """Draw commands for a glyph in an s x s tile, stroke colour c."""
    m = s / 2.0
    w = max(1.6, s / 14.0)
    stroke = ["-fill", "none", "-stroke", c, "-strokewidth", "%.1f" % w]
    fill = ["-fill", c, "-stroke", "none"]
    k = s / 24.0  # glyphs are drawn on a 24-unit grid

    def p(x, y):
        return "%.1f,%.1f" % (x * k, y * k)

    if name == "minimize":
        return stroke + ["-draw", "line %s %s" % (p(7, 16), p(17, 16))]
    if name == "close":
        return stroke + ["-draw", "line %s %s" % (p(7, 7), p(17, 17)), "-draw", "line %s %s" % (p(17, 7), p(7, 17))]
    if name == "menu":
        return stroke + ["-draw", "line %s %s" % (p(6, 8), p(18, 8)), "-draw", "line %s %s" % (p(6, 12), p(18, 12)),
                         "-draw", "line %s %s" % (p(6, 16), p(18, 16))]
    if name == "network":
        return stroke + ["-draw", "circle %s %s" % (p(12, 12), p(12, 4.5)),
                         "-draw", "ellipse %s %.1f,%.1f 0,360" % (p(12, 12), 3.2 * k, 7.5 * k),
                         "-draw", "line %s %s" % (p(4.5, 12), p(19.5, 12))]
    if name == "home":
        return stroke + ["-draw", "polyline %s %s %s" % (p(4, 12), p(12, 5), p(20, 12)),
                         "-draw", "polyline %s %s %s %s" % (p(6.5, 10.5), p(6.5, 19), p(17.5, 19), p(17.5, 10.5)),
                         "-draw", "polyline %s %s %s" % (p(10.5, 19), p(10.5, 14.5), p(13.5, 14.5)),
                         "-draw", "line %s %s" % (p(13.5, 14.5), p(13.5, 19))]
    if name == "settings":
        cmds = stroke + ["-draw", "circle %s %s" % (p(12, 12), p(12, 9.2)),
                         "-draw", "circle %s %s" % (p(12, 12), p(12, 5.8))]
        for i in range(8):
            a = i * math.pi / 4
            cmds += ["-draw", "line %s %s" % (p(12 + 6.2 * math.cos(a), 12 + 6.2 * math.sin(a)),
                                              p(12 + 8.2 * math.cos(a), 12 + 8.2 * math.sin(a)))]
        return cmds
    if name == "favorite":
        pts = []
        for i in range(10):
            r = 8 if i % 2 == 0 else 3.6
            a = -math.pi / 2 + i * math.pi / 5
            pts.append(p(12 + r * math.cos(a), 12.6 + r * math.sin(a)))
        return stroke + ["-draw", "polygon " + " ".join(pts)]
    if name == "history":
        return stroke + ["-draw", "circle %s %s" % (p(12, 12), p(12, 4.5)),
                         "-draw", "polyline %s %s %s" % (p(12, 7.5), p(12, 12), p(15.5, 14))]
    if name == "waiting":
        cmds = fill
        for y in (7, 12, 17):
            cmds += ["-draw", "circle %s %s" % (p(6, y), p(6, y + 1.3))]
        cmds += stroke
        for y in (7, 12, 17):
            cmds += ["-draw", "line %s %s" % (p(9.5, y), p(19, y))]
        return cmds
    if name == "end":  # end a session: a cross in a ring
        return stroke + ["-draw", "circle %s %s" % (p(12, 12), p(12, 4.5)),
                         "-draw", "line %s %s" % (p(9.3, 9.3), p(14.7, 14.7)),
                         "-draw", "line %s %s" % (p(14.7, 9.3), p(9.3, 14.7))]
    if name == "chat":
        return stroke + ["-draw", "roundrectangle %s %s %.1f,%.1f" % (p(4, 5), p(20, 16), 3 * k, 3 * k),
                         "-draw", "polyline %s %s %s" % (p(8, 16), p(7.5, 20), p(12, 16))] + fill + \
            sum([["-draw", "circle %s %s" % (p(x, 10.5), p(x, 11.6))] for x in (8.5, 12, 15.5)], [])
    if name == "pc":
        return stroke + ["-draw", "roundrectangle %s %s %.1f,%.1f" % (p(3.5, 5), p(20.5, 16), 1.5 * k, 1.5 * k),
                         "-draw", "line %s %s" % (p(12, 16), p(12, 19.5)),
                         "-draw", "line %s %s" % (p(8, 19.5), p(16, 19.5))]
    if name == "mobile":
        return stroke + ["-draw", "roundrectangle %s %s %.1f,%.1f" % (p(7.5, 3.5), p(16.5, 20.5), 2 * k, 2 * k),
                         "-draw", "line %s %s" % (p(10.8, 6.2), p(13.2, 6.2))] + fill + \
            ["-draw", "circle %s %s" % (p(12, 17.4), p(12, 18.4))]
    if name == "camera":
        return stroke + ["-draw", "roundrectangle %s %s %.1f,%.1f" % (p(3.5, 8), p(20.5, 19), 2 * k, 2 * k),
                         "-draw", "polyline %s %s %s %s" % (p(8.5, 8), p(10, 5.5), p(14, 5.5), p(15.5, 8)),
                         "-draw", "circle %s %s" % (p(12, 13.5), p(12, 10.3))] + fill + \
            ["-draw", "circle %s %s" % (p(17.6, 10.6), p(17.6, 11.3))]
    if name == "session":  # a session of an unknown kind: two linked ends
        return stroke + ["-draw", "circle %s %s" % (p(6.5, 12), p(6.5, 9.3)),
                         "-draw", "circle %s %s" % (p(17.5, 12), p(17.5, 9.3)),
                         "-draw", "line %s %s" % (p(9.2, 12), p(14.8, 12))]
    if name == "search":  # a magnifier
        return stroke + ["-draw", "circle %s %s" % (p(10.5, 10.5), p(10.5, 4.5)),
                         "-draw", "line %s %s" % (p(15, 15), p(19.5, 19.5))]
    if name == "sheet":  # a spreadsheet: a page with a grid
        return stroke + ["-draw", "roundrectangle %s %s %.1f,%.1f" % (p(4.5, 4.5), p(19.5, 19.5), 1.5 * k, 1.5 * k),
                         "-draw", "line %s %s" % (p(4.5, 9.5), p(19.5, 9.5)),
                         "-draw", "line %s %s" % (p(4.5, 14.5), p(19.5, 14.5)),
                         "-draw", "line %s %s" % (p(10, 4.5), p(10, 19.5))]
    raise ValueError(name)


def kind_icon(number, name, tint, colour, size=40):
    """A session kind's icon in the session list: the glyph on a softly tinted rounded tile."""
    r = size / 4.5
    run(["-size", "%dx%d" % (size, size), "xc:none",
         "-fill", tint, "-stroke", "none",
         "-draw", "roundrectangle 0.5,0.5 %.1f,%.1f %.1f,%.1f" % (size - 1.5, size - 1.5, r, r)]
        + glyph(name, size, colour) + [out(number)])


def strip(number, name, size, rounded=True):
    frames = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, (colour, back) in enumerate(STATES):
            f = os.path.join(tmp, "%d.png" % i)
            args = ["-size", "%dx%d" % (size, size), "xc:none"]
            if back:
                r = size / 5.0 if rounded else 0
                args += ["-fill", back, "-stroke", "none",
                         "-draw", "roundrectangle 1,1 %d,%d %.1f,%.1f" % (size - 2, size - 2, r, r)]
            args += glyph(name, size, colour) + [f]
            run(args)
            frames.append(f)
        run(frames + ["+append", out(number)])


def frame(number, header):
    # The window: rounded panel with a header (title area, 44 px) and a footer (54 px).
    w, h = 484, 621
    run(["-size", "%dx%d" % (w, h), "xc:none",
         "-fill", PAPER, "-stroke", LINE, "-strokewidth", "1",
         "-draw", "roundrectangle 0.5,0.5 %.1f,%.1f 10,10" % (w - 1.5, h - 1.5),
         "-fill", header, "-stroke", "none",
         "-draw", "roundrectangle 0.5,0.5 %.1f,54 10,10" % (w - 1.5),
         "-draw", "rectangle 0.5,30 %.1f,44" % (w - 1.5),
         "-fill", WHITE, "-draw", "rectangle 13,44 %d,%d" % (w - 14, h - 55),
         "-fill", "#EEF2F5", "-draw", "rectangle 1,%d %d,%d" % (h - 54, w - 2, h - 11),
         "-draw", "roundrectangle 1,%d %d,%d 10,10" % (h - 30, w - 2, h - 2),
         "-fill", WHITE, "-font", "DejaVu-Sans-Bold", "-pointsize", "15",
         "-draw", "text 18,28 'Helvora Agent'",
         out(number)])


def help_frame(number):
    # The help window's background, drawn in nine parts (15 px corners kept, the rest stretched):
    # a paper panel with a 1 px border and a teal line along the top. Opaque to the corners: the
    # window has no transparency, so rounded corners would show whatever lay there before.
    w, h = 64, 64
    run(["-size", "%dx%d" % (w, h), "xc:" + LINE,
         "-fill", PAPER, "-stroke", "none",
         "-draw", "rectangle 1,1 %d,%d" % (w - 2, h - 2),
         "-fill", TEAL, "-draw", "rectangle 1,1 %d,3" % (w - 2),
         out(number)])


def logo(number, size, background=TEAL):
    r = size * 0.22
    k = size / 64.0
    run(["-size", "%dx%d" % (size, size), "xc:none",
         "-fill", background, "-draw", "roundrectangle 0,0 %d,%d %.1f,%.1f" % (size - 1, size - 1, r, r),
         "-fill", "none", "-stroke", WHITE, "-strokewidth", "%.1f" % (6 * k),
         # an "H" whose bar is a link between two peers
         "-draw", "line %.1f,%.1f %.1f,%.1f" % (20 * k, 16 * k, 20 * k, 48 * k),
         "-draw", "line %.1f,%.1f %.1f,%.1f" % (44 * k, 16 * k, 44 * k, 48 * k),
         "-draw", "line %.1f,%.1f %.1f,%.1f" % (20 * k, 32 * k, 44 * k, 32 * k),
         "-fill", WHITE, "-stroke", "none",
         "-draw", "circle %.1f,%.1f %.1f,%.1f" % (32 * k, 32 * k, 32 * k, 37 * k),
         out(number)])


def spinner(number, size, lit):
    """One frame of a ring of 12 dots; the dot `lit` is brightest and the trail fades."""
    args = ["-size", "%dx%d" % (size, size), "xc:none", "-stroke", "none"]
    c = size / 2.0
    ring = size * 0.36
    dot = size * 0.07
    for i in range(12):
        age = (lit - i) % 12
        alpha = max(0.15, 1.0 - age * 0.16)
        a = -math.pi / 2 + i * math.pi / 6
        x, y = c + ring * math.cos(a), c + ring * math.sin(a)
        args += ["-fill", "rgba(46,125,140,%.2f)" % alpha,
                 "-draw", "circle %.1f,%.1f %.1f,%.1f" % (x, y, x, y + dot)]
    run(args + [out(number)])


def main(only):
    os.makedirs(OUT, exist_ok=True)
    if only:
        # One image at a time: the table below names each drawing once.
        table = {8000: lambda: help_frame(8000), 8001: lambda: logo(8001, 20)}
        for number in only:
            if number not in table:
                raise SystemExit("no single drawing for image %d; run without numbers" % number)
            table[number]()
        return
    logo(128, 256)                     # program icon
    logo(2059, 32)                     # tray icon
    logo(2058, 16)                     # tray icon, older systems
    frame(2000, TEAL)                  # main window, active
    frame(2002, "#6F8A93")             # main window, inactive
    strip(1011, "minimize", 24)
    strip(1014, "close", 24)
    strip(2004, "network", 24)
    strip(2007, "menu", 24)
    for number, name in zip(range(2040, 2045), ["home", "settings", "favorite", "history", "waiting"]):
        strip(number, name, 40)        # side tabs
    strip(2056, "end", 24)             # a session's close button (also the favourites' delete)
    # Session kinds in the session list: 2064 chat, 2062 PC, 2061 mobile, 2063 camera, 2060 other.
    kind_icon(2064, "chat", "#E2F2EA", "#2F7F5F")
    kind_icon(2062, "pc", TEAL_LIGHT, TEAL_DARK)
    kind_icon(2061, "mobile", "#FBEEDD", "#A8621E")
    kind_icon(2063, "camera", "#ECE8F7", "#5E4BA0")
    kind_icon(2060, "session", "#EDF0F3", ICON)
    # Support history rows by support type: 2053 chat, 2051 PC, 2052 mobile, 2050 camera, 2086 other.
    kind_icon(2053, "chat", "#E2F2EA", "#2F7F5F")
    kind_icon(2051, "pc", TEAL_LIGHT, TEAL_DARK)
    kind_icon(2052, "mobile", "#FBEEDD", "#A8621E")
    kind_icon(2050, "camera", "#ECE8F7", "#5E4BA0")
    kind_icon(2086, "session", "#EDF0F3", ICON)
    strip(2054, "search", 24)          # the history search button
    strip(2033, "sheet", 24)           # the history export button
    for i in range(12):
        spinner(1260 + i, 64, i)       # progress window animation, 83 ms per frame
    spinner(1277, 48, 0)               # busy overlay
    help_frame(8000)                   # help window background
    logo(8001, 20)                     # help window caption icon


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]])
