#!/usr/bin/python3
"""fontTools' reading of font programs for the outline tests.

  outline_oracle.py cff FONT...    OpenType CFF or bare CFF fonts
  outline_oracle.py t1 FONT...     Type 1 fonts (PFA or PFB)

Writes to standard output, per font: "font PATH", "count N", "matrix a b c
d e f", for CID-keyed fonts "fdarray N" and "fdselect gid fd ...", then per
glyph "glyph GID NAME" and its outline at 1000 units per pixel-em scale
(glyph units times 1000 times the font matrix): "M x y", "L x y",
"C x1 y1 x2 y2 x3 y3", "Z".
"""

import sys

from fontTools.pens.basePen import BasePen


class Recorder(BasePen):
    def __init__(self, scale, out):
        super().__init__(None)
        self.s = scale
        self.out = out

    def p(self, pt):
        a, b, c, d = self.s
        return "%.4f %.4f" % (a * pt[0] + c * pt[1], b * pt[0] + d * pt[1])

    def _moveTo(self, pt):
        self.out.append("M " + self.p(pt))

    def _lineTo(self, pt):
        self.out.append("L " + self.p(pt))

    def _curveToOne(self, p1, p2, p3):
        self.out.append("C %s %s %s" % (self.p(p1), self.p(p2), self.p(p3)))

    def _closePath(self):
        self.out.append("Z")

    def _endPath(self):
        self.out.append("Z")


def cff(paths):
    from fontTools.cffLib import CFFFontSet
    from fontTools.ttLib import TTFont
    for path in paths:
        data = open(path, "rb").read()
        if data[:4] == b"OTTO":
            cffset = TTFont(path)["CFF "].cff
        else:
            import io
            cffset = CFFFontSet()
            cffset.decompile(io.BytesIO(data), None)
        top = cffset[cffset.fontNames[0]]
        cs = top.CharStrings
        order = top.charset
        m = list(getattr(top, "FontMatrix", [0.001, 0, 0, 0.001, 0, 0]))
        print("font", path)
        print("count", len(order))
        print("matrix", " ".join("%.9g" % v for v in m))
        cid = hasattr(top, "ROS")
        if cid:
            print("fdarray", len(top.FDArray))
            for i, fd in enumerate(top.FDArray):
                fm = getattr(fd, "FontMatrix", [0.001, 0, 0, 0.001, 0, 0])
                print("fdmatrix", i, " ".join("%.9g" % v for v in fm))
            sel = top.FDSelect
            print("fdselect", " ".join("%d:%d" % (g, sel[g]) for g in range(len(order))))
        for gid, name in enumerate(order):
            c = cs.charStrings[name] if not hasattr(cs, "charStringsIndex") else cs[name]
            fm = m
            if cid:
                fdm = getattr(top.FDArray[top.FDSelect[gid]], "FontMatrix", None)
                if fdm is not None:
                    fm = fdm
            scale = (fm[0] * 1000, fm[1] * 1000, fm[2] * 1000, fm[3] * 1000)
            out = []
            c.draw(Recorder(scale, out))
            print("glyph", gid, name)
            print("\n".join(out))


def t1(paths):
    from fontTools.t1Lib import T1Font
    for path in paths:
        f = T1Font(path)
        f.parse()
        fd = f.font
        cs = fd["CharStrings"]
        m = list(fd.get("FontMatrix", [0.001, 0, 0, 0.001, 0, 0]))
        names = list(cs.keys())
        print("font", path)
        print("count", len(names))
        print("matrix", " ".join("%.9g" % v for v in m))
        scale = (m[0] * 1000, m[1] * 1000, m[2] * 1000, m[3] * 1000)
        for gid, name in enumerate(names):
            out = []
            cs[name].draw(Recorder(scale, out))
            print("glyph", gid, name)
            print("\n".join(out))


if __name__ == "__main__":
    {"cff": cff, "t1": t1}[sys.argv[1]](sys.argv[2:])
