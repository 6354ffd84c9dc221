#!/usr/bin/env python3
"""Writes zq/src/zq/icon_table.cpp: the built-in tool icons as flattened point groups.

Each icon is drawn here on the 24-unit grid from a few primitives (lines, arcs, rounded
boxes, fills); curves are flattened into points so the program only joins points.
Run: python3 tools/icons/make_icon_table.py > zq/src/zq/icon_table.cpp && clang-format-16 -i zq/src/zq/icon_table.cpp
"""
import math

W = 1.75


def fmt(v):
    s = f"{round(v, 3):.3f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def group(kind, width, pts):
    out = [str(kind), fmt(width), str(len(pts))]
    for x, y in pts:
        out += [fmt(x), fmt(y)]
    return out


class Icon:
    def __init__(self):
        self.parts = []

    def line(self, *pts):
        self.parts += group(0, W, list(pts))
        return self

    def outline(self, *pts):
        self.parts += group(1, W, list(pts))
        return self

    def fill(self, pts, new=1):
        self.parts += group(2, new, list(pts))
        return self

    def path(self, pts, closed=False):
        self.parts += group(1 if closed else 0, W, pts)
        return self

    def text(self):
        return " ".join(self.parts)


def arc(cx, cy, r, a0, a1, n=None):
    """Points on a circle from angle a0 to a1 in degrees (0 = right, 90 = down)."""
    if n is None:
        n = max(4, int(abs(a1 - a0) / 9))
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]


def circle(cx, cy, r, n=40):
    return arc(cx, cy, r, 0, 360, n)[:-1]


def rbox(x, y, w, h, r, n=4):
    pts = []
    for cx, cy, a in ((x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90),
                      (x + r, y + r, 180)):
        pts += arc(cx, cy, r, a, a + 90, n)
    return pts


def box(x, y, w, h, r=2.5):
    return Icon().path(rbox(x, y, w, h, r), True)


def ring(r=9):
    return Icon().path(circle(12, 12, r), True)


def tri_play(x0=8, y0=5, x1=19, r=1.5):
    # A play triangle with rounded corners.
    pts = [(x0, y0), (x1, 12), (x0, 24 - y0)]
    return rounded_polygon(pts, r)


def rounded_polygon(pts, r, n=4):
    out = []
    k = len(pts)
    for i in range(k):
        p, a, b = pts[i], pts[i - 1], pts[(i + 1) % k]
        ua = unit(a[0] - p[0], a[1] - p[1])
        ub = unit(b[0] - p[0], b[1] - p[1])
        s = (p[0] + ua[0] * r, p[1] + ua[1] * r)
        e = (p[0] + ub[0] * r, p[1] + ub[1] * r)
        for j in range(n + 1):
            t = j / n
            # quadratic through the corner
            x = (1 - t) ** 2 * s[0] + 2 * (1 - t) * t * p[0] + t * t * e[0]
            y = (1 - t) ** 2 * s[1] + 2 * (1 - t) * t * p[1] + t * t * e[1]
            out.append((x, y))
    return out


def unit(x, y):
    d = math.hypot(x, y) or 1
    return (x / d, y / d)


def chevron(d):
    return {"down": [(6, 9), (12, 15), (18, 9)], "up": [(6, 15), (12, 9), (18, 15)],
            "left": [(15, 6), (9, 12), (15, 18)], "right": [(9, 6), (15, 12), (9, 18)]}[d]


def arrow(d):
    i = Icon()
    if d == "down":
        i.line((12, 4), (12, 20)).line((6, 14), (12, 20), (18, 14))
    elif d == "up":
        i.line((12, 20), (12, 4)).line((6, 10), (12, 4), (18, 10))
    elif d == "left":
        i.line((20, 12), (4, 12)).line((10, 6), (4, 12), (10, 18))
    else:
        i.line((4, 12), (20, 12)).line((14, 6), (20, 12), (14, 18))
    return i


