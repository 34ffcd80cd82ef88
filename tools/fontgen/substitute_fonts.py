"""The two four-master substitute fonts (sans and serif) and their metric
tables. Masters are made from one source font by fixed transforms: a narrow
and a wide width (x scaled) by a light and a heavy stem weight (outlines
offset along their normals); charstrings carry master 0's values with blend
deltas towards masters 1-3. Glyph order: the 229 standard strings, then
Euro."""

import math

from fontTools import agl
from fontTools.cffLib import cffStandardStrings
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString
from fontTools.pens.basePen import BasePen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont

WIDTHS = (0.85, 1.15)       # width axis: x scale of masters (0, 2) and (1, 3)
OFFSETS = (-12.0, 24.0)     # weight axis: outline offset of masters (0, 1) and (2, 3)
MASTERS = [(WIDTHS[0], OFFSETS[0]), (WIDTHS[1], OFFSETS[0]), (WIDTHS[0], OFFSETS[1]),
           (WIDTHS[1], OFFSETS[1])]
NAMES = list(cffStandardStrings[:229]) + ["Euro"]


class CubicRecorder(BasePen):
    """Contours as lists of (op, points) with cubic curves only."""

    def __init__(self):
        super().__init__(None)
        self.contours = []

    def _moveTo(self, p):
        self.contours.append([("M", [p])])

    def _lineTo(self, p):
        self.contours[-1].append(("L", [p]))

    def _curveToOne(self, a, b, c):
        self.contours[-1].append(("C", [a, b, c]))

    def _closePath(self):
        pass

    _endPath = _closePath


def unit(x, y):
    n = math.hypot(x, y)
    return (x / n, y / n) if n > 1e-9 else (0.0, 0.0)


def offset_contour(contour, d):
    """Every point moved by d along the outward normal of its neighbours."""
    pts = [p for _, ps in contour for p in ps]
    n = len(pts)
    moved = []
    for i, p in enumerate(pts):
        a, b = pts[i - 1], pts[(i + 1) % n]
        e1 = unit(p[0] - a[0], p[1] - a[1])
        e2 = unit(b[0] - p[0], b[1] - p[1])
        n1, n2 = (-e1[1], e1[0]), (-e2[1], e2[0])
        nx, ny = unit(n1[0] + n2[0], n1[1] + n2[1])
        cos = nx * n1[0] + ny * n1[1] if (n1 != (0.0, 0.0)) else 1.0
        k = d / max(cos, 0.5)
        moved.append((p[0] + nx * k, p[1] + ny * k))
    out, i = [], 0
    for op, ps in contour:
        out.append((op, moved[i:i + len(ps)]))
        i += len(ps)
    return out


def master_outline(contours, sx, d):
    return [[(op, [(x * sx, y) for x, y in ps]) for op, ps in offset_contour(c, d)] for c in contours]


def rnd(v):
    return int(round(v))


def blend_program(masters):
    """A Type 2 program drawing master 0 with blend deltas to masters 1-3."""
    prog = []
    cur = [(0, 0)] * 4
    for ci in range(len(masters[0])):
        for si in range(len(masters[0][ci])):
            op = masters[0][ci][si][0]
            args = []
            for m in range(4):
                pts = masters[m][ci][si][1]
                a = []
                cx, cy = cur[m]
                for x, y in pts:
                    x, y = rnd(x), rnd(y)
                    a += [x - cx, y - cy]
                    cx, cy = x, y
                cur[m] = (cx, cy)
                args.append(a)
            base = args[0]
            prog += base
            for j in range(len(base)):
                prog += [args[1][j] - base[j], args[2][j] - base[j], args[3][j] - base[j]]
            prog += [len(base), "blend", {"M": "rmoveto", "L": "rlineto", "C": "rrcurveto"}[op]]
    prog.append("endchar")
    return prog


def stem_at(contours, y):
    """Width of the first vertical stem crossed at height y (flattened)."""
    xs = []
    for c in contours:
        pts = []
        last = None
        for op, ps in c:
            if op == "M":
                last = ps[0]
                pts.append(last)
            elif op == "L":
                pts.append(ps[0])
                last = ps[0]
            else:
                a, b, e = ps
                for k in range(1, 17):
                    t = k / 16.0
                    mt = 1 - t
                    pts.append((mt ** 3 * last[0] + 3 * mt * mt * t * a[0] + 3 * mt * t * t * b[0] + t ** 3 * e[0],
                                mt ** 3 * last[1] + 3 * mt * mt * t * a[1] + 3 * mt * t * t * b[1] + t ** 3 * e[1]))
                last = e
        for i in range(len(pts)):
            p, q = pts[i - 1], pts[i]
            if (p[1] - y) * (q[1] - y) < 0:
                xs.append(p[0] + (y - p[1]) * (q[0] - p[0]) / (q[1] - p[1]))
    xs.sort()
    return xs[1] - xs[0] if len(xs) >= 2 else 80.0


def build(source_path, family):
    """(bare CFF bytes, metric fields dict)."""
    src = TTFont(source_path)
    cmap = src.getBestCmap()
    glyphs = src.getGlyphSet()
    hmtx = src["hmtx"]
    scale = 1000.0 / src["head"].unitsPerEm
    charstrings, advances = {}, []
    contours_of = {}
    for name in NAMES:
        u = agl.toUnicode(name) if name != ".notdef" else ""
        g = cmap.get(ord(u)) if len(u) == 1 else None
        contours = []
        adv = 0
        if g is not None:
            rec = DecomposingRecordingPen(glyphs)
            glyphs[g].draw(rec)
            cub = CubicRecorder()
            from fontTools.pens.transformPen import TransformPen
            rec.replay(TransformPen(cub, (scale, 0, 0, scale, 0, 0)))
            contours = [c for c in cub.contours if len(c) > 1]
            adv = hmtx[g][0] * scale
        contours_of[name] = contours
        masters = [master_outline(contours, sx, d) for sx, d in MASTERS]
        charstrings[name] = T2CharString(program=blend_program(masters))
        advances.append([rnd(adv * sx + 2 * d) if adv else 0 for sx, d in MASTERS])
    base_stem = stem_at(contours_of["l"], 300)
    stems = [rnd(base_stem * sx + 2 * d) for sx, d in MASTERS]
    caps = rnd(max(y for c in contours_of["H"] for _, ps in c for _, y in ps))
    xh = rnd(max(y for c in contours_of["x"] for _, ps in c for _, y in ps))
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(NAMES)
    fb.setupCharacterMap({})
    fb.setupCFF(family, {"FullName": family}, charstrings, {})
    cff = fb.font["CFF "].cff
    xs = [x for n in NAMES for c in contours_of[n] for _, ps in c for x, _ in ps] or [0]
    ys = [y for n in NAMES for c in contours_of[n] for _, ps in c for _, y in ps] or [0]
    cff.topDictIndex[0].FontBBox = [rnd(min(xs) * WIDTHS[1] - OFFSETS[1]), rnd(min(ys) - OFFSETS[1]),
                                    rnd(max(xs) * WIDTHS[1] + OFFSETS[1]), rnd(max(ys) + OFFSETS[1])]

    class Owner:
        recalcBBoxes = False

    import io
    buf = io.BytesIO()
    cff.compile(buf, Owner())
    return buf.getvalue(), {"stems": stems, "cap": caps, "xheight": xh, "stem": rnd(base_stem),
                            "advances": advances}
