"""Writes the rendering corpus: hand-written pages (paths, strokes, clips,
forms, images, extended graphics states, text render modes), pages drawn
with pycairo, and pages converted by ps2pdf. Every file is rewritten by
qpdf so that its cross-reference table is the tool's, not ours.

usage: render_corpus.py OUTDIR   (prints one line per file written)
"""
import math
import os
import shutil
import subprocess
import sys
import zlib


class Pdf:
    """A minimal writer: numbered objects, streams, one page per file."""

    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def stream(self, dictionary, data, compress=False):
        if isinstance(data, str):
            data = data.encode("latin-1")
        if compress:
            data = zlib.compress(data)
            dictionary = dictionary + " /Filter /FlateDecode"
        return self.add(b"<< " + dictionary.encode() + b" /Length %d >>\nstream\n" % len(data) + data +
                        b"\nendstream")


STAR = "100 180 m 123 110 l 195 110 l 137 67 l 159 0 l 100 42 l 41 0 l 63 67 l 5 110 l 77 110 l h"


def gradient_rgb(w, h):
    rows = bytearray()
    for y in range(h):
        for x in range(w):
            rows += bytes((x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1),
                           int(127.5 + 127 * math.sin(x / 17.0) * math.cos(y / 23.0))))
    return bytes(rows)


DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def truetype_font(pdf):
    """DejaVu Sans embedded as a TrueType font (WinAnsi, codes 32 to 126)
    with its own widths; None without the font file or fontTools."""
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        print("missing: python3-fonttools (embedded TrueType text skipped)")
        return None
    if not os.path.exists(DEJAVU):
        print("missing: fonts-dejavu-core (embedded TrueType text skipped)")
        return None
    font = TTFont(DEJAVU)
    cmap, hmtx, upem = font.getBestCmap(), font["hmtx"], font["head"].unitsPerEm
    widths = " ".join(str(int(hmtx[cmap[c]][0] * 1000 / upem)) for c in range(32, 127))
    data = open(DEJAVU, "rb").read()
    program = pdf.stream("/Length1 %d" % len(data), data, compress=True)
    descriptor = pdf.add("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
                         "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 %d 0 R >>"
                         % program)
    return pdf.add("<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 "
                   "/Encoding /WinAnsiEncoding /Widths [%s] /FontDescriptor %d 0 R >>" % (widths, descriptor))


URW_SANS = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular"


def vertical_font(pdf):
    """DejaVu Sans as a Type 0 font in vertical writing (Identity-V, CIDs
    1 up for "Vertical", default vertical metrics); None as truetype_font."""
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        return None
    if not os.path.exists(DEJAVU):
        return None
    font = TTFont(DEJAVU)
    cmap, order = font.getBestCmap(), font.getGlyphOrder()
    chars = sorted(set("Vertical"))
    gid_map = bytearray(2 * (len(chars) + 1))
    for cid, ch in enumerate(chars, 1):
        gid_map[2 * cid:2 * cid + 2] = order.index(cmap[ord(ch)]).to_bytes(2, "big")
    data = open(DEJAVU, "rb").read()
    program = pdf.stream("/Length1 %d" % len(data), data, compress=True)
    gids = pdf.stream("", bytes(gid_map))
    descriptor = pdf.add("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
                         "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 %d 0 R >>"
                         % program)
    cid_font = pdf.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry "
                       "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor %d 0 R /DW 600 "
                       "/DW2 [880 -1000] /CIDToGIDMap %d 0 R >>" % (descriptor, gids))
    return pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-V "
                   "/DescendantFonts [%d 0 R] >>" % cid_font)