def digit(n):
    """Simple stroked digits on a small grid, for num-N."""
    segs = {
        1: [[(10, 7), (13, 5), (13, 19)], [(10, 19), (16, 19)]],
        2: [arc(12, 9, 4, 200, 360) + [(8, 19), (16, 19)]],
        3: [arc(12, 8.5, 3.5, 200, 450), arc(12, 15, 4, 270, 520)],
        4: [[(15, 19), (15, 5), (7, 15), (17, 15)]],
        5: [[(16, 5), (9, 5), (8.5, 11)] + arc(12, 14.5, 4.5, 235, 500)],
        6: [[(15, 5)] + arc(12, 14.5, 4.5, 215, 215 + 360)],
        7: [[(8, 5), (16, 5), (10, 19)]],
        8: [circle(12, 8.5, 3.5, 24) + [circle(12, 8.5, 3.5, 24)[0]],
            circle(12, 15.5, 4, 28) + [circle(12, 15.5, 4, 28)[0]]],
        9: [arc(12, 9.5, 4.5, 35, 35 + 360) + [(9, 19)]],
    }[n]
    i = Icon()
    for s in segs:
        i.path(s)
    return i


def icons():
    d = {}
    d["minus"] = "0 1.75 2 4.5 12 19.5 12"
    d["check"] = "0 1.75 3 4.5 12 9.5 17 19.5 6.5"
    d["close"] = "0 1.75 2 6 6 18 18 0 1.75 2 18 6 6 18"
    d["chevron-down"] = "0 1.75 3 6 9 12 15 18 9"
    d["pause"] = "0 1.75 2 7 5 7 19 0 1.75 2 17 5 17 19"
    d["arrow-down"] = "0 1.75 2 12 4 12 20 0 1.75 3 6 14 12 20 18 14"
    d["key-shift"] = "1 1.75 7 12 4.5 20 12.5 15.5 12.5 15.5 19 8.5 19 8.5 12.5 4 12.5"
    star = "12 3.5 14.6 8.8 20.4 9.6 16.2 13.7 17.2 19.5 12 16.8 6.8 19.5 7.8 13.7 3.6 9.6 9.4 8.8"
    d["star-fill"] = f"2 1 10 {star} 1 1.75 10 {star}"
    d["star"] = f"1 1.75 10 {star}"
    d["num-8"] = ("2 3 12 12.9 1.7 17.9 4.5 16.7 8.2 13.5 10.8 18.3 14.4 16.6 19.6 10.9 22 5.3 18.6 "
                  "6.3 14.4 9.8 11.5 6.2 8.5 7.6 3.9 2 0 4 12.6 9.9 15.2 6.6 11.2 3.5 8.9 6.8 2 0 4 "
                  "11 12.4 8 16.6 12.5 20 15.4 16.5")

    for c in ("up", "left", "right"):
        d[f"chevron-{c}"] = Icon().line(*chevron(c))
    for c in ("up", "left", "right"):
        d[f"arrow-{c}"] = arrow(c)
    d["arrow-up-right"] = Icon().line((7, 17), (17, 7)).line((9, 7), (17, 7), (17, 15))
    d["chevrons-up-down"] = Icon().line((7, 9), (12, 4), (17, 9)).line((7, 15), (12, 20), (17, 15))
    d["plus"] = Icon().line((12, 5), (12, 19)).line((5, 12), (19, 12))
    d["play"] = Icon().fill(tri_play()).path(tri_play(), True)
    d["play-mark"] = Icon().path(tri_play(9, 7, 18, 1.2), True).line((4, 4), (4, 20))
    d["stop"] = Icon().fill(rbox(6, 6, 12, 12, 2, 6)).path(rbox(6, 6, 12, 12, 2, 6), True)
    d["square"] = box(4, 4, 16, 16, 3)
    d["skip-back"] = Icon().path([(18, 6), (9, 12), (18, 18)], True).line((6, 6), (6, 18))
    d["skip-forward"] = Icon().path([(6, 6), (15, 12), (6, 18)], True).line((18, 6), (18, 18))
    d["back-15"] = Icon().path(arc(12, 13, 8, 200, 520)).line((4.5, 6), (4.5, 10.3), (8.8, 10.3))
    d["forward-15"] = Icon().path(arc(12, 13, 8, 20, -300)).line((19.5, 6), (19.5, 10.3), (15.2, 10.3))
    d["refresh"] = Icon().path(arc(12, 12, 8, -60, 250)).line((20, 4), (20, 9), (15, 9))
    d["retry"] = Icon().path(arc(12, 12, 8, 240, -50)).line((4, 4), (4, 9), (9, 9))
    d["redo"] = Icon().path([(4, 18)] + arc(11, 13, 7, 180, 270) + [(20, 6)]).line((15, 2), (20, 6), (15, 10))
    d["update"] = Icon().path(arc(12, 12, 8, 0, 300)).line((20, 7), (20, 12), (15, 12)).line((12, 8), (12, 12), (14.5, 14.5))
    d["check-circle"] = ring().line((8, 12.5), (11, 15.5), (16.5, 9))
    d["info"] = ring().line((12, 11), (12, 17)).line((12, 7.5), (12, 7.6))
    d["wait"] = ring().line((12, 7), (12, 12), (15.5, 14))
    d["watch"] = Icon().path(circle(12, 12, 6), True).line((9, 6.5), (9.5, 3), (14.5, 3), (15, 6.5)).line((9, 17.5), (9.5, 21), (14.5, 21), (15, 17.5)).line((12, 9.5), (12, 12), (13.5, 13))
    d["power"] = Icon().path(arc(12, 13, 7.5, -55, 235)).line((12, 3), (12, 11))
    d["moon"] = Icon().path(crescent(), True)
    sun = ring(4)
    for k in range(8):
        a = math.radians(k * 45)
        sun.line((12 + 7 * math.cos(a), 12 + 7 * math.sin(a)), (12 + 9.5 * math.cos(a), 12 + 9.5 * math.sin(a)))
    d["sun"] = sun
    d["search"] = Icon().path(circle(10.5, 10.5, 6.5), True).line((15.5, 15.5), (20, 20))
    d["eye"] = Icon().path(arc(12, 22, 14, 235, 305, 12) + arc(12, 2, 14, 55, 125, 12), True).path(circle(12, 12, 3, 20), True)
    d["eye-off"] = Icon().path(arc(12, 22, 14, 235, 305, 12) + arc(12, 2, 14, 55, 125, 12), True).line((4, 4), (20, 20))
    d["bell"] = Icon().path([(5, 17)] + arc(12, 10, 6, 180, 360) + [(19, 17)], True).line((10, 20), (14, 20))
    d["monitor"] = box(3, 4, 18, 12, 2).line((8, 20), (16, 20)).line((12, 16), (12, 20))
    d["devices"] = box(2, 5, 14, 10, 1.5).line((5, 19), (11, 19)).path(rbox(17, 8, 5, 11, 1.2), True)
    d["phone"] = box(7, 3, 10, 18, 2.5).line((11, 17.5), (13, 17.5))
    d["camera"] = Icon().path([(3, 8), (8, 8), (9.5, 5.5), (14.5, 5.5), (16, 8), (21, 8), (21, 19), (3, 19)], True).path(circle(12, 13, 3.5, 24), True)
    d["photo"] = box(3, 5, 18, 14, 2).line((3, 16), (9, 11), (14, 15), (17, 12.5), (21, 16)).path(circle(15.5, 9, 1.5, 12), True)
    d["landscape"] = box(2, 6, 20, 12, 2).line((5, 15), (9, 11), (12, 14), (15, 12), (19, 15))
    d["image-upload"] = box(3, 5, 18, 14, 2).line((12, 16), (12, 9)).line((9, 12), (12, 9), (15, 12))
    d["screen-rotate"] = box(6, 3, 12, 18, 2).path(arc(12, 12, 10, 200, 250)).path(arc(12, 12, 10, 20, 70))
    d["captions"] = box(3, 5, 18, 14, 2).line((7, 11), (11, 11)).line((13, 11), (17, 11)).line((7, 15), (14, 15))
    d["mic"] = Icon().path(rbox(9, 3, 6, 11, 3, 6), True).path(arc(12, 11, 6, 0, 180)).line((12, 17), (12, 21))
    d["mic-off"] = Icon().path(rbox(9, 3, 6, 11, 3, 6), True).path(arc(12, 11, 6, 0, 180)).line((12, 17), (12, 21)).line((4, 4), (20, 20))
    d["volume"] = Icon().path([(4, 9), (8, 9), (13, 5), (13, 19), (8, 15), (4, 15)], True).path(arc(13, 12, 4, -50, 50)).path(arc(13, 12, 7.5, -50, 50))
    d["volume-x"] = Icon().path([(4, 9), (8, 9), (13, 5), (13, 19), (8, 15), (4, 15)], True).line((16, 9.5), (21, 14.5)).line((21, 9.5), (16, 14.5))
    d["file"] = Icon().path([(6, 3), (14, 3), (19, 8), (19, 21), (6, 21)], True).line((14, 3), (14, 8), (19, 8))
    for name, extra in (("file-text", [[(9, 12), (16, 12)], [(9, 16), (16, 16)]]),
                        ("file-code", [[(10.5, 11.5), (8.5, 14), (10.5, 16.5)], [(14.5, 11.5), (16.5, 14), (14.5, 16.5)]]),
                        ("file-pdf", [[(9, 17), (9, 11), (11.5, 11), (11.5, 14), (9, 14)], [(14, 17), (14, 11), (16.5, 11)], [(14, 14), (16, 14)]]),
                        ("file-audio", [arc(10.5, 16, 1.5, 0, 360, 12), [(12, 16), (12, 10), (15, 11)]]),
                        ("file-video", [[(10, 11), (15, 14), (10, 17)]])):
        i = Icon().path([(6, 3), (14, 3), (19, 8), (19, 21), (6, 21)], True).line((14, 3), (14, 8), (19, 8))
        for s in extra:
            i.path(s)
        d[name] = i
    d["folder"] = Icon().path([(3, 6), (9, 6), (11, 8), (21, 8), (21, 19), (3, 19)], True)
    d["folder-plus"] = Icon().path([(3, 6), (9, 6), (11, 8), (21, 8), (21, 19), (3, 19)], True).line((12, 11), (12, 17)).line((9, 14), (15, 14))
    d["archive"] = box(3, 4, 18, 5, 1).path([(5, 9), (5, 20), (19, 20), (19, 9)]).line((10, 13), (14, 13))
    d["boxes"] = box(3, 12, 8, 8, 1).path(rbox(13, 12, 8, 8, 1), True).path(rbox(8, 3, 8, 8, 1), True)
    d["clips"] = box(3, 5, 18, 14, 2).line((3, 9), (21, 9)).line((7, 5), (9, 9)).line((12, 5), (14, 9)).line((17, 5), (19, 9)).path([(10, 12), (15, 14.5), (10, 17)], True)
    d["disk"] = Icon().path([(4, 4), (17, 4), (20, 7), (20, 20), (4, 20)], True).path([(8, 4), (8, 9), (15, 9), (15, 4)]).path(rbox(7, 13, 10, 7, 0.5), True)
    d["download"] = Icon().line((12, 4), (12, 15)).line((7, 10), (12, 15), (17, 10)).line((4, 19), (20, 19))
    d["upload"] = Icon().line((12, 15), (12, 4)).line((7, 9), (12, 4), (17, 9)).line((4, 19), (20, 19))
    d["download-ring"] = ring().line((12, 7), (12, 16)).line((8.5, 12.5), (12, 16), (15.5, 12.5))
    d["share"] = Icon().line((12, 14), (12, 3)).line((8, 7), (12, 3), (16, 7)).path([(8, 10), (5, 10), (5, 21), (19, 21), (19, 10), (16, 10)])
    d["external"] = Icon().path([(10, 5), (5, 5), (5, 19), (19, 19), (19, 14)]).line((13, 5), (19, 5), (19, 11)).line((19, 5), (11, 13))
    d["link"] = Icon().path(arc(9, 15, 4.2, 45, 315)).path(arc(15, 9, 4.2, 225, 495)).line((9.5, 14.5), (14.5, 9.5))
    d["copy"] = box(8, 8, 12, 12, 2).path([(16, 8), (16, 4), (4, 4), (4, 16), (8, 16)])
    d["paste"] = box(5, 5, 14, 16, 2).path(rbox(9, 3, 6, 4, 1), True)
    d["cut"] = Icon().path(circle(7, 17, 3, 20), True).path(circle(17, 17, 3, 20), True).line((9, 15), (18, 4)).line((15, 15), (6, 4))
    d["edit"] = Icon().path([(4, 20), (4.8, 16), (15.5, 5.3), (18.7, 8.5), (8, 19.2)], True).line((13.5, 7.3), (16.7, 10.5))
    d["compose"] = Icon().path([(11, 4), (4, 4), (4, 20), (20, 20), (20, 13)]).path([(9, 15), (9.5, 12), (18, 3.5), (20.5, 6), (12, 14.5)], True)
    d["scribble"] = Icon().path([(3, 17)] + arc(7, 13, 4, 180, 300) + arc(13, 11, 4, 120, 420, 16) + [(21, 9)])
    d["trash"] = Icon().line((4, 6), (20, 6)).path([(6, 6), (7, 20), (17, 20), (18, 6)]).path([(9, 6), (9, 3.5), (15, 3.5), (15, 6)])
    d["settings"] = Icon().path(circle(12, 12, 3, 20), True).path(gear(), True)
    d["sliders"] = Icon().line((4, 7), (20, 7)).line((4, 17), (20, 17)).path(circle(9, 7, 2.2, 16), True).path(circle(15, 17, 2.2, 16), True)
    d["filter"] = Icon().path([(3, 5), (21, 5), (14, 13), (14, 19), (10, 21), (10, 13)], True)
    d["list"] = Icon().line((9, 6), (20, 6)).line((9, 12), (20, 12)).line((9, 18), (20, 18)).line((4.5, 6), (4.6, 6)).line((4.5, 12), (4.6, 12)).line((4.5, 18), (4.6, 18))
    d["more"] = Icon().line((5.5, 12), (5.6, 12)).line((12, 12), (12.1, 12)).line((18.5, 12), (18.6, 12))
    d["expand"] = Icon().line((14, 4), (20, 4), (20, 10)).line((10, 20), (4, 20), (4, 14)).line((20, 4), (14, 10)).line((4, 20), (10, 14))
    d["shrink"] = Icon().line((14, 4), (14, 10), (20, 10)).line((10, 20), (10, 14), (4, 14)).line((14, 10), (20, 4)).line((10, 14), (4, 20))
    d["move"] = Icon().line((12, 3), (12, 21)).line((3, 12), (21, 12)).line((9, 6), (12, 3), (15, 6)).line((9, 18), (12, 21), (15, 18)).line((6, 9), (3, 12), (6, 15)).line((18, 9), (21, 12), (18, 15))
    d["cursor"] = Icon().path([(5, 3), (19, 12), (12.5, 13.5), (9.5, 20)], True)
    d["mouse-left"] = box(6, 3, 12, 18, 6).line((12, 3), (12, 10)).fill([(12, 3.2)] + arc(12, 9, 5.8, 270, 180, 8) + [(6.2, 10), (12, 10)])
    d["mouse-right"] = box(6, 3, 12, 18, 6).line((12, 3), (12, 10)).fill([(12, 3.2)] + arc(12, 9, 5.8, 270, 360, 8) + [(17.8, 10), (12, 10)])
    d["trackpad"] = box(3, 4, 18, 16, 2.5).line((3, 15), (21, 15)).line((12, 15), (12, 20))
    d["keyboard"] = box(2, 6, 20, 12, 2).line((6, 10), (6.1, 10)).line((10, 10), (10.1, 10)).line((14, 10), (14.1, 10)).line((18, 10), (18.1, 10)).line((7, 14), (17, 14))
    d["key-board"] = box(3, 5, 18, 11, 2).line((7, 9), (7.1, 9)).line((12, 9), (12.1, 9)).line((17, 9), (17.1, 9)).line((8, 12.5), (16, 12.5)).line((9, 19), (12, 21), (15, 19))
    d["keycap"] = box(4, 4, 16, 16, 3).path(rbox(7, 6, 10, 9, 1.5), True)
    d["key-back"] = Icon().path([(8, 5), (21, 5), (21, 19), (8, 19), (2, 12)], True).line((11, 9), (17, 15)).line((17, 9), (11, 15))
    d["key-shift-lock"] = Icon().outline((12, 3.5), (20, 11.5), (15.5, 11.5), (15.5, 16), (8.5, 16), (8.5, 11.5), (4, 11.5)).line((8.5, 20), (15.5, 20))
    d["key-shift-once"] = Icon().fill([(12, 4.5), (20, 12.5), (15.5, 12.5), (15.5, 19), (8.5, 19), (8.5, 12.5), (4, 12.5)])
    d["key-swap"] = Icon().line((4, 8), (19, 8)).line((15, 4), (19, 8), (15, 12)).line((20, 16), (5, 16)).line((9, 12), (5, 16), (9, 20))
    d["command"] = Icon().path(arc(7, 7, 3, 0, 270) + arc(17, 7, 3, 270, 540) + arc(17, 17, 3, 180, 450) + arc(7, 17, 3, 90, 360), True).path(rbox(10, 10, 4, 4, 0.3), True)
    d["terminal"] = box(3, 4, 18, 16, 2).line((7, 9), (10, 12), (7, 15)).line((12, 15), (17, 15))
    d["text"] = Icon().line((5, 6), (5, 4), (19, 4), (19, 6)).line((12, 4), (12, 20)).line((9, 20), (15, 20))
    d["text-size"] = Icon().line((3, 7), (3, 5), (13, 5), (13, 7)).line((8, 5), (8, 19)).line((13, 12), (13, 11), (21, 11), (21, 12)).line((17, 11), (17, 19))
    d["wrap"] = Icon().line((4, 6), (20, 6)).path([(4, 12), (17, 12)] + arc(17, 15, 3, 270, 450) + [(13, 18)]).line((15, 16), (13, 18), (15, 20)).line((4, 18), (9, 18))
    d["select-all"] = Icon().path(rbox(4, 4, 16, 16, 2), True).path(rbox(8, 8, 8, 8, 0.5), True)
    d["quote"] = Icon().path(rbox(4, 7, 6, 6, 1), True).path([(10, 10), (10, 14), (7, 18)]).path(rbox(14, 7, 6, 6, 1), True).path([(20, 10), (20, 14), (17, 18)])
    d["quote-open"] = Icon().path(rbox(4, 11, 6, 6, 1), True).path([(4, 14), (4, 10), (7, 6)]).path(rbox(14, 11, 6, 6, 1), True).path([(14, 14), (14, 10), (17, 6)])
    d["chat"] = Icon().path(rbox(3, 4, 18, 13, 3), True).line((7, 17), (5.5, 21), (11, 17))
    d["chats"] = Icon().path(rbox(2, 3, 14, 10, 2.5), True).line((5, 13), (4, 16), (8.5, 13)).path([(18, 8), (22, 8), (22, 18), (20.5, 18), (21, 21), (17, 18), (9, 18), (9, 15)])
    d["said"] = Icon().path(rbox(3, 4, 18, 13, 3), True).line((7, 17), (5.5, 21), (11, 17)).line((8, 10.5), (16, 10.5))
    d["received"] = Icon().path(rbox(3, 4, 18, 13, 3), True).line((7, 17), (5.5, 21), (11, 17)).line((8, 10.5), (10.5, 13), (16, 8))
    d["read"] = Icon().line((2, 12.5), (6, 16.5), (13, 8)).line((11, 15), (12.5, 16.5), (21, 7.5))
    d["thread"] = Icon().line((6, 4), (6, 14)).path([(6, 14)] + arc(11, 14, 5, 180, 90, 8) + [(18, 19)]).line((15, 16), (18, 19), (15, 22))
    d["im"] = Icon().path(arc(12, 11, 8.5, 110, 430) + [(5, 21), (8, 17.5)], True)
    d["send"] = Icon().path([(3, 11), (21, 3), (14, 21), (11, 13)], True).line((11, 13), (21, 3))
    d["pin"] = Icon().path([(9, 3), (15, 3), (14, 9), (18, 13), (6, 13), (10, 9)], True).line((12, 13), (12, 21))
    d["user"] = Icon().path(circle(12, 8, 4, 28), True).path(arc(12, 21, 7.5, 180, 360))
    d["user-plus"] = Icon().path(circle(10, 8, 4, 28), True).path(arc(10, 21, 7.5, 180, 360)).line((19, 7), (19, 13)).line((16, 10), (22, 10))
    d["users"] = Icon().path(circle(9, 8, 3.5, 24), True).path(arc(9, 20.5, 6.5, 180, 360)).path(arc(16, 8, 3.2, 270, 450)).path(arc(16.5, 20.5, 5.5, 270, 360))
    d["bot"] = box(4, 8, 16, 12, 3).line((12, 4), (12, 8)).line((9, 13), (9, 14)).line((15, 13), (15, 14)).line((2, 13), (2, 16)).line((22, 13), (22, 16))
    d["brain"] = Icon().path(arc(9, 8, 4, 150, 300) + arc(12, 5.5, 3, 200, 340) + arc(15, 8, 4, 240, 390) + arc(16, 14, 4, 270, 440) + arc(12, 18, 3, 20, 160) + arc(8, 14, 4, 100, 270), True).line((12, 5), (12, 20))
    d["sparks"] = Icon().path([(12, 3), (13.8, 10.2), (21, 12), (13.8, 13.8), (12, 21), (10.2, 13.8), (3, 12), (10.2, 10.2)], True).line((19, 3), (19, 6)).line((17.5, 4.5), (20.5, 4.5))
    d["zap"] = Icon().path([(13, 2), (4, 14), (11, 14), (10, 22), (20, 10), (13, 10)], True)
    d["plug"] = Icon().line((9, 3), (9, 8)).line((15, 3), (15, 8)).path([(6, 8), (18, 8), (18, 12)] + arc(12, 12, 6, 0, 180) + [(6, 8)], True).line((12, 18), (12, 22))
    d["unplug"] = Icon().line((9, 3), (9, 8)).line((15, 3), (15, 8)).path([(6, 8), (18, 8), (18, 12)] + arc(12, 12, 6, 0, 180) + [(6, 8)], True).line((12, 18), (12, 22)).line((3, 3), (21, 21))
    d["server"] = box(3, 3, 18, 8, 2).path(rbox(3, 13, 18, 8, 2), True).line((7, 7), (7.1, 7)).line((7, 17), (7.1, 17))
    d["web"] = ring().path([(12, 3), (9, 7.5), (8.2, 12), (9, 16.5), (12, 21)]).path([(12, 3), (15, 7.5), (15.8, 12), (15, 16.5), (12, 21)]).line((3, 12), (21, 12))
    d["key"] = Icon().path(circle(8, 14, 4.5, 28), True).line((11.2, 10.8), (20, 2)).line((17, 5), (20, 8)).line((14.5, 7.5), (16.5, 9.5))
    d["shield-check"] = Icon().path([(12, 3), (20, 6), (20, 12)] + arc(12, 12, 8, 0, 90, 6)[1:] + arc(12, 12, 8, 90, 180, 6)[1:] + [(4, 6)], True).line((8.5, 12), (11, 14.5), (15.5, 9.5))
    d["log-in"] = Icon().path([(14, 4), (19, 4), (19, 20), (14, 20)]).line((4, 12), (14, 12)).line((10, 8), (14, 12), (10, 16))
    d["log-out"] = Icon().path([(10, 4), (5, 4), (5, 20), (10, 20)]).line((10, 12), (20, 12)).line((16, 8), (20, 12), (16, 16))
    d["panel-open"] = box(3, 4, 18, 16, 2).line((9, 4), (9, 20)).line((13, 9), (16, 12), (13, 15))
    d["panel-close"] = box(3, 4, 18, 16, 2).line((9, 4), (9, 20)).line((16, 9), (13, 12), (16, 15))
    d["view-columns"] = box(3, 4, 18, 16, 2).line((9, 4), (9, 20)).line((15, 4), (15, 20))
    d["view-tree"] = box(3, 3, 6, 5, 1).path(rbox(13, 10, 8, 5, 1), True).path(rbox(13, 17, 8, 5, 1), True).path([(6, 8), (6, 19.5), (13, 19.5)]).line((6, 12.5), (13, 12.5))
    d["chart"] = Icon().line((4, 4), (4, 20), (20, 20)).line((8, 16), (8, 12)).line((12, 16), (12, 8)).line((16, 16), (16, 11))
    d["quota"] = Icon().path(arc(12, 14, 8, 180, 360)).line((12, 14), (16, 9)).line((4, 18), (20, 18))
    d["ticket"] = Icon().path([(3, 6), (21, 6), (21, 10)] + arc(21, 12, 2, 270, 90) + [(21, 18), (3, 18), (3, 14)] + arc(3, 12, 2, 90, -90), True).line((15, 6), (15, 18))
    d["other"] = Icon().path(circle(7, 7, 3, 20), True).path(circle(17, 7, 3, 20), True).path(circle(7, 17, 3, 20), True).path(circle(17, 17, 3, 20), True)
    for n in range(1, 10):
        if n != 8:
            d[f"num-{n}"] = digit(n)
    d["num-more"] = Icon().line((6, 12), (6.1, 12)).line((12, 12), (12.1, 12)).line((18, 12), (18.1, 12)).path(rbox(2, 5, 20, 14, 3), True)
    for n in range(1, 7):
        i = box(3, 3, 18, 18, 3)
        for x, y in dice(n):
            i.fill(circle(x, y, 1.6, 16), 1 if (x, y) == dice(n)[0] else 0)
        d[f"option-{n}"] = i
    # Names the app draws beyond the shared set.
    d["history"] = Icon().path(arc(12, 12, 8.5, 200, 520)).line((3.5, 5.5), (3.5, 9.5), (7.5, 9.5)).line((12, 7.5), (12, 12), (15, 14))
    d["note"] = box(4, 3, 16, 18, 2.5).line((8, 8), (16, 8)).line((8, 12), (16, 12)).line((8, 16), (12, 16))
    d["record"] = ring().fill(circle(12, 12, 4.5, 28))
    d["region"] = Icon().line((4, 8), (4, 4), (8, 4)).line((16, 4), (20, 4), (20, 8)).line((20, 16), (20, 20), (16, 20)).line((8, 20), (4, 20), (4, 16))
    d["window"] = box(3, 4, 18, 16, 2).line((3, 8.5), (21, 8.5)).line((6, 6.2), (6.1, 6.2)).line((8.5, 6.2), (8.6, 6.2))
    return d


