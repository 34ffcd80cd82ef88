"""The symbol (bare CFF) and pi (OpenType CFF) programs: glyph outlines
from fonts-dejavu-core, advances, names and codes from the metrics files of
fonts-urw-base35, Unicode values of the names from those fonts' cmaps."""

import io

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

FIXED_TIME = 3786825600  # 2024-01-01, so that every run writes the same bytes


def read_afm(path):
    """[(code, name, advance)] in file order (unencoded glyphs: code -1)."""
    out = []
    for line in open(path, encoding="latin-1"):
        if not line.startswith("C "):
            continue
        fields = dict(p.strip().split(" ", 1) for p in line.split(";") if p.strip())
        out.append((int(fields["C"]), fields["N"], int(round(float(fields["WX"])))))
    return out


def unicode_by_name(otf_path):
    font = TTFont(otf_path)
    out = {}
    for code, name in sorted(font.getBestCmap().items()):
        out.setdefault(name, code)
    return out


def build(afm, urw_otf, dejavu, family, bare):
    """(font bytes, glyph names by index, glyph names by code)."""
    metrics = read_afm(afm)
    uni = unicode_by_name(urw_otf)
    dv = TTFont(dejavu)
    cmap = dv.getBestCmap()
    glyphs = dv.getGlyphSet()
    scale = 1000.0 / dv["head"].unitsPerEm
    order = [".notdef"]
    advances = {".notdef": 250}
    encoding = [".notdef"] * 256
    for code, name, wx in metrics:
        if name in advances:
            continue
        order.append(name)
        advances[name] = wx
        if 0 <= code < 256:
            encoding[code] = name
    charstrings = {}
    for name in order:
        pen = T2CharStringPen(advances[name], None)
        source = cmap.get(uni.get(name, -1))
        if source is not None and name != ".notdef":
            rec = DecomposingRecordingPen(glyphs)
            glyphs[source].draw(rec)
            rec.replay(TransformPen(pen, (scale, 0, 0, scale, 0, 0)))
        charstrings[name] = pen.getCharString()
    fb = FontBuilder(1000, isTTF=False)
    fb.updateHead(created=FIXED_TIME, modified=FIXED_TIME)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({})
    fb.setupCFF(family, {"FullName": family, "FamilyName": family}, charstrings, {})
    top = fb.font["CFF "].cff.topDictIndex[0]
    top.Encoding = encoding
    fb.setupHorizontalMetrics({n: (advances[n], 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.font.recalcTimestamp = False
    buf = io.BytesIO()
    fb.save(buf)
    data = buf.getvalue()
    if bare:
        data = TTFont(io.BytesIO(data)).reader["CFF "]
    return data, order, encoding