def type1_font(pdf):
    """Nimbus Sans embedded as a Type 1 program (codes 32 to 126) with the
    widths of its metrics file; None without the font files or fontTools."""
    try:
        from fontTools.agl import UV2AGL
    except ImportError:
        print("missing: python3-fonttools (embedded Type 1 text skipped)")
        return None
    if not os.path.exists(URW_SANS + ".t1"):
        print("missing: fonts-urw-base35 (embedded Type 1 text skipped)")
        return None
    wx = {}
    for line in open(URW_SANS + ".afm", encoding="latin-1"):
        if line.startswith("C "):
            f = dict(p.strip().split(" ", 1) for p in line.split(";") if p.strip())
            wx[f["N"]] = int(round(float(f["WX"])))
    widths = " ".join(str(wx.get(UV2AGL.get(c, ""), 0)) for c in range(32, 127))
    data = open(URW_SANS + ".t1", "rb").read()
    program = pdf.stream("/Length1 %d /Length2 0 /Length3 0" % len(data), data, compress=True)
    descriptor = pdf.add("<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 "
                         "/FontBBox [-210 -300 1032 1075] /ItalicAngle 0 /Ascent 729 /Descent -218 /CapHeight 729 "
                         "/StemV 85 /FontFile %d 0 R >>" % program)
    return pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 /LastChar 126 "
                   "/Encoding /WinAnsiEncoding /Widths [%s] /FontDescriptor %d 0 R >>" % (widths, descriptor))


def type3_font(pdf, d1):
    """A Type 3 font of three glyphs (a square, a triangle, a ring) on codes
    a, b and c. With d1 the procedures paint in the text's fill colour;
    without, they start with d0 and set colours of their own."""
    if d1:
        procs = {"sq": "100 0 0 0 100 100 d1 10 10 80 80 re f",
                 "tri": "100 0 0 0 100 100 d1 5 5 m 95 5 l 50 95 l h f",
                 "ring": "100 0 0 0 100 100 d1 50 5 m 95 5 95 95 50 95 c 5 95 5 5 50 5 c h "
                         "50 25 m 25 25 25 75 50 75 c 75 75 75 25 50 25 c h f*"}
    else:
        procs = {"sq": "100 0 d0 0.9 0.1 0.1 rg 10 10 80 80 re f",
                 "tri": "100 0 d0 0.1 0.6 0.1 rg 5 5 m 95 5 l 50 95 l h f",
                 "ring": "100 0 d0 0 0 0.8 RG 8 w 50 50 m 50 90 l S 0.8 0.8 0 rg 30 30 40 40 re f"}
    ids = {k: pdf.stream("", v) for k, v in procs.items()}
    return pdf.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
                   "/CharProcs << /sq %(sq)d 0 R /tri %(tri)d 0 R /ring %(ring)d 0 R >> "
                   "/Encoding << /Type /Encoding /Differences [97 /sq /tri /ring] >> "
                   "/FirstChar 97 /LastChar 99 /Widths [110 110 110] /Resources << >> >>" % ids)


