"""Writes the mesh shading corpus: free-form (4), lattice (5), Coons (6) and
tensor (7) meshes written by hand (DeviceRGB, with a Function, in an
Indexed space, under a rotated matrix, as a pattern fill), and mesh
patterns drawn with pycairo. Every file is rewritten by qpdf.

usage: mesh_corpus.py OUTDIR   (prints one line per file written)
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_corpus import Pdf, write_with_catalog  # noqa: E402


class Bits:
    """Values packed most significant bit first; align pads to a byte."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = self.n = 0

    def align(self):
        if self.n:
            self.out.append(self.acc << (8 - self.n))
            self.acc = self.n = 0

    def data(self):
        self.align()
        return bytes(self.out)


def q16(v, lo, hi):
    return max(0, min(65535, int(round((v - lo) / (hi - lo) * 65535))))


# 16-bit coordinates over [-100, 300] and 8-bit colours over [0, 1]. The
# meshes reach past the page on every side, so that what is compared is the
# colour inside them: their outlines are covered conservatively, up to a
# pixel wider than the tools' pixel-centre rule.
COORD = (-100.0, 300.0)
LAYOUT = "/BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8"


def decode(n):
    return "/Decode [%g %g %g %g %s]" % (COORD + COORD + (" ".join(["0 1"] * n),))


def point(b, x, y):
    b.put(q16(x, *COORD), 16)
    b.put(q16(y, *COORD), 16)


def colour(b, c):
    for v in c:
        b.put(max(0, min(255, int(round(v * 255)))), 8)


def freeform():
    """A fan of triangles over the page: flag 0, then 1 and 2."""
    b = Bits()
    tri = [(0, (-20, -20), (1, 0, 0)), (None, (220, -20), (0, 1, 0)), (None, (110, 90), (0, 0, 1)),
           (1, (220, 220), (1, 1, 0)), (2, (-20, 220), (0, 1, 1)), (1, (-20, -20), (1, 0, 1))]
    for flag, (x, y), c in tri:
        b.put(flag or 0, 8)
        point(b, x, y)
        colour(b, c)
        b.align()
    return b.data()


def freeform_function():
    b = Bits()
    for flag, (x, y), t in [(0, (-30, -30), 0.0), (0, (230, -10), 1.0), (0, (-10, 230), 0.5),
                            (1, (230, 230), 0.0)]:
        b.put(flag, 8)
        point(b, x, y)
        b.put(int(t * 255), 8)
        b.align()
    return b.data()


def lattice(cols, rows, channels, lo=-60.0, hi=260.0):
    b = Bits()
    for r in range(rows):
        for c in range(cols):
            x = lo + c * (hi - lo) / (cols - 1) + 8 * math.sin(r)
            y = lo + r * (hi - lo) / (rows - 1) + 6 * math.cos(c)
            point(b, x, y)
            colour(b, channels(c / (cols - 1.0), r / (rows - 1.0)))
            b.align()
    return b.data()


def indexed_triangles():
    """Four triangles over the page, each of one palette entry (the tools
    disagree on how an index varies across a triangle); neighbouring
    entries are close shades."""
    b = Bits()
    corners = [(-20, -20), (220, -20), (220, 220), (-20, 220)]
    for k in range(4):
        for x, y in (corners[k], corners[(k + 1) % 4], (100, 100)):
            b.put(0, 8)
            point(b, x, y)
            b.put(k, 8)
            b.align()
    return b.data()


