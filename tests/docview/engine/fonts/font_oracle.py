#!/usr/bin/python3
"""Outside checks of the PDF font objects through fontdump.

  font_oracle.py FONTDUMP DIR

Writes the fixture PDFs into DIR (pycairo pages with TrueType and CFF
subsets; hand-made pages rewritten by qpdf: base-14 fonts without Widths,
Differences, an embedded Type 1 font, a symbolic TrueType font without
Encoding, Type0 fonts with Identity-H and -V, CIDToGIDMap, W, W2 and DW2, and
a Japan1 font with UniJIS-UCS2-H and no program), then compares
  - program kind and embedding with pdffonts,
  - widths with /Widths from qpdf --json (1000-unit conversion), and base-14
    fonts without Widths with the AFM widths of fonts-urw-base35,
  - DW and every W entry with a Python expansion of the W arrays,
  - the text of every page with pdftotext -raw, white space removed.
Prints "ok" when everything agrees, else the differences."""

import json
import os
import subprocess
import sys

from fontTools.cffLib import cffStandardStrings
from fontTools.ttLib import TTFont

URW = "/usr/share/fonts/type1/urw-base35"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FALLBACK = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"

failures = []


def fail(msg):
    failures.append(msg)


def conv_signed(n):
    """The 1000-unit conversion of the integer part of n (>> floors like an
    arithmetic shift)."""
    return (int(n) * 4294967) >> 16


def write_pdf(path, objects):
    """objects: bodies of 1..n (bytes); 1 is the catalog."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    raw = path + ".raw"
    with open(raw, "wb") as f:
        f.write(out)
    subprocess.run(["qpdf", raw, path], check=True)
    os.remove(raw)


def stream(dict_text, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    return b"<< " + dict_text.encode() + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def pages_pdf(path, fonts, contents, extra=()):
    """fonts: {resource name: object number}; contents: one content per page.
    Objects: 1 catalog, 2 pages, 3.. pages and contents, then extra."""
    n_pages = len(contents)
    first_extra = 3 + 2 * n_pages
    res = " ".join("/%s %d 0 R" % (k, v + first_extra - 1) for k, v in fonts.items())
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Count %d /Kids [%s] >>" % (
                n_pages, " ".join("%d 0 R" % (3 + 2 * i) for i in range(n_pages)).encode())]
    for i, c in enumerate(contents):
        objs.append(("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << %s >> >> "
                     "/Contents %d 0 R >>" % (res, 4 + 2 * i)).encode())
        objs.append(stream("", c))
    # extra objects refer to each other as E1, E2 ... (first extra is E1)
    for e in extra:
        if isinstance(e, str):
            e = e.encode("latin-1")
        for k in range(len(extra), 0, -1):
            e = e.replace(b"E%d R" % k, b"%d 0 R" % (first_extra + k - 1))
        objs.append(e)
    write_pdf(path, objs)


def afm_widths(name):
    out = {}
    for line in open(os.path.join(URW, name), encoding="latin-1"):
        if line.startswith("C "):
            f = dict(p.strip().split(" ", 1) for p in line.split(";") if p.strip())
            out[f["N"]] = int(round(float(f["WX"])))
    return out


def tounicode(pairs, two_bytes=True):
    body = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
    body += "1 begincodespacerange <%s> <%s> endcodespacerange\n" % (
        ("0000", "FFFF") if two_bytes else ("00", "FF"))
    body += "%d beginbfchar\n" % len(pairs)
    for code, u in pairs:
        body += "<%0*X> <%04X>\n" % (4 if two_bytes else 2, code, u)
    body += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n"
    return stream("", body)


def hexstr(bs):
    return "<" + bs.hex().upper() + ">"


def drop_extgstate(path):
    """Removes the pages' "/a0 gs" (an alpha of 1 that changes nothing): the
    content parser does not take ExtGState operators yet. The file goes
    through qpdf's QDF form so that fix-qdf can mend the lengths."""
    qdf = path + ".qdf"
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, qdf], check=True)
    data = open(qdf, "rb").read()
    import re
    data = re.sub(rb"/a\d+ gs", b"", data)
    with open(qdf, "wb") as f:
        f.write(data)
    fixed = subprocess.run(["fix-qdf", qdf], check=True, capture_output=True).stdout
    os.remove(qdf)
    with open(path, "wb") as f:
        f.write(fixed)


