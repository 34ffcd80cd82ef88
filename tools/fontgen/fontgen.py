#!/usr/bin/python3
"""Writes the engine's built-in font data as C++ sources.

  fontgen.py cmaps --source DIR --out DIR
      the predefined CMaps of the four CJK collections, packed
  fontgen.py fonts --urw DIR --dejavu FILE --liberation DIR --out DIR
      the symbol (bare CFF) and pi (OpenType CFF) programs and the two
      four-master substitute fonts with their metric tables
  fontgen.py tables --urw DIR --out DIR
      the glyph list and the standard width tables of the PDF font objects

The output is the same on every run for the same inputs.
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import builtin_fonts  # noqa: E402
import font_tables  # noqa: E402
import packed_cmap  # noqa: E402
import substitute_fonts  # noqa: E402

COLLECTIONS = [
    ("Japan1", ["83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V",
                "90pv-RKSJ-H", "Add-RKSJ-H", "Add-RKSJ-V", "Adobe-Japan1-UCS2", "EUC-H", "EUC-V",
                "Ext-RKSJ-H", "Ext-RKSJ-V", "H", "UniJIS-UCS2-H", "UniJIS-UCS2-HW-H",
                "UniJIS-UCS2-HW-V", "UniJIS-UCS2-V", "UniJIS-UTF16-H", "UniJIS-UTF16-V", "V"]),
    ("GB1", ["Adobe-GB1-UCS2", "GB-EUC-H", "GB-EUC-V", "GBK-EUC-H", "GBK-EUC-V", "GBK2K-H",
             "GBK2K-V", "GBKp-EUC-H", "GBKp-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "UniGB-UCS2-H",
             "UniGB-UCS2-V", "UniGB-UTF16-H", "UniGB-UTF16-V"]),
    ("CNS1", ["Adobe-CNS1-UCS2", "B5pc-H", "B5pc-V", "CNS-EUC-H", "CNS-EUC-V", "ETen-B5-H",
              "ETen-B5-V", "ETenms-B5-H", "ETenms-B5-V", "HKscs-B5-H", "HKscs-B5-V",
              "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H", "UniCNS-UTF16-V"]),
    ("Korea1", ["Adobe-Korea1-UCS2", "KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-HW-H",
                "KSCms-UHC-HW-V", "KSCms-UHC-V", "KSCms-UHC-H", "KSCpc-EUC-H", "UniKS-UCS2-H",
                "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V"]),
]

HEADER = "// Written by tools/fontgen; do not edit.\n"


def c_array(name, data):
    lines = ["extern const uint8_t %s[%d];" % (name, max(len(data), 1)),
             "alignas(4) const uint8_t %s[%d] = {" % (name, max(len(data), 1))]
    for i in range(0, len(data), 24):
        lines.append("  " + ",".join(str(b) for b in data[i:i + 24]) + ",")
    if not data:
        lines.append("  0,")
    lines.append("};")
    return "\n".join(lines)


def write_file(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def cmaps(args):
    os.makedirs(args.out, exist_ok=True)
    index = [HEADER, '#include "engine/fonts/builtin_cmaps.h"\n', "namespace lumora {",
             "namespace text {", ""]
    for ordering, names in COLLECTIONS:
        body = [HEADER, "#include <cstdint>\n", '#include "engine/fonts/builtin_cmaps.h"\n',
                "namespace lumora {", "namespace text {", "", "namespace {", ""]
        table = []
        for i, name in enumerate(names):
            path = os.path.join(args.source, "Adobe-" + ordering, name)
            with open(path, "rb") as f:
                packed = packed_cmap.encode(f.read())
            var = "k%s_%d" % (ordering, i)
            body.append(c_array(var, packed))
            body.append("")
            table.append('    {"%s", %s, %du},' % (name, var, len(packed)))
        body += ["}  // namespace", "",
                 "extern const BuiltInCMap kBuiltInCMaps%s[%d];" % (ordering, len(names)),
                 "const BuiltInCMap kBuiltInCMaps%s[%d] = {" % (ordering, len(names))]
        body += table
        body += ["};", "", "}  // namespace text", "}  // namespace lumora", ""]
        write_file(os.path.join(args.out, "builtin_cmaps_%s.cpp" % ordering.lower()),
                         "\n".join(body))
        index.append("extern const BuiltInCMap kBuiltInCMaps%s[%d];" % (ordering, len(names)))
    index += ["", "const BuiltInCMapCollection kBuiltInCMapCollections[4] = {"]
    for ordering, names in COLLECTIONS:
        index.append("    {kBuiltInCMaps%s, %d}," % (ordering, len(names)))
    index += ["};", "", "}  // namespace text", "}  // namespace lumora", ""]
    write_file(os.path.join(args.out, "builtin_cmaps_index.cpp"), "\n".join(index))
    licence = os.path.join(os.path.dirname(os.path.abspath(args.source)), "..", "doc",
                           "poppler-data", "copyright")
    for candidate in (licence, "/usr/share/doc/poppler-data/copyright"):
        if os.path.exists(candidate):
            shutil.copyfile(candidate, os.path.join(args.out, "LICENSE.cmaps"))
            break


def c_names(name, names):
    lines = ["const char* const %s[%d] = {" % (name, len(names))]
    for n in names:
        lines.append('    %s,' % ('"%s"' % n if n is not None else "nullptr"))
    lines.append("};")
    return "\n".join(lines)


def fonts(args):
    os.makedirs(args.out, exist_ok=True)
    urw_t1 = os.path.join(args.urw, "type1", "urw-base35")
    urw_otf = os.path.join(args.urw, "opentype", "urw-base35")
    symbol, _, _ = builtin_fonts.build(os.path.join(urw_t1, "StandardSymbolsPS.afm"),
                                       os.path.join(urw_otf, "StandardSymbolsPS.otf"),
                                       args.dejavu, "BuiltInSymbol", True)
    pi, names, encoding = builtin_fonts.build(os.path.join(urw_t1, "D050000L.afm"),
                                              os.path.join(urw_otf, "D050000L.otf"),
                                              args.dejavu, "BuiltInPi", False)
    body = [HEADER, "#include <cstdint>\n", '#include "engine/fonts/builtin_fonts.h"\n',
            "namespace lumora {", "namespace fonts {", "",
            c_array("kBuiltInSymbolData", symbol), "",
            "const uint32_t kBuiltInSymbolSize = %du;" % len(symbol), "",
            c_array("kBuiltInPiData", pi), "",
            "const uint32_t kBuiltInPiSize = %du;" % len(pi), "",
            c_names("kBuiltInPiGlyphNames", names), "",
            "const int32_t kBuiltInPiGlyphCount = %d;" % len(names), "",
            c_names("kBuiltInPiEncoding", [n if n != ".notdef" else None for n in encoding]), ""]
    body += ["}  // namespace fonts", "}  // namespace lumora", ""]
    write_file(os.path.join(args.out, "builtin_fonts_data.cpp"), "\n".join(body))
    sub = [HEADER, "#include <cstdint>\n", '#include "engine/fonts/substitute_font.h"\n',
           "namespace lumora {", "namespace fonts {", ""]
    for style, source in (("Sans", "LiberationSans-Regular.ttf"), ("Serif", "LiberationSerif-Regular.ttf")):
        data, m = substitute_fonts.build(os.path.join(args.liberation, source), "Substitute" + style)
        sub += [c_array("kSubstitute%sData" % style, data), "",
                "const uint32_t kSubstitute%sSize = %du;" % (style, len(data)), "",
                "const SubstituteMetrics kSubstitute%sMetrics = {" % style,
                "    {}, {%s}, {}, %d, %d, {}, %d, {}, nullptr," % (
                    ", ".join(str(v) for v in m["stems"]), m["cap"], m["xheight"], m["stem"]),
                "    {"]
        for adv in m["advances"]:
            sub.append("        {%s}," % ", ".join(str(v) for v in adv))
        sub += ["    },", "};", ""]
    sub += ["}  // namespace fonts", "}  // namespace lumora", ""]
    write_file(os.path.join(args.out, "substitute_fonts_data.cpp"), "\n".join(sub))
    for doc, target in (("fonts-dejavu-core", "LICENSE.dejavu"), ("fonts-urw-base35", "LICENSE.urw"),
                        ("fonts-liberation2", "LICENSE.liberation")):
        path = os.path.join("/usr/share/doc", doc, "copyright")
        if os.path.exists(path):
            shutil.copyfile(path, os.path.join(args.out, target))


def tables(args):
    os.makedirs(args.out, exist_ok=True)
    text = font_tables.write(os.path.join(args.urw, "type1", "urw-base35"), HEADER)
    write_file(os.path.join(args.out, "font_tables_data.cpp"), text)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    sub = p.add_subparsers(dest="what", required=True)
    c = sub.add_parser("cmaps")
    c.add_argument("--source", required=True)
    c.add_argument("--out", required=True)
    f = sub.add_parser("fonts")
    f.add_argument("--urw", required=True)
    f.add_argument("--dejavu", required=True)
    f.add_argument("--liberation", required=True)
    f.add_argument("--out", required=True)
    t = sub.add_parser("tables")
    t.add_argument("--urw", required=True)
    t.add_argument("--out", required=True)
    args = p.parse_args()
    if args.what == "cmaps":
        cmaps(args)
    elif args.what == "tables":
        tables(args)
    else:
        fonts(args)


if __name__ == "__main__":
    main()