def patch_grid(size, wobble, tensor):
    """A size x size grid of patches over [-30, 230]: the first patch of a
    row is read whole, the others share the previous patch's right side
    (flag 2); corner colours vary smoothly over the grid."""
    b = Bits()
    step = 260.0 / size

    def at(gx, gy):
        x = -30 + gx * step / 3.0
        y = -30 + gy * step / 3.0
        return (x + wobble * math.sin(gy * 0.9), y + wobble * math.cos(gx * 0.7))

    def col(gx, gy):
        u, v = gx / (3.0 * size), gy / (3.0 * size)
        return (u, v, 1 - u * v)

    for r in range(size):
        for c in range(size):
            X, Y = 3 * c, 3 * r
            # Boundary in stream order: up the left side, along the top, down
            # the right side, back along the bottom.
            ring = [(X, Y), (X, Y + 1), (X, Y + 2), (X, Y + 3), (X + 1, Y + 3), (X + 2, Y + 3), (X + 3, Y + 3),
                    (X + 3, Y + 2), (X + 3, Y + 1), (X + 3, Y), (X + 2, Y), (X + 1, Y)]
            corner = [(X, Y), (X, Y + 3), (X + 3, Y + 3), (X + 3, Y)]
            first = c == 0
            b.put(0 if first else 2, 8)
            for g in (ring if first else ring[4:]):
                point(b, *at(*g))
            if tensor:
                for gx, gy in [(X + 1, Y + 1), (X + 1, Y + 2), (X + 2, Y + 2), (X + 2, Y + 1)]:
                    px, py = at(gx, gy)
                    point(b, px + 6 * math.sin(gx + gy), py)
            cs = [col(*g) for g in corner]
            for k in ([0, 1, 2, 3] if first else [2, 3]):
                colour(b, cs[k])
            b.align()
    return b.data()


def hand_pages(out):
    rgb = "/ColorSpace /DeviceRGB " + LAYOUT
    func = ("/ColorSpace /DeviceRGB /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0.2 0.6] /C1 [1 0.9 0.1] "
            "/N 1 >> " + LAYOUT)
    pages = {
        "freeform": ("/ShadingType 4 " + rgb + " " + decode(3), freeform(), ""),
        "freeform_function": ("/ShadingType 4 " + func + " " + decode(1), freeform_function(), ""),
        "lattice": ("/ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                    "/VerticesPerRow 6 " + decode(3), lattice(6, 5, lambda u, v: (u, v, 1 - u * v)),
                    "q 0.9 0.3 -0.3 0.9 40 -20 cm "),
        "lattice_gray": ("/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 16 /BitsPerComponent 8 "
                         "/VerticesPerRow 3 " + decode(1),
                         lattice(3, 4, lambda u, v: (0.2 + 0.6 * abs(u - v),), -20.0, 220.0), ""),
        "indexed": ("/ShadingType 4 /ColorSpace [/Indexed /DeviceRGB 3 <c04040b05050a06060907070>] "
                    + LAYOUT + " /Decode [-100 300 -100 300 0 255]", indexed_triangles(), ""),
        "coons": ("/ShadingType 6 " + rgb + " " + decode(3), patch_grid(2, 12, False), ""),
        "tensor": ("/ShadingType 7 " + rgb + " " + decode(3), patch_grid(2, 10, True), "q 1 0 0 -1 0 200 cm "),
    }
    files = []
    for name, (dictionary, data, prefix) in sorted(pages.items()):
        pdf = Pdf()
        sh = pdf.stream(dictionary, data, compress=True)
        content = "0.9 0.9 0.8 rg 0 0 200 200 re f " + prefix + "/Sh0 sh" + (" Q" if prefix else "")
        path = os.path.join(out, "mesh_%s.pdf" % name)
        write_with_catalog(pdf, path, content, "/Shading << /Sh0 %d 0 R >>" % sh, (0, 0, 200, 200), "", "")
        files.append(path)
    # A Coons mesh as the pattern of a filled rectangle.
    pdf = Pdf()
    sh = pdf.stream("/ShadingType 6 " + rgb + " " + decode(3), patch_grid(3, 15, False), compress=True)
    pat = pdf.add("<< /PatternType 2 /Shading %d 0 R /Matrix [1.2 0 0 1 -10 10] >>" % sh)
    path = os.path.join(out, "mesh_pattern.pdf")
    # The filled rectangle lies on whole pixels at 72 and 150 dpi.
    write_with_catalog(pdf, path, "/Pattern cs /P0 scn 36 36 144 144 re f", "/Pattern << /P0 %d 0 R >>" % pat,
                       (0, 0, 200, 200), "", "")
    files.append(path)
    return files