def text_pages(pages):
    """Text in every render mode: strokes with the stroke state, and the
    clipping modes narrowing the clip for what follows the text object."""
    fonts = "/Font << /F1 %(Ft0)d 0 R /F2 %(Ft1)d 0 R >>"
    # Glyphs stay below 24 device pixels at 150 dpi, where glyph origins
    # keep quarter-pixel positions (larger glyphs land on whole pixels).
    lines = ["(Fill) Tj", "1 Tr (Stroke) Tj", "2 Tr (Both) Tj", "0 Tr (Fill again) Tj"]
    pages["text_fill_stroke"] = (
        "BT /F2 11 Tf 0.1 0.3 0.8 rg 0.8 0.1 0.1 RG 0.6 w 14 TL 10 180 Td " +
        " T* ".join(lines * 3) + " ET "
        "BT 1 Tr 0.8 w 1 j [2 1] 0 d 0 0.5 0 RG /F1 10 Tf 0.9 0.3 -0.3 0.9 110 40 Tm (Dashed) Tj ET", fonts)
    pages["text_stroke_matrix"] = (
        "q 1.3 0 0.3 0.8 10 100 cm BT /F1 10 Tf 1 Tr 0.5 w 0 0 0.6 RG 0 20 Td (Skewed outline) Tj ET Q "
        "BT /F1 10 Tf 2 Tr 0.6 w 0 0 0 RG 1 0.6 0 rg 150 Tz 10 50 Td (Wide fill and stroke) Tj ET", fonts)
    pages["text_clip_modes"] = (
        "BT /F1 48 Tf 7 Tr 10 130 Td (Clip) Tj 0 -60 Td [(Ag) 300 (ain)] TJ ET "
        "q 144 0 0 108 36 36 cm /Im0 Do Q 1 0 0 rg 0 0 200 25 re f", fonts + " /XObject << /Im0 %(Im0)d 0 R >>")
    pages["text_clip_paint"] = (
        "q BT /F2 11 Tf 0 0 1 rg 0 0 0 RG 0.8 w 14 TL 4 Tr 10 150 Td (Filled) Tj "
        "5 Tr T* (Stroked) Tj 6 Tr T* (Both) Tj ET "
        "0 0.7 0 rg 0 100 200 50 re f Q 0.7 0.7 0.7 rg 150 0 50 50 re f", fonts)
    pages["text_clip_nested"] = (
        "q 20 20 160 160 re W n BT /F1 60 Tf 7 Tr 5 80 Td (Wxyz) Tj ET "
        "q 1 0 0 rg 0 0 200 200 re f Q 0 0 1 rg 0 0 100 100 re f Q "
        "BT /F1 20 Tf 7 Tr ET 0 0.5 0 rg 0 180 200 20 re f", fonts)
    # Vertical writing: glyphs hang from their position vectors and advance
    # down the page; character and word spacing follow the writing.
    word = "<" + "".join("%04X" % (sorted(set("Vertical")).index(c) + 1) for c in "Vertical") + ">"
    pages["text_vertical"] = (
        "BT /V1 11 Tf 0 0 0.6 rg 40 190 Td " + word + " Tj 2 Tc 60 0 Td " + word + " Tj "
        "0 Tc 1 Tr 0.5 w 0 0.4 0 RG 60 0 Td [" + word[:9] + "> 300 <" + word[9:] + "] TJ ET",
        "/Font << /V1 %(Fv0)d 0 R >>")
    t3 = "/Font << /T1 %(T3a)d 0 R /T2 %(T3b)d 0 R >>"
    pages["type3_masks"] = (
        "BT /T1 40 Tf 0.8 0.2 0 rg 10 140 Td (abcab) Tj 0 0 0.7 rg 0 1 -1 0 190 40 Tm (cba) Tj "
        "/T1 20 Tf 1 0 0 1 10 10 Tm (abcabc) Tj ET", t3)
    pages["type3_content"] = (
        "BT /T2 40 Tf 10 140 Td (abc) Tj 0.7 0 0.7 0.7 30 40 Tm (cab) Tj ET", t3)
    pages["type3_clip"] = (
        "BT /T1 60 Tf 7 Tr 10 60 Td (abc) Tj ET q 144 0 0 108 0 40 cm /Im0 Do Q",
        t3 + " /XObject << /Im0 %(Im0)d 0 R >>")


