"""Writes the soft-mask and tiling-pattern pages: hand-written dictionaries
(alpha and luminosity masks with BC and TR over fills, strokes, images and
groups; coloured and uncoloured tiling patterns with negative steps, a
rotated matrix and a BBox larger than the steps) rewritten by qpdf, and
pycairo pages (masks, repeating surface patterns).

usage: mask_pattern_corpus.py OUTDIR masks|patterns   (prints one line per file
written)
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_corpus import Pdf, write_with_catalog  # noqa: E402

SHAPES = ("1 0 0 rg 20 20 100 100 re f 0 0 1 rg 80 80 100 100 re f "
          "0 0.6 0 RG 8 w 20 180 m 180 20 l S")


def form(pdf, bbox, content, extra=""):
    return pdf.stream("/Type /XObject /Subtype /Form /BBox [%s] %s" % (bbox, extra), content)


def mask_pages():
    """(name, content, resources, objects(pdf) -> ids) for the mask pages."""
    pages = {}

    def alpha_group(pdf):
        g = form(pdf, "0 0 200 200", "/A gs 0 g 10 10 90 180 re f /B gs 100 10 90 180 re f "
                 "1 0 0 1 100 100 cm 0 0 m 60 0 l 0 60 l h f",
                 "/Group << /S /Transparency >> /Resources << /ExtGState << /A << /ca 0.8 >> /B << /ca 0.3 >> >> >>")
        return {"G": g}
    pages["smask_alpha"] = ("/M gs " + SHAPES,
                            "/ExtGState << /M << /SMask << /S /Alpha /G %(G)d 0 R >> >> >>", alpha_group)

    def lum_group(pdf):
        g = form(pdf, "0 0 200 200", "1 g 20 20 160 160 re f 0.5 g 60 60 80 80 re f 0 g 90 90 20 20 re f",
                 "/Group << /S /Transparency /CS /DeviceGray >>")
        return {"G": g}
    pages["smask_luminosity"] = ("/M gs " + SHAPES,
                                 "/ExtGState << /M << /SMask << /S /Luminosity /G %(G)d 0 R >> >> >>", lum_group)
    # BC paints the area the group leaves untouched; TR inverts the mask.
    pages["smask_bc_tr"] = ("/M gs " + SHAPES,
                            "/ExtGState << /M << /SMask << /S /Luminosity /G %(G)d 0 R /BC [0.6] "
                            "/TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >> >>", lum_group)

    def rgb_group(pdf):
        g = form(pdf, "0 0 150 150", "1 0 0 rg 0 0 150 150 re f 0 1 0 rg 40 40 80 80 re f 0 0 1 rg 70 70 60 60 re f",
                 "/Group << /S /Transparency /CS /DeviceRGB >> /Matrix [1 0 0 1 25 25]")
        return {"G": g, "Tr": pdf.stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{dup mul}")}
    # A matrix, a BBox smaller than the page (outside it the backdrop
    # black gives mask 0) and a calculator TR.
    pages["smask_rgb_matrix"] = ("/M gs 0.2 0.3 0.8 rg 0 0 200 200 re f",
                                 "/ExtGState << /M << /SMask << /S /Luminosity /G %(G)d 0 R /BC [0 0 0 9] "
                                 "/TR %(Tr)d 0 R >> >> >>", rgb_group)

    def image_and_group(pdf):
        g = form(pdf, "0 0 200 200", "0.7 g 0 0 200 100 re f 0.2 g 0 100 200 100 re f",
                 "/Group << /S /Transparency /CS /DeviceGray >>")
        im = pdf.stream("/Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8", bytes((x * 6, y * 6, 128) [k] for y in range(40) for x in range(40)
                                                      for k in range(3)), True)
        fm = form(pdf, "0 0 200 200", "1 0 0 rg 30 30 100 100 re f 0 0 1 rg 70 70 100 100 re f",
                  "/Group << /S /Transparency /I true >>")
        return {"G": g, "Im": im, "Fm": fm}
    pages["smask_image_group"] = ("/M gs q 72 0 0 72 10 118 cm /Im Do Q /Fm Do q /C gs 0 0 0 rg 0 0 30 30 re f Q",
                                  "/XObject << /Im %(Im)d 0 R /Fm %(Fm)d 0 R >> /ExtGState << /M << /SMask << "
                                  "/S /Luminosity /G %(G)d 0 R >> /ca 0.8 >> /C << /ca 1 >> >>", image_and_group)
    return pages


def pattern_cell(pdf, content, bbox, xstep, ystep, matrix="1 0 0 1 0 0", paint=1, resources=""):
    return pdf.stream("/Type /Pattern /PatternType 1 /PaintType %d /TilingType 1 /BBox [%s] /XStep %s /YStep %s "
                      "/Matrix [%s] /Resources << %s >>" % (paint, bbox, xstep, ystep, matrix, resources), content)


def pattern_pages():
    """Cells of whole pixels at 72 and 150 dpi (steps of 48 pt on a page of
    216 pt), large enough that the tools place cells alike."""
    pages = {}
    cell = "1 0 0 rg 0 0 12 12 re f 0 0 1 rg 12 12 12 12 re f 0 0.5 0 rg 5 5 m 19 6 l 12 19 l h f"

    def coloured(pdf):
        return {"P": pattern_cell(pdf, cell, "0 0 24 24", 24, 24, "2 0 0 2 0 0")}
    pages["pattern_coloured"] = ("/Pattern cs /P scn 12 12 192 192 re f", "/Pattern << /P %(P)d 0 R >>", coloured)

    def uncoloured(pdf):
        return {"P": pattern_cell(pdf, "0 0 12 12 re f 12 12 12 12 re f 3 3 m 21 4 l 12 21 l h f",
                                  "0 0 24 24", 24, 24, "2 0 0 2 0 0", paint=2)}
    pages["pattern_uncoloured"] = ("/Cs cs 0.9 0.3 0.1 /P scn 12 12 192 96 re f 0 0 1 /P scn 12 108 192 96 re f",
                                   "/Pattern << /P %(P)d 0 R >> /ColorSpace << /Cs [/Pattern /DeviceRGB] >>",
                                   uncoloured)

    def rotated(pdf):
        return {"P": pattern_cell(pdf, cell, "0 0 24 24", 28, 28, "1.732 1 -1 1.732 7 3")}
    pages["pattern_rotated"] = ("/Pattern cs /P scn 10 10 196 196 re f", "/Pattern << /P %(P)d 0 R >>", rotated)

    def overlap(pdf):
        # The BBox reaches past the steps, one step negative: neighbouring
        # cells overlap where they paint the same colour.
        ring = ("0 0.4 0 rg 18 2 m 27 2 34 9 34 18 c 34 27 27 34 18 34 c 9 34 2 27 2 18 c 2 9 9 2 18 2 c "
                "24 12 m 30 12 l 30 24 l 24 24 l h f")
        return {"P": pattern_cell(pdf, ring, "0 0 36 36", -24, 24, "2 0 0 2 0 0"),
                "Q": pattern_cell(pdf, ring, "0 0 36 36", 24, 36, "2 0 0 2 0 0")}
    pages["pattern_overlap"] = ("/Pattern cs /P scn 13 13 82 190 re f /Q scn 121 13 82 190 re f",
                                "/Pattern << /P %(P)d 0 R /Q %(Q)d 0 R >>", overlap)

    def stroke_and_text(pdf):
        return {"P": pattern_cell(pdf, cell, "0 0 24 24", 24, 24, "2 0 0 2 0 0")}
    pages["pattern_stroke"] = ("0.5 g 0 0 216 216 re f /Pattern CS /P SCN 24 w 36 36 m 180 180 l S "
                               "/Pattern cs /P scn 108 24 84 84 re f",
                               "/Pattern << /P %(P)d 0 R >>", stroke_and_text)
    return pages


def hand_pages(out, which):
    files = []
    pages = mask_pages() if which == "masks" else pattern_pages()
    for name, (content, resources, objects) in sorted(pages.items()):
        pdf = Pdf()
        ids = objects(pdf)
        path = os.path.join(out, "hand_%s.pdf" % name)
        media = (0, 0, 200, 200) if which == "masks" else (0, 0, 216, 216)
        write_with_catalog(pdf, path, content, resources % ids, media, "", "")
        files.append(path)
    return files


def cairo_pages(out, which):
    try:
        import cairo
    except ImportError:
        print("missing: python3-cairo (pycairo pages skipped)")
        return []
    files = []

    def page(name, draw, size=200):
        path = os.path.join(out, "cairo_%s.pdf" % name)
        surface = cairo.PDFSurface(path, size, size)
        draw(cairo.Context(surface))
        surface.finish()
        files.append(path)

    def alpha_image(w, h):
        a = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
        data = a.get_data()
        for y in range(h):
            for x in range(w):
                data[y * a.get_stride() + x] = min(255, int(255 * math.hypot(x - w / 2, y - h / 2) / (w / 2)))
        a.mark_dirty()
        return a

    def mask_surface(c):
        c.set_source_rgb(0.1, 0.3, 0.8)
        c.mask_surface(alpha_image(100, 100), 50, 50)

    def mask_group(c):
        c.push_group()
        c.set_source_rgba(0, 0, 0, 0.6)
        c.arc(100, 100, 70, 0, 2 * math.pi)
        c.fill()
        c.set_source_rgba(0, 0, 0, 1)
        c.rectangle(60, 60, 40, 40)
        c.fill()
        mask = c.pop_group()
        c.set_source_rgb(0.9, 0.4, 0)
        c.mask(mask)

    def cell(w, h, draw):
        # A recording surface repeated: the cell stays vector content.
        rec = cairo.RecordingSurface(cairo.CONTENT_COLOR_ALPHA, cairo.Rectangle(0, 0, w, h))
        draw(cairo.Context(rec))
        p = cairo.SurfacePattern(rec)
        p.set_extend(cairo.EXTEND_REPEAT)
        return p

    def squares(rc):
        rc.set_source_rgb(1, 1, 0.8)
        rc.paint()
        rc.set_source_rgb(0.7, 0.1, 0.1)
        rc.rectangle(0, 0, 12, 12)
        rc.fill()
        rc.set_source_rgb(0.1, 0.1, 0.7)
        rc.arc(18, 18, 5, 0, 2 * math.pi)
        rc.fill()

    def dot(rc):
        rc.set_source_rgb(0, 0.5, 0.2)
        rc.arc(12, 12, 8, 0, 2 * math.pi)
        rc.fill()

    def repeat(c):
        c.set_source(cell(24, 24, squares))
        c.rectangle(0, 0, 216, 216)
        c.fill()

    def repeat_scaled(c):
        p = cell(24, 24, dot)
        m = cairo.Matrix()
        m.scale(2 / 3.0, 2 / 3.0)  # pattern space to user space: cells of 36 pt
        p.set_matrix(m)
        c.set_source(p)
        c.arc(108, 108, 96, 0, 2 * math.pi)
        c.fill()

    if which == "masks":
        page("mask_surface", mask_surface)
        page("mask_group", mask_group)
    else:
        page("pattern_repeat", repeat, 216)
        page("pattern_repeat_scaled", repeat_scaled, 216)
    return files


def main():
    out, which = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for path in hand_pages(out, which) + cairo_pages(out, which):
        print(path)


if __name__ == "__main__":
    main()
