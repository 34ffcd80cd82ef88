#!/usr/bin/python3
"""Outside readings of the two expert encodings, one "CODE NAME" line each.

  expert_encodings.py cff OUT.cff   writes a bare CFF font whose Encoding is
                                    the predefined Expert Encoding (fontTools)
                                    and prints the codes cfftot1 expands it to
  expert_encodings.py mac           prints MacExpertEncoding as reportlab has it
"""

import os
import re
import subprocess
import sys
import tempfile


def cff(out):
    from fontTools.cffLib import cffIExpertStrings
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    from fontTools.ttLib import TTFont

    glyphs = list(cffIExpertStrings)
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap({})
    charstrings = {}
    for g in glyphs:
        pen = T2CharStringPen(500, None)
        pen.moveTo((0, 0))
        pen.lineTo((100, 0))
        pen.lineTo((100, 100))
        pen.closePath()
        charstrings[g] = pen.getCharString()
    fb.setupCFF("ExpertTest", {"FullName": "ExpertTest"}, charstrings, {})
    fb.font["CFF "].cff.topDictIndex[0].Encoding = "ExpertEncoding"
    fb.setupHorizontalMetrics({g: (500, 0) for g in glyphs})
    fb.setupHorizontalHeader()
    fb.setupNameTable({"familyName": "ExpertTest", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    with tempfile.TemporaryDirectory() as d:
        otf = os.path.join(d, "expert.otf")
        fb.save(otf)
        with open(out, "wb") as f:
            f.write(TTFont(otf).reader["CFF "])
        t1 = subprocess.run(["cfftot1", otf], check=True, capture_output=True).stdout
    for m in re.finditer(rb"dup (\d+) /(\S+) put", t1):
        print(int(m.group(1)), m.group(2).decode())


def mac():
    from reportlab.pdfbase._fontdata_enc_macexpert import MacExpertEncoding
    for code, name in enumerate(MacExpertEncoding):
        if name:
            print(code, name)


if __name__ == "__main__":
    if sys.argv[1] == "cff":
        cff(sys.argv[2])
    else:
        mac()
