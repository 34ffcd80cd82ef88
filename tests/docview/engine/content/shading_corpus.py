"""Writes the smooth-shading corpus: hand-written pages (sh and shading
patterns of the function-based, axial and radial types with Extend,
reversed Domain, clips, opacity, rotated pattern matrices, Background,
BBox, Separation and gray spaces, and functions of types 0, 2, 3 and 4,
one per output or one for all), pages drawn with pycairo (linear and radial gradients with extend
modes) and a page converted by ps2pdf (shfill). Every hand-written file is
rewritten by qpdf.

usage: shading_corpus.py OUTDIR   (prints one line per file written)
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_corpus import Pdf, ps_page, write_with_catalog  # noqa: E402

RAMP = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0.9 0.1] /C1 [0.1 0.2 0.8] /N 1 >>"
STITCH = ("<< /FunctionType 3 /Domain [0 1] /Bounds [0.4] /Encode [0 1 0 1] /Functions ["
          "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0] /N 1 >> "
          "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N 2 >>] >>")


def calculator_2in(pdf):
    """A Type 4 function of (x, y): r = x, g = y, b = x y."""
    return pdf.stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
                      "{ 2 copy mul }")


def sampled_2in(pdf):
    """A Type 0 function of (x, y) over 4 x 4 RGB samples."""
    samples = bytearray()
    for j in range(4):
        for i in range(4):
            samples += bytes((i * 85, j * 85, (i * j * 28) % 256))
    return pdf.stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [4 4] /BitsPerSample 8",
                      bytes(samples))


def hand_pages(out):
    pages = {}
    axial = "/ShadingType 2 /ColorSpace /DeviceRGB /Function " + RAMP
    pages["axial_extend"] = (
        "/Sh0 sh", "/Shading << /Sh0 << " + axial + " /Coords [60 40 140 160] /Extend [true true] >> >>")
    pages["axial_stitch_clip"] = (
        "q 100 100 m 190 20 l 190 180 l h 10 10 60 180 re W n /Sh0 sh Q",
        "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Function " + STITCH +
        " /Coords [0 0 200 0] /Domain [0 1] /Extend [true false] >> >>")
    pages["axial_domain_reversed"] = (
        "/Sh0 sh", "/Shading << /Sh0 << " + axial.replace("[0 1]", "[1 0]", 1) +
        " /Coords [20 180 180 20] /Domain [1 0] /Extend [true true] >> >>")
    pages["axial_gray"] = (
        "q 0 0 100 200 re W n /Sh0 sh Q q 100 0 100 200 re W n /Sh1 sh Q",
        "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 0 200] /Extend [true true] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1.5 >> >> "
        "/Sh1 << /ShadingType 2 /ColorSpace /DeviceGray /Coords [100 0 200 200] /Extend [true true] "
        "/Domain [0.2 0.8] /Function << /FunctionType 2 /Domain [0 1] /C0 [0.9] /C1 [0.1] /N 1 >> >> >>")
    pages["axial_separation"] = (
        "/Sh0 sh", "/Shading << /Sh0 << /ShadingType 2 /ColorSpace [/Separation /Spot /DeviceRGB "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.6 0 0.3] /N 1 >>] /Coords [0 0 200 200] "
        "/Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>")
    pages["axial_per_output"] = (
        "/Sh0 sh", "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
        "/Extend [true true] /Function [<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >>] >> >>")
    radial = "/ShadingType 3 /ColorSpace /DeviceRGB /Function " + RAMP
    pages["radial_nested"] = (
        "/Sh0 sh", "/Shading << /Sh0 << " + radial + " /Coords [100 100 10 110 90 90] /Extend [true true] >> >>")
    pages["radial_cone"] = (
        "/Sh0 sh", "/Shading << /Sh0 << " + radial + " /Coords [50 60 15 150 140 40] /Extend [true true] >> >>")
    pages["radial_point_start"] = (
        "/Sh0 sh", "/Shading << /Sh0 << " + radial + " /Coords [70 70 0 100 100 80] /Extend [false true] >> >>")
    pages["function_calculator"] = (
        "/Sh0 sh", "/Shading << /Sh0 << /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] "
        "/Matrix [200 0 0 200 0 0] /Function %(Calc)d 0 R >> >>")
    pages["function_pattern_rotated"] = (
        "/Pattern cs /P0 scn 20 20 160 160 re f", "/Pattern << /P0 << /PatternType 2 /Matrix [0.8 0.6 -0.6 0.8 100 0] "
        "/Shading << /ShadingType 1 /ColorSpace /DeviceRGB /Domain [-1 1 -1 1] /Matrix [150 0 0 150 0 0] "
        "/Function %(Calc2)d 0 R >> >> >>")
    pages["pattern_fill_stroke"] = (
        "/Pattern cs /P0 scn /Pattern CS /P1 SCN 12 w 30 30 m 170 40 l 100 170 l h B",
        "/Pattern << /P0 << /PatternType 2 /Shading << " + axial + " /Coords [0 0 200 0] /Extend [true true] >> >> "
        "/P1 << /PatternType 2 /Shading << " + radial + " /Coords [100 100 0 100 100 100] /Extend [true true] >> >> >>")
    pages["sh_in_form_alpha"] = (
        "0 0 1 rg 0 80 200 40 re f /GS0 gs q 1 0 0 1 20 0 cm /Sh0 sh Q",
        "/ExtGState << /GS0 << /ca 0.6 >> >> /Shading << /Sh0 << " + axial +
        " /Coords [0 0 0 200] /Extend [true true] >> >>")

    pages["function_sampled"] = (
        "/Sh0 sh", "/Shading << /Sh0 << /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] "
        "/Matrix [200 0 0 200 0 0] /Function %(Samp)d 0 R >> >>")
    # The Background shows around a domain whose device edges lie past the
    # middle of their pixels at 72 and 150 dpi: there a pixel's centre and
    # its corner fall on the same side of the edge.
    pages["function_background_small"] = (
        "/Pattern cs /P0 scn 0 0 200 200 re f", "/Pattern << /P0 << /PatternType 2 /Shading << /ShadingType 1 "
        "/ColorSpace /DeviceRGB /Background [0.2 0.3 0.9] /Domain [0 1 0 1] /Matrix [99.9 0 0 99.9 50.7 49.4] "
        "/Function %(Calc)d 0 R >> >> >>")
    pages["pattern_rotated_background"] = (
        "/Pattern cs /P0 scn 24 24 144 144 re f", "/Pattern << /P0 << /PatternType 2 /Matrix [0.8 0.6 -0.6 0.8 100 0] "
        "/Shading << " + axial + " /Background [0.3 0.8 0.3] /Coords [0 0 100 0] /Extend [false false] >> >> >>")
    for kind, shading in (("axial", axial + " /Coords [0 0 200 0]"),
                          ("radial", radial + " /Coords [100 100 0 100 100 90]")):
        pages["pattern_bbox_" + kind] = (
            "/Pattern cs /P0 scn 10 10 180 180 re f", "/Pattern << /P0 << /PatternType 2 /Shading << " + shading +
            " /BBox [30.3 40.6 150.2 170.7] /Extend [true true] >> >> >>")

    files = []
    for name, (content, resources) in sorted(pages.items()):
        pdf = Pdf()
        ids = {"Calc": calculator_2in(pdf), "Samp": sampled_2in(pdf),
               "Calc2": pdf.stream("/FunctionType 4 /Domain [-1 1 -1 1] /Range [0 1 0 1 0 1]",
                                   "{ 2 copy mul abs 3 1 roll abs exch abs }")}
        path = os.path.join(out, "shading_%s.pdf" % name)
        write_with_catalog(pdf, path, content, resources % ids, (0, 0, 200, 200), "", "")
        files.append(path)
    return files


def cairo_pages(out):
    try:
        import cairo
    except ImportError:
        print("missing: python3-cairo (pycairo pages skipped)")
        return []
    files = []
    # Repeated gradients (a stitching function over many periods) and radial
    # gradients without extend are left out: their hard colour steps and
    # edges land on different pixels in the two tools.
    extends = [("none", cairo.EXTEND_NONE, False), ("pad", cairo.EXTEND_PAD, True),
               ("reflect", cairo.EXTEND_REFLECT, True)]
    for name, extend, radial in extends:
        path = os.path.join(out, "cairo_linear_%s.pdf" % name)
        surface = cairo.PDFSurface(path, 200, 200)
        c = cairo.Context(surface)
        g = cairo.LinearGradient(60, 50, 130, 90)
        g.set_extend(extend)
        g.add_color_stop_rgb(0, 1, 0.2, 0)
        g.add_color_stop_rgb(0.5, 0.1, 0.8, 0.2)
        g.add_color_stop_rgb(1, 0, 0.1, 0.9)
        c.set_source(g)
        c.rectangle(10, 10, 180, 180)
        c.fill()
        surface.finish()
        files.append(path)
        if not radial:
            continue
        path = os.path.join(out, "cairo_radial_%s.pdf" % name)
        surface = cairo.PDFSurface(path, 200, 200)
        c = cairo.Context(surface)
        g = cairo.RadialGradient(80, 90, 10, 110, 100, 60)
        g.set_extend(extend)
        g.add_color_stop_rgb(0, 1, 1, 0.2)
        g.add_color_stop_rgb(1, 0.5, 0, 0.4)
        c.set_source(g)
        c.arc(100, 100, 90, 0, 2 * math.pi)
        c.fill()
        surface.finish()
        files.append(path)
    return files


def ps_pages(out):
    return ps_page(out, "ps_shfill",
                   "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 200] /Extend [true true] "
                   "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.9 0.1 0.1] /C1 [0.1 0.1 0.9] /N 1 >> >> shfill\n"
                   "gsave 100 100 50 0 360 arc clip "
                   "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [90 90 5 100 100 50] /Extend [true true] "
                   "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0.5 0] /N 1 >> >> shfill grestore\n")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in hand_pages(out) + cairo_pages(out) + ps_pages(out):
        print(path)


if __name__ == "__main__":
    main()