def dice(n):
    c, l, r, t, b = 12, 8, 16, 8, 16
    return {1: [(c, c)], 2: [(l, t), (r, b)], 3: [(l, t), (c, c), (r, b)],
            4: [(l, t), (r, t), (l, b), (r, b)], 5: [(l, t), (r, t), (c, c), (l, b), (r, b)],
            6: [(l, t), (r, t), (l, c), (r, c), (l, b), (r, b)]}[n]


def crescent():
    """The outer circle's points outside the bite, then the bite's points inside the circle."""
    c1, r1, c2, r2 = (12, 12), 8.5, (16.5, 7.5), 6.5
    outer = [p for p in arc(c1[0], c1[1], r1, -90, 270, 72) if math.dist(p, c2) >= r2]
    bite = [p for p in arc(c2[0], c2[1], r2, 360, 0, 72) if math.dist(p, c1) <= r1]
    # Start the outer run just after the bite so the two runs join end to start.
    k = max(range(len(outer)), key=lambda i: math.dist(outer[i], outer[i - 1]))
    outer = outer[k:] + outer[:k]
    return outer + bite


def gear():
    pts = []
    teeth = 8
    for k in range(teeth):
        a = 360 / teeth * k
        pts += arc(12, 12, 9, a - 10, a + 10, 2)
        pts += arc(12, 12, 6.8, a + 15, a + 30, 2)
    return pts


def main():
    table = icons()
    names = sorted(table)
    assert len(names) == 159, len(names)
    print("// Generated by tools/icons/make_icon_table.py; edit the script, not this file.")
    print('#include "zq/icons.h"')
    print()
    print("namespace zq {")
    print()
    print("namespace {")
    print("constexpr IconSource kIcons[] = {")
    for n in names:
        v = table[n]
        src = v if isinstance(v, str) else v.text()
        print(f'    {{"{n}", "{src}"}},')
    print("};")
    print("}  // namespace")
    print()
    print("std::span<const IconSource> icon_table() { return kIcons; }")
    print()
    print("}  // namespace zq")


if __name__ == "__main__":
    main()
