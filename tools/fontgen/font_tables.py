"""Tables of the PDF font objects: the glyph list (glyph name to Unicode),
the names of the Latin width tables, and the standard widths read from the
metrics files of fonts-urw-base35 (Latin fonts by the CFF standard strings,
the symbol and pi fonts by the glyph order of the built-in programs)."""

from fontTools import agl
from fontTools.cffLib import cffStandardStrings

import builtin_fonts

LATIN = [  # (table name, metrics file, Euro width); None: every width 600
    ("kHelveticaWidths", "NimbusSans-Regular.afm", 556),
    ("kCourierWidths", None, 600),
    ("kHelveticaBoldWidths", "NimbusSans-Bold.afm", 556),
    ("kTimesRomanWidths", "NimbusRoman-Regular.afm", 500),
    ("kTimesBoldWidths", "NimbusRoman-Bold.afm", 500),
    ("kTimesItalicWidths", "NimbusRoman-Italic.afm", 500),
    ("kTimesBoldItalicWidths", "NimbusRoman-BoldItalic.afm", 500),
]


def latin_names():
    return list(cffStandardStrings[:229]) + ["Euro"]


def glyph_list():
    """[(name, value)] sorted by the names' bytes; the first value of names
    that the list gives several."""
    pairs = []
    for name, values in agl.LEGACY_AGL2UV.items():
        v = values[0] if isinstance(values, (list, tuple)) else values
        pairs.append((name, v))
    pairs.sort(key=lambda p: p[0].encode("ascii"))
    return pairs


def latin_widths(path, euro):
    names = latin_names()
    if path is None:
        return [600] * len(names)
    wx = {n: w for _, n, w in builtin_fonts.read_afm(path)}
    out = [wx.get(n, 0) for n in names]
    out[0] = wx.get("space", 0)
    out[229] = euro
    return out


def program_widths(path):
    """Advances in the glyph order of a built-in program (builtin_fonts)."""
    order = [".notdef"]
    adv = {".notdef": 250}
    for _, name, w in builtin_fonts.read_afm(path):
        if name not in adv:
            order.append(name)
            adv[name] = w
    return [adv[n] for n in order]


def write(urw_t1, header):
    out = [header, "#include <cstdint>\n", '#include "engine/fonts/simple_font.h"',
           '#include "engine/fonts/text_decoder.h"\n', "namespace lumora {", "namespace text {", ""]
    pairs = glyph_list()
    out.append("const GlyphNameUnicode kGlyphNameUnicodeList[%d] = {" % len(pairs))
    for n, v in pairs:
        out.append('    {"%s", 0x%04X},' % (n, v))
    out += ["};", "const uint32_t kGlyphNameUnicodeCount = %du;" % len(pairs), "",
            "}  // namespace text", "namespace fonts {", ""]
    out.append("const char* const kStandardLatinGlyphNames[230] = {")
    out += ['    "%s",' % n for n in latin_names()]
    out += ["};", ""]

    def table(name, values):
        out.append("extern const uint16_t %s[%d];" % (name, len(values)))
        out.append("const uint16_t %s[%d] = {" % (name, len(values)))
        for i in range(0, len(values), 16):
            out.append("    " + ", ".join(str(v) for v in values[i:i + 16]) + ",")
        out.append("};")
        out.append("extern const int32_t %sCount;" % name)
        out.append("const int32_t %sCount = %d;" % (name, len(values)))
        out.append("")

    for name, afm, euro in LATIN:
        table(name, latin_widths(None if afm is None else "%s/%s" % (urw_t1, afm), euro))
    table("kSymbolWidths", program_widths("%s/StandardSymbolsPS.afm" % urw_t1))
    table("kPiWidths", program_widths("%s/D050000L.afm" % urw_t1))
    out += ["}  // namespace fonts", "}  // namespace lumora", ""]
    return "\n".join(out)