def make_fixtures(d):
    import cairo
    paths = []
    for fam, name in (("DejaVu Sans", "cairo_truetype"), ("Nimbus Sans", "cairo_cff")):
        p = os.path.join(d, name + ".pdf")
        s = cairo.PDFSurface(p, 300, 200)
        c = cairo.Context(s)
        c.select_font_face(fam)
        c.set_font_size(20)
        c.move_to(10, 50)
        c.show_text("Hello World 123")
        c.move_to(10, 100)
        c.show_text("fine café, naïve")
        s.show_page()
        c.move_to(10, 50)
        c.show_text("Second page")
        s.finish()
        drop_extgstate(p)
        paths.append(p)

    # Base-14 fonts without Widths (one alias), and Differences.
    p = os.path.join(d, "base14.pdf")
    fonts = {"F1": 1, "F2": 2, "F3": 3, "F4": 4, "F5": 5}
    pages_pdf(p, fonts, ["BT /F1 18 Tf 20 250 Td (Hello Helvetica) Tj /F2 18 Tf 0 -30 Td (Times Bold) Tj "
                         "/F3 18 Tf 0 -30 Td (Courier Oblique) Tj /F4 18 Tf 0 -30 Td (Arial Bold) Tj "
                         "/F5 18 Tf 0 -30 Td (ABa) Tj ET"],
              ["<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>",
               "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Oblique >>",
               "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>",
               "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding "
               "/WinAnsiEncoding /Differences [65 /B /C 97 /eacute] >> >>"])
    paths.append(p)

    # An embedded Type 1 program (PFA) with widths from its metrics file.
    p = os.path.join(d, "type1.pdf")
    t1 = open(os.path.join(URW, "NimbusRoman-Regular.t1"), "rb").read()
    wx = afm_widths("NimbusRoman-Regular.afm")
    widths = " ".join(str(wx.get(cffStandardStrings[c - 31], 0)) for c in range(32, 127))
    pages_pdf(p, {"F1": 1}, ["BT /F1 20 Tf 20 200 Td (Type One text) Tj ET"],
              ["<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FirstChar 32 /LastChar 126 "
               "/Widths [%s] /FontDescriptor E2 R >>" % widths,
               "<< /Type /FontDescriptor /FontName /NimbusRoman-Regular /Flags 34 /FontBBox [-168 -281 1000 924] "
               "/ItalicAngle 0 /Ascent 683 /Descent -217 /CapHeight 662 /StemV 84 /FontFile E3 R >>",
               stream("/Length1 %d /Length2 0 /Length3 0" % len(t1), t1)])
    paths.append(p)

    # A symbolic TrueType font without Encoding.
    p = os.path.join(d, "symbolic_truetype.pdf")
    tt = open(DEJAVU, "rb").read()
    font = TTFont(DEJAVU)
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    upem = font["head"].unitsPerEm
    ws = " ".join(str(int(hmtx[cmap[c]][0] * 1000 / upem)) for c in range(32, 127))
    pages_pdf(p, {"F1": 1}, ["BT /F1 20 Tf 20 200 Td (Symbolic ABC xyz) Tj ET"],
              ["<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 "
               "/Widths [%s] /FontDescriptor E2 R >>" % ws,
               "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 4 /FontBBox [-1021 -463 1793 1232] "
               "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 E3 R >>",
               stream("/Length1 %d" % len(tt), tt)])
    paths.append(p)

    # Type0 with Identity-H and Identity-V, CIDToGIDMap, W, W2 and DW2.
    p = os.path.join(d, "type0_identity.pdf")
    text_h = "Wide CID text"
    chars = sorted(set(text_h + "Vertical"))
    cid_of = {ch: i + 1 for i, ch in enumerate(chars)}
    gid_map = bytearray(2 * (len(chars) + 1))
    order = font.getGlyphOrder()
    for ch, cid in cid_of.items():
        g = order.index(cmap[ord(ch)])
        gid_map[2 * cid:2 * cid + 2] = g.to_bytes(2, "big")
    wlist = " ".join(str(int(hmtx[cmap[ord(ch)]][0] * 1000 / upem)) for ch in chars)
    w_array = "[1 [%s] 40 42 250 70000 70001 333]" % wlist
    tu = tounicode([(cid_of[ch], ord(ch)) for ch in chars])
    enc_h = hexstr(b"".join(cid_of[ch].to_bytes(2, "big") for ch in text_h))
    enc_v = hexstr(b"".join(cid_of[ch].to_bytes(2, "big") for ch in "Vertical"))
    pages_pdf(p, {"F1": 1, "F2": 2}, ["BT /F1 20 Tf 20 200 Td %s Tj ET" % enc_h,
                                      "BT /F2 20 Tf 200 280 Td %s Tj ET" % enc_v],
              ["<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
               "/DescendantFonts [E3 R] /ToUnicode E6 R >>",
               "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-V "
               "/DescendantFonts [E4 R] /ToUnicode E6 R >>",
               "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /FontDescriptor E5 R /DW 900 /W %s /CIDToGIDMap E7 R >>"
               % w_array,
               "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /FontDescriptor E5 R /W [1 3 600] /DW2 [900 -1100] "
               "/W2 [1 [-1000 500 880 -900 300 800] 5 6 -950 250 870] /CIDToGIDMap E7 R >>",
               "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
               "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 E8 R >>",
               tu, stream("", bytes(gid_map)), stream("/Length1 %d" % len(tt), tt)])
    paths.append(p)

    # Japan1 with UniJIS-UCS2-H and no program.
    p = os.path.join(d, "japan1.pdf")
    jtext = "日本語のテキスト"
    pages_pdf(p, {"F1": 1}, ["BT /F1 20 Tf 20 200 Td %s Tj ET" % hexstr(jtext.encode("utf-16-be"))],
              ["<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /UniJIS-UCS2-H "
               "/DescendantFonts [E2 R] >>",
               "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Japan1) /Supplement 4 >> /FontDescriptor E3 R /DW 1000 /W [633 [500] 1 [250 333]] >>",
               "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
               "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"])
    paths.append(p)
    return paths