def hand_pages(out):
    pages = {}
    text_pages(pages)
    pages["fills"] = ("1 0 0 rg 10 10 80 60 re f 0 0 1 rg 50 50 m 150 190 l 190 40 l h f "
                      "0.2 g 20 120 m 20 190 90 190 90 120 c 40 140 20 120 v f "
                      "0 1 1 0 k 110 110 60 20 re 120 140 m 180 180 l 150 190 120 180 y h f", "")
    pages["evenodd"] = ("0 0.6 0 rg " + STAR + " f* 0.5 0 0.5 rg 1 0 0 1 0 0 cm", "")
    pages["nonzero"] = ("0.8 0.3 0 rg " + STAR + " f", "")
    pages["strokes"] = ("0 0 0 RG 8 w 0 J 0 j 20 20 m 60 180 l 100 20 l S "
                        "1 J 1 j 0 0 1 RG 120 20 m 150 180 l 180 20 l S "
                        "2 J 2 j 1 0 0 RG 40 100 m 160 100 l S "
                        "0 w 0 G 10 194.5 m 190 194.5 l S 1 w 10 5.5 m 190 5.5 l S", "")
    pages["dashes"] = ("4 w 0 0 0.5 RG [12 6] 0 d 20 30 m 180 30 l S [4 4 12 4] 3 d 20 60 m 180 60 l S "
                       "[20] 0 d 1 J 20 100 m 100 180 180 100 v S [] 0 d 2 w 100 150 40 30 re S", "")
    pages["matrix_stroke"] = ("q 2 0 0.5 1 10 20 cm 0 0.5 0 RG 3 w 1 j 10 10 m 60 80 l 80 20 l h S Q "
                              "q 0.7071 0.7071 -0.7071 0.7071 100 20 cm 1 0 1 RG 6 w 0 0 60 30 re S Q", "")
    pages["clip_rect"] = ("q 30 30 100 100 re W n 1 0 0 rg 0 0 200 200 re f Q 0 0 1 rg 150 150 40 40 re f", "")
    pages["clip_evenodd"] = ("q " + STAR + " W* n 0 0.5 1 rg 0 0 200 200 re f Q", "")
    pages["clip_nested"] = ("q 20 20 160 160 re W n q 100 100 80 0 360 arc" if False else
                            "q 20 20 160 160 re W n 0.9 g 0 0 200 200 re f q 100 100 m 200 100 l 100 200 l h W n "
                            "1 0 0 rg 0 0 200 200 re f Q 0 0 1 rg 0 0 60 60 re f Q 0 1 0 rg 0 0 15 15 re f", "")
    pages["clip_curve"] = ("q 100 20 m 190 20 190 180 100 180 c 10 180 10 20 100 20 c W n "
                           "0 0 0 rg 0 0 100 200 re f 1 0.5 0 rg 100 0 100 200 re f Q", "")
    pages["clip_then_stroke"] = ("50 50 100 100 re W S 0 0 1 rg 0 0 200 200 re f", "")

    pages["form_plain"] = ("q 1 0 0 1 20 20 cm /Fm0 Do Q q 0.5 0 0 0.5 120 120 cm /Fm0 Do Q",
                           "/XObject << /Fm0 %(Fm0)d 0 R >>")
    pages["form_rotated"] = ("q 0.866 0.5 -0.5 0.866 100 10 cm /Fm0 Do Q", "/XObject << /Fm0 %(Fm0)d 0 R >>")
    pages["form_group"] = ("0 0 1 rg 0 80 200 40 re f /GS0 gs /Fm1 Do",
                           "/XObject << /Fm1 %(Fm1)d 0 R >> /ExtGState << /GS0 << /ca 0.5 /CA 0.5 >> >>")
    pages["form_knockout"] = ("0 0 1 rg 0 80 200 40 re f /Fm2 Do", "/XObject << /Fm2 %(Fm2)d 0 R >>")
    pages["form_matrix_bbox"] = ("/Fm3 Do", "/XObject << /Fm3 %(Fm3)d 0 R >>")

    # Images are sampled at about the 150 dpi device resolution and placed on
    # whole pixels at 72 and 150 dpi (multiples of 36 pt): the engine filters
    # magnified images where both tools replicate samples.
    pages["image_rgb"] = ("q 144 0 0 108 36 36 cm /Im0 Do Q", "/XObject << /Im0 %(Im0)d 0 R >>")
    pages["image_rotated"] = ("q 90 52 -52 90 110 10 cm /Im0 Do Q", "/XObject << /Im0 %(Im0)d 0 R >>")
    pages["image_gray_indexed"] = ("q 72 0 0 72 0 108 cm /Im1 Do Q q 72 0 0 72 108 108 cm /Im2 Do Q",
                                   "/XObject << /Im1 %(Im1)d 0 R /Im2 %(Im2)d 0 R >>")
    pages["image_smask"] = ("0 0 1 rg 0 0 200 200 re f q 144 0 0 144 36 36 cm /Im3 Do Q",
                            "/XObject << /Im3 %(Im3)d 0 R >>")
    pages["image_stencil"] = ("0.8 0 0 rg q 144 0 0 144 36 36 cm /Im4 Do Q",
                              "/XObject << /Im4 %(Im4)d 0 R >>")
    pages["image_mask_stream"] = ("0 0.5 0 rg 0 0 200 200 re f q 144 0 0 144 36 36 cm /Im5 Do Q",
                                  "/XObject << /Im5 %(Im5)d 0 R >>")
    inline = "".join("%02x%02x%02x" % (x * 8, y * 8, 128) for y in range(30) for x in range(30))
    stencil_rows = "".join("%02x" % sum((1 << (7 - i)) if math.hypot(8 * x + i - 37, y - 37) < 30 else 0
                                        for i in range(8)) for y in range(75) for x in range(10))
    pages["image_inline"] = ("q 36 0 0 36 36 36 cm BI /W 30 /H 30 /CS /RGB /BPC 8 /F /AHx ID " + inline +
                             "> EI Q q 36 0 0 36 108 108 cm BI /IM true /W 75 /H 75 /D [1 0] /F /AHx ID " +
                             stencil_rows + "> EI Q", "")

    pages["gs_alpha"] = ("1 0 0 rg 20 20 120 120 re f /GS0 gs 0 0 1 rg 60 60 120 120 re f "
                         "/GS1 gs 0 1 0 RG 10 w 20 180 m 180 180 l S",
                         "/ExtGState << /GS0 << /ca 0.5 >> /GS1 << /CA 0.4 /LW 10 >> >>")
    pages["gs_blend"] = ("1 1 0 rg 20 20 120 120 re f /GS0 gs 0 1 1 rg 60 60 120 120 re f "
                         "/GS1 gs 1 0 1 rg 10 100 80 80 re f",
                         "/ExtGState << /GS0 << /BM /Multiply >> /GS1 << /BM [/Foo /Screen] /ca 0.8 >> >>")
    pages["gs_line"] = ("0 0 0 RG /GS0 gs 20 20 m 180 20 l 100 180 l h S",
                        "/ExtGState << /GS0 << /LW 6 /LC 1 /LJ 1 /D [[10 5] 0] >> >>")
    pages["fill_stroke_alpha"] = ("/GS0 gs 1 0 0 rg 0 0 1 RG 12 w 30 30 140 140 re B "
                                  "/GS1 gs 0 1 0 rg 0 0 0 RG 60 60 m 140 60 l 100 140 l h b",
                                  "/ExtGState << /GS0 << /ca 0.5 /CA 0.5 >> /GS1 << /ca 1 /CA 0.5 >> >>")
    pages["colour_spaces"] = ("/CS0 cs 0.7 sc 10 10 80 80 re f /CS1 cs 0.2 0.6 0.9 sc 110 10 80 80 re f "
                              "/CS2 cs 1 sc 10 110 80 80 re f 0.1 0.2 0.7 0 k 130 130 40 40 re f",
                              "/ColorSpace << /CS0 /DeviceGray /CS1 [/DeviceRGB] "
                              "/CS2 [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
                              "/C0 [1 1 1] /C1 [0.2 0.4 0.1] /N 1 >>] >>")
    pages["rotate90"] = ("1 0 0 rg 10 10 50 120 re f 0 0 1 rg 100 150 90 40 re f", "", "/Rotate 90",
                         (0, 0, 200, 300))
    pages["cropbox"] = ("0 0 1 rg 0 0 300 300 re f 1 0 0 rg 50 50 100 100 re f", "",
                        "/CropBox [25 25 175 225]", (0, 0, 300, 300))
    pages["optional_content"] = ("/OC /Hidden BDC 1 0 0 rg 0 0 200 200 re f EMC "
                                 "/OC /Shown BDC 0 0 1 rg 50 50 100 100 re f EMC",
                                 "/Properties << /Hidden %(Oc0)d 0 R /Shown %(Oc1)d 0 R >>")

    files = []
    for name, entry in sorted(pages.items()):
        content, resources = entry[0], entry[1]
        extra = entry[2] if len(entry) > 2 else ""
        media = entry[3] if len(entry) > 3 else (0, 0, 200, 200)
        pdf = Pdf()
        ids = {}
        ids["Fm0"] = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 80 80]",
                                "0 0.6 0 rg 0 0 80 80 re f 1 1 0 rg 10 10 m 70 10 l 40 70 l h f "
                                "0 0 0 RG 2 w 0 0 m 80 80 l S")
        ids["Fm1"] = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                                "/Group << /S /Transparency /I true >>",
                                "1 0 0 rg 40 40 80 120 re f 0 1 0 rg 80 40 80 120 re f")
        ids["Fm2"] = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                                "/Group << /S /Transparency /K true >> /Resources << /ExtGState "
                                "<< /A << /ca 0.5 >> >> >>",
                                "/A gs 1 0 0 rg 40 40 80 120 re f 0 1 0 rg 80 40 80 120 re f")
        ids["Fm3"] = pdf.stream("/Type /XObject /Subtype /Form /BBox [-20 -20 60 40] "
                                "/Matrix [1.5 0.3 -0.2 1.2 60 80]",
                                "0.3 0.3 0.9 rg -100 -100 300 300 re f 1 0 0 rg 0 0 40 20 re f")
        w, h = 300, 225
        ids["Im0"] = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8" % (w, h), gradient_rgb(w, h), compress=True)
        ids["Im1"] = pdf.stream("/Type /XObject /Subtype /Image /Width 150 /Height 150 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 4",
                                bytes((int(7.5 + 7.5 * math.sin((2 * x + y) / 40.0)) << 4) |
                                      int(7.5 + 7.5 * math.sin((2 * x + 1 + y) / 40.0))
                                      for y in range(150) for x in range(75)), True)
        ids["Im2"] = pdf.stream("/Type /XObject /Subtype /Image /Width 152 /Height 150 /ColorSpace "
                                "[/Indexed /DeviceRGB 3 <ff9999a0e0a09999ffe0e080>] /BitsPerComponent 2",
                                bytes(sum((((4 * x + i) // 76 + y // 75) % 4) << (6 - 2 * i) for i in range(4))
                                      for y in range(150) for x in range(38)), True)
        smask = pdf.stream("/Type /XObject /Subtype /Image /Width 300 /Height 225 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8",
                           bytes(min(255, int(255 * math.hypot(x - 150, y - 112) / 150))
                                 for y in range(225) for x in range(300)), True)
        ids["Im3"] = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8 /SMask %d 0 R" % (w, h, smask), gradient_rgb(w, h), True)
        ids["Im4"] = pdf.stream("/Type /XObject /Subtype /Image /Width 296 /Height 300 /ImageMask true",
                                bytes(sum((1 << (7 - i)) if math.hypot(8 * x + i - 148, y - 150) < 120 else 0
                                          for i in range(8)) for y in range(300) for x in range(37)), True)
        stencil = pdf.stream("/Type /XObject /Subtype /Image /Width 300 /Height 300 /ImageMask true",
                             bytes(0xFF if abs(x * 8 - y) < 40 or abs(x * 8 + y - 300) < 40 else 0
                                   for y in range(300) for x in range(38)), True)
        ids["Im5"] = pdf.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8 /Mask %d 0 R" % (w, h, stencil), gradient_rgb(w, h), True)
        if "Fv0" in resources:
            ids["Fv0"] = vertical_font(pdf)
            if ids["Fv0"] is None:
                continue
        if "Ft0" in resources:
            ids["Ft0"], ids["Ft1"] = truetype_font(pdf), type1_font(pdf)
            if ids["Ft0"] is None or ids["Ft1"] is None:
                continue
        if "T3a" in resources:
            ids["T3a"] = type3_font(pdf, True)
            ids["T3b"] = type3_font(pdf, False)
        ids["Oc0"] = pdf.add("<< /Type /OCG /Name (Hidden) >>")
        ids["Oc1"] = pdf.add("<< /Type /OCG /Name (Shown) >>")
        catalog_extra = ("/OCProperties << /OCGs [%d 0 R %d 0 R] /D << /OFF [%d 0 R] >> >>" %
                         (ids["Oc0"], ids["Oc1"], ids["Oc0"]))
        path = os.path.join(out, "hand_%s.pdf" % name)
        write_with_catalog(pdf, path, content, resources % ids, media, extra, catalog_extra)
        files.append(path)
    return files


def write_with_catalog(pdf, path, content, resources, media, extra, catalog_extra):
    """Pdf.write with extra catalog entries."""
    contents = pdf.stream("", content)
    pages = len(pdf.objects) + 2
    page = pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%g %g %g %g] /Contents %d 0 R "
                   "/Resources << %s >> %s >>" % ((pages,) + tuple(media) + (contents, resources, extra)))
    pdf.add("<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    catalog = pdf.add("<< /Type /Catalog /Pages %d 0 R %s >>" % (pages, catalog_extra))
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(pdf.objects):
        offsets.append(len(out))
        if isinstance(body, str):
            body = body.encode("latin-1")
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(pdf.objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(pdf.objects) + 1, catalog, xref)
    raw = path + ".raw"
    with open(raw, "wb") as f:
        f.write(out)
    subprocess.run(["qpdf", raw, path], check=False)
    os.remove(raw)


def cairo_pages(out):
    try:
        import cairo
    except ImportError:
        print("missing: python3-cairo (pycairo pages skipped)")
        return []
    files = []

    def page(name, draw, w=200, h=200):
        path = os.path.join(out, "cairo_%s.pdf" % name)
        surface = cairo.PDFSurface(path, w, h)
        ctx = cairo.Context(surface)
        draw(ctx)
        surface.finish()
        files.append(path)

    def paths(c):
        c.set_source_rgb(0.1, 0.4, 0.8)
        c.arc(70, 70, 50, 0, 2 * math.pi)
        c.fill()
        c.set_source_rgb(0.9, 0.2, 0.1)
        c.move_to(100, 190)
        c.curve_to(190, 100, 120, 20, 190, 10)
        c.line_to(190, 190)
        c.close_path()
        c.fill()
        c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
        c.set_source_rgb(0, 0.5, 0)
        c.rectangle(20, 130, 60, 60)
        c.rectangle(35, 145, 30, 30)
        c.fill()

    def dashes(c):
        c.set_source_rgb(0, 0, 0)
        for i, (cap, join) in enumerate([(cairo.LINE_CAP_BUTT, cairo.LINE_JOIN_MITER),
                                         (cairo.LINE_CAP_ROUND, cairo.LINE_JOIN_ROUND),
                                         (cairo.LINE_CAP_SQUARE, cairo.LINE_JOIN_BEVEL)]):
            c.set_line_width(3 + 3 * i)
            c.set_line_cap(cap)
            c.set_line_join(join)
            c.set_dash([10, 4 + 2 * i], i)
            c.move_to(20, 30 + 55 * i)
            c.line_to(100, 60 + 55 * i)
            c.line_to(180, 30 + 55 * i)
            c.stroke()

    def clips(c):
        c.arc(100, 100, 80, 0, 2 * math.pi)
        c.clip()
        c.set_source_rgb(0.8, 0.6, 0)
        c.paint()
        c.rectangle(50, 50, 100, 100)
        c.clip()
        c.set_source_rgb(0.2, 0.2, 0.7)
        c.paint()
        c.reset_clip()
        c.set_source_rgb(0, 0, 0)
        c.rectangle(0, 0, 30, 30)
        c.fill()

    def blend(c):
        c.set_source_rgb(1, 0.8, 0)
        c.rectangle(20, 20, 110, 110)
        c.fill()
        for i, op in enumerate([cairo.OPERATOR_MULTIPLY, cairo.OPERATOR_SCREEN, cairo.OPERATOR_DARKEN]):
            c.set_operator(op)
            c.set_source_rgba(0.1, 0.3 + 0.2 * i, 0.9, 0.8)
            c.rectangle(50 + 30 * i, 50 + 30 * i, 60, 60)
            c.fill()

    def alpha(c):
        c.set_source_rgba(1, 0, 0, 0.5)
        c.rectangle(20, 20, 120, 120)
        c.fill()
        c.set_source_rgba(0, 0, 1, 0.5)
        c.set_line_width(10)
        c.arc(120, 120, 60, 0, 2 * math.pi)
        c.stroke()

    page("paths", paths)
    page("dashes", dashes)
    page("clips", clips)
    page("blend", blend)
    page("alpha", alpha)
    return files


def ps_page(out, name, body):
    """A 200 x 200 page that ps2pdf makes from PostScript body, as NAME.pdf."""
    if shutil.which("ps2pdf") is None:
        print("missing: ghostscript (ps2pdf pages skipped)")
        return []
    ps = os.path.join(out, name + ".ps")
    with open(ps, "w") as f:
        f.write("%!PS\n<< /PageSize [200 200] >> setpagedevice\n" + body + "showpage\n")
    path = os.path.join(out, name + ".pdf")
    subprocess.run(["ps2pdf", ps, path], check=False)
    os.remove(ps)
    return [path] if os.path.exists(path) else []


def ps_pages(out):
    return ps_page(out, "ps_shapes",
                   "0.2 0.5 0.8 setrgbcolor 20 20 moveto 180 40 lineto 100 180 lineto closepath fill\n"
                   "0 setgray 4 setlinewidth 1 setlinejoin 30 150 moveto 60 190 lineto 90 150 lineto stroke\n"
                   "gsave 100 100 translate 30 rotate 0.9 0.1 0.1 setrgbcolor -20 -20 40 40 rectfill grestore\n")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in hand_pages(out) + cairo_pages(out) + ps_pages(out):
        print(path)


if __name__ == "__main__":
    main()