def cairo_pages(out):
    try:
        import cairo
    except ImportError:
        print("missing: python3-cairo (pycairo mesh pages skipped)")
        return []
    files = []

    def page(name, patches, scale=1.0, matrix=None):
        path = os.path.join(out, "cairo_mesh_%s.pdf" % name)
        surface = cairo.PDFSurface(path, 200, 200)
        ctx = cairo.Context(surface)
        ctx.set_source_rgb(1, 1, 1)
        ctx.paint()
        ctx.translate(100, 100)
        ctx.scale(scale, scale)
        ctx.translate(-100, -100)
        if matrix is not None:
            ctx.transform(cairo.Matrix(*matrix))
        mesh = cairo.MeshPattern()
        for sides, corners, controls in patches:
            mesh.begin_patch()
            mesh.move_to(*sides[0])
            for k in range(4):
                mesh.curve_to(*sides[1 + 3 * k], *sides[2 + 3 * k], *sides[3 + 3 * k])
            for k, c in enumerate(corners):
                mesh.set_corner_color_rgb(k, *c)
            for k, p in controls:
                mesh.set_control_point(k, *p)
            mesh.end_patch()
        ctx.set_source(mesh)
        ctx.paint()
        surface.finish()
        files.append(path)

    wavy = [(20, 20), (60, 0), (140, 40), (180, 20), (200, 80), (160, 140), (180, 180), (120, 200), (80, 160),
            (20, 180), (40, 120), (0, 60), (20, 20)]
    page("coons", [(wavy, [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0)], [])], 1.7)
    square = [(30, 30), (77, 30), (123, 30), (170, 30), (170, 77), (170, 123), (170, 170), (123, 170),
              (77, 170), (30, 170), (30, 123), (30, 77), (30, 30)]
    page("tensor", [(square, [(1, 1, 1), (1, 0, 0), (0, 0, 0), (0, 0, 1)],
                     [(0, (150, 60)), (1, (140, 150)), (2, (50, 140)), (3, (60, 50))])], 1.3)
    # Three-sided patches (one side shrunk to a point) covering the page.
    def straight(*corners):
        pts = [corners[0]]
        for a, b in zip(corners, corners[1:] + corners[:1]):
            pts += [(a[0] + (b[0] - a[0]) / 3.0, a[1] + (b[1] - a[1]) / 3.0),
                    (a[0] + 2 * (b[0] - a[0]) / 3.0, a[1] + 2 * (b[1] - a[1]) / 3.0), b]
        return pts
    page("triangles", [(straight((100, -60), (260, 260), (-60, 260), (100, -60)),
                        [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 0, 0)], []),
                       (straight((-60, -60), (100, -60), (-60, 260), (-60, 260)),
                        [(1, 1, 0), (1, 0, 0), (0, 0, 1), (0, 0, 1)], []),
                       (straight((260, -60), (260, 260), (100, -60), (100, -60)),
                        [(0, 1, 1), (0, 1, 0), (1, 0, 0), (1, 0, 0)], [])])
    # A patch that folds over itself: its top and bottom sides run past its
    # right side and back. Drawn larger than the page, so that the fold (and
    # not the outline) lies in view.
    fold = [(40, 40), (200, 40), (200, 40), (160, 40), (160, 80), (160, 120), (160, 160), (200, 160),
            (200, 160), (40, 160), (40, 120), (40, 80), (40, 40)]
    page("folded", [(fold, [(0, 0, 1), (1, 0, 0), (1, 1, 0), (0, 1, 0)], [])], matrix=(1.6, 0, 0, 1.8, -94, -80))
    return files


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in hand_pages(out) + cairo_pages(out):
        print(path)


if __name__ == "__main__":
    main()