def run(args, env=None):
    r = subprocess.run(args, capture_output=True, env=env)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def parse_fontdump(text):
    out = {}
    for line in text.splitlines():
        parts = line.split(" ")
        rec = {"number": int(parts[0]), "subtype": parts[1], "basefont": parts[2]}
        for p in parts[3:]:
            k, _, v = p.partition("=")
            rec[k] = v
        out[rec["number"]] = rec
    return out


def pdffonts(path):
    rc, out, _ = run(["pdffonts", path])
    rows = {}
    for line in out.splitlines()[2:]:
        f = line.split()
        if len(f) < 7:
            continue
        # the type column may hold spaces ("Type 1C", "CID TrueType")
        rows[int(f[-2])] = (line[37:55].strip(), f[-5])
    return rows


TYPE_OF_KIND = {"Type1": ("Type 1",), "CFF": ("Type 1C", "CID Type 0C", "Type 1C (OT)", "CID Type 0C (OT)"),
                "TrueType": ("TrueType", "CID TrueType", "TrueType (OT)", "CID TrueType (OT)")}


def check_file(fontdump, path, env):
    name = os.path.basename(path)
    rc, out, err = run([fontdump, "fonts", path], env)
    if rc != 0:
        fail("%s: fontdump fonts failed: %s" % (name, err))
        return
    ours = parse_fontdump(out)
    theirs = pdffonts(path)
    if sorted(ours) != sorted(theirs):
        fail("%s: fonts %s, pdffonts %s" % (name, sorted(ours), sorted(theirs)))
    for n, (kind, emb) in theirs.items():
        rec = ours.get(n)
        if rec is None:
            continue
        if rec["embedded"] != emb:
            fail("%s %d: embedded %s, pdffonts %s" % (name, n, rec["embedded"], emb))
        if emb == "yes" and kind not in TYPE_OF_KIND.get(rec["program"], ()):
            fail("%s %d: program %s, pdffonts %s" % (name, n, rec["program"], kind))
        if rec["usable"] != "1":
            fail("%s %d: not usable" % (name, n))
    rc, js, _ = run(["qpdf", "--json=1", "--json-key=objects", path])
    objects = json.loads(js)["objects"]
    for n, rec in ours.items():
        d = objects.get("%d 0 R" % n)
        if d is None:
            continue
        if "widths" in rec and rec["widths"] != "-":
            got = [int(v) for v in rec["widths"].split(",")]
            if "/Widths" in d:
                w = d["/Widths"]
                if isinstance(w, str):
                    w = objects[w]
                first = d["/FirstChar"]
                desc = objects.get(d.get("/FontDescriptor", ""), {})
                missing = conv_signed(desc.get("/MissingWidth", 0))
                want = [missing] * 256
                for i, v in enumerate(w):
                    if 0 <= first + i <= 255 and first + i <= d["/LastChar"]:
                        want[first + i] = conv_signed(v)
            else:
                want = afm_expected(d)
            if want is not None and got != want:
                diff = [(c, got[c], want[c]) for c in range(256) if got[c] != want[c]]
                fail("%s %d: widths differ at %s" % (name, n, diff[:8]))
        if "dw" in rec:
            desc = objects[d["/DescendantFonts"][0]]
            dw = conv_signed(desc.get("/DW", 1000))
            if int(rec["dw"]) != dw:
                fail("%s %d: DW %s, want %d" % (name, n, rec["dw"], dw))
            want = expand_w(desc.get("/W", []))
            got = {}
            if rec["w"]:
                for item in rec["w"].split(","):
                    c, _, v = item.partition(":")
                    got[int(c)] = int(v)
            if got != want:
                fail("%s %d: W %s, want %s" % (name, n, sorted(got.items())[:8], sorted(want.items())[:8]))
    # Text of every page against pdftotext -raw.
    rc, info, _ = run(["pdfinfo", path])
    pages = int([l for l in info.splitlines() if l.startswith("Pages:")][0].split()[1])
    for page in range(1, pages + 1):
        rc, ours_text, err = run([fontdump, "text", path, str(page)], env)
        if rc != 0:
            fail("%s page %d: fontdump text failed: %s" % (name, page, err))
            continue
        rc, theirs_text, _ = run(["pdftotext", "-raw", "-f", str(page), "-l", str(page), path, "-"])
        a = "".join(ours_text.split())
        b = "".join(theirs_text.split())
        if a != b:
            fail("%s page %d: text %r, pdftotext %r" % (name, page, a, b))


AFM_OF = {"Helvetica": "NimbusSans-Regular.afm", "Times-Bold": "NimbusRoman-Bold.afm",
          "Times-Roman": "NimbusRoman-Regular.afm", "Arial,Bold": "NimbusSans-Bold.afm"}


def afm_expected(d):
    base = d["/BaseFont"][1:]
    if base.startswith("Courier"):
        return [conv_signed(600)] * 256
    afm = AFM_OF.get(base)
    if afm is None:
        return None
    wx = afm_widths(afm)
    enc = d.get("/Encoding")
    diffs = []
    if isinstance(enc, dict):
        diffs = enc.get("/Differences", [])
        enc = enc.get("/BaseEncoding")
    names = winansi_names() if enc == "/WinAnsiEncoding" else standard_names()
    code = 0
    for item in diffs:
        if isinstance(item, int):
            code = item
        else:
            if 0 <= code <= 255:
                names[code] = item[1:]
            code += 1
    space = wx["space"]
    out = []
    for c in range(256):
        n = names[c]
        out.append(conv_signed(wx.get(n, space) if n != ".notdef" else space))
    return out


def standard_names():
    from fontTools.encodings.StandardEncoding import StandardEncoding
    return list(StandardEncoding)


def winansi_names():
    """WinAnsiEncoding from cp1252 and the glyph list, with the PDF notes."""
    import fontTools.agl as agl
    by_value = {}
    for name, values in sorted(agl.LEGACY_AGL2UV.items()):
        if len(values) == 1 and not name.startswith("uni"):
            by_value.setdefault(values[0], name)
    by_value.update({u: n for u, n in agl.UV2AGL.items()})
    names = []
    for c in range(256):
        try:
            names.append(by_value.get(ord(bytes([c]).decode("cp1252")), ".notdef"))
        except UnicodeDecodeError:
            names.append("bullet")
    for c in range(32):
        names[c] = ".notdef"
    names[0x7F] = "bullet"
    names[0xA0] = "space"
    names[0xAD] = "hyphen"
    return names


def expand_w(w):
    """CID -> width in the 1000-unit conversion; CIDs above 65535 dropped."""
    out = {}
    i = 0
    while i < len(w):
        first = w[i]
        nxt = w[i + 1]
        if isinstance(nxt, list):
            for k, v in enumerate(nxt):
                if first + k <= 65535:
                    out[first + k] = conv_signed(v)
            i += 2
        else:
            for c in range(first, min(nxt, 65535) + 1):
                out[c] = conv_signed(w[i + 2])
            i += 3
    return out


def main():
    fontdump, d = sys.argv[1], sys.argv[2]
    env = dict(os.environ)
    env["HN_FALLBACK_FONT"] = FALLBACK
    for p in make_fixtures(d):
        check_file(fontdump, p, env)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
