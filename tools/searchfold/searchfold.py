#!/usr/bin/env python3
"""Writes the search-text normalisation tables (Latin base letters and case
folding) as C++ from the Unicode character database files.

  searchfold.py [--unicode DIR] [--out FILE | --check FILE]

DIR holds UnicodeData.txt and CaseFolding.txt (default /usr/share/unicode).
--check compares the generated text with FILE and exits 1 when they differ.
"""
import argparse
import os
import sys

LATIN = list(range(0x00C0, 0x0250)) + list(range(0x1E00, 0x1F00))
FOLD_SPAN = list(range(0x0041, 0x0250)) + list(range(0x1E00, 0x1F00))
FOLD_UNCHANGED = {0x00B5, 0x1E96, 0x1E9A}
PAIRS = ["AE", "ss", "ae", "OE", "oe", "OI", "oi", "DZ", "Dz", "dz", "LJ", "Lj", "lj", "NJ", "Nj", "nj", "SS"]
BY_HAND_ONE = {0x0131: "i", 0x017F: "s", 0x0186: "O", 0x0189: "D", 0x018E: "E", 0x0190: "E", 0x019C: "M",
               0x01DD: "e", 0x0237: "j", 0x0245: "V", 0x024A: "Q", 0x1E9B: "s", 0x1E9C: "s", 0x1E9D: "s"}
BY_HAND_TWO = {0x00C6: "AE", 0x00DF: "ss", 0x00E6: "ae", 0x0152: "OE", 0x0153: "oe", 0x01A2: "OI", 0x01A3: "oi",
               0x01C4: "DZ", 0x01C5: "Dz", 0x01C6: "dz", 0x01C7: "LJ", 0x01C8: "Lj", 0x01C9: "lj", 0x01CA: "NJ",
               0x01CB: "Nj", 0x01CC: "nj", 0x01E2: "AE", 0x01E3: "ae", 0x01F1: "DZ", 0x01F2: "Dz", 0x01F3: "dz",
               0x01FC: "AE", 0x01FD: "ae", 0x1E9E: "SS"}
UNCHANGED = {0x00D0, 0x00D7, 0x00DE, 0x00F0, 0x00F7, 0x00FE, 0x0132, 0x0133, 0x0138, 0x014A, 0x014B, 0x0184,
             0x0185, 0x018D, 0x018F, 0x0194, 0x0195, 0x0196, 0x019B, 0x01A6, 0x01A7, 0x01A8, 0x01A9, 0x01AA,
             0x01B1, 0x01B7, 0x01B8, 0x01B9, 0x01BA, 0x01BB, 0x01BC, 0x01BD, 0x01BE, 0x01BF, 0x01C0, 0x01C1,
             0x01C2, 0x01C3, 0x01EE, 0x01EF, 0x01F6, 0x01F7, 0x021C, 0x021D, 0x0222, 0x0223, 0x0238, 0x0239,
             0x0241, 0x0242, 0x1E9F, 0x1EFA, 0x1EFB, 0x1EFC, 0x1EFD}
ALTERNATING = 0x7FFFFFFF
SPECIAL = 0x7FFFFFFD


def read_names(path):
    names = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            names[int(fields[0], 16)] = fields[1]
    return names


def read_folds(path):
    """Full case folding: the C and F mappings."""
    folds = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            code, status, mapping = [x.strip() for x in line.split(";")[:3]]
            if status in ("C", "F"):
                folds[int(code, 16)] = [int(x, 16) for x in mapping.split()]
    return folds


def letter_of(name):
    """x of LATIN CAPITAL/SMALL LETTER x ..., x a single letter, in its case."""
    for prefix, upper in (("LATIN CAPITAL LETTER ", True), ("LATIN SMALL LETTER ", False)):
        if name.startswith(prefix):
            word = name[len(prefix):].split(" ", 1)[0]
            if len(word) == 1 and "A" <= word <= "Z":
                return word if upper else word.lower()
    return None


def base_table(names):
    table = []
    by_rule = 0
    for cp in LATIN:
        if cp in BY_HAND_TWO:
            table.append(0x81 + PAIRS.index(BY_HAND_TWO[cp]))
        elif cp in BY_HAND_ONE:
            table.append(ord(BY_HAND_ONE[cp]))
        elif cp in UNCHANGED:
            table.append(0x80)
        else:
            x = letter_of(names.get(cp, ""))
            if x is None:
                raise SystemExit("U+%04X (%s) follows neither the name rule nor a listed exception"
                                 % (cp, names.get(cp, "unassigned")))
            table.append(ord(x))
            by_rule += 1
    if by_rule != 563:
        raise SystemExit("%d code points map by their names, 563 expected" % by_rule)
    return table


def fold_ranges(folds):
    """Ranges {first, last, delta} over the folded span, merged greedily:
    equal offsets of neighbours, every other code point folding to its
    successor (alternating), and neighbouring multi-character folds."""
    def mapping(cp):
        if cp in FOLD_UNCHANGED:
            return None
        return folds.get(cp)

    ranges = []  # [first, last, kind, delta]
    for cp in FOLD_SPAN:
        m = mapping(cp)
        if m is None:
            continue
        last = ranges[-1] if ranges else None
        if len(m) > 1:
            if last and last[2] == "special" and last[1] == cp - 1:
                last[1] = cp
            else:
                ranges.append([cp, cp, "special", SPECIAL])
            continue
        delta = m[0] - cp
        skips_one = last is not None and last[1] == cp - 2 and mapping(cp - 1) is None
        if last and last[2] == "alternating" and delta == 1 and skips_one:
            last[1] = cp
        elif last and last[2] == "offset" and last[3] == delta and last[1] == cp - 1:
            last[1] = cp
        elif last and last[2] == "offset" and last[0] == last[1] and last[3] == 1 and delta == 1 and skips_one:
            last[1] = cp
            last[2] = "alternating"
            last[3] = ALTERNATING
        else:
            ranges.append([cp, cp, "offset", delta])
    return [(r[0], r[1], r[3]) for r in ranges]


def fold_specials(folds, ranges):
    out = []
    for first, last, delta in ranges:
        if delta == SPECIAL:
            for cp in range(first, last + 1):
                m = folds[cp] + [0, 0, 0]
                out.append((cp, m[0], m[1], m[2]))
    return out


def render(table, ranges, specials):
    lines = [
        "// Generated by tools/searchfold/searchfold.py from the Unicode character",
        "// database (UnicodeData.txt, CaseFolding.txt); do not edit.",
        '#include "engine/raster/search_normalise.h"',
        "",
        "namespace lumora {",
        "namespace pdf {",
        "namespace text {",
        "",
        "const uint8_t latinBaseTable[kLatinBaseTableSize] = {",
    ]
    for i in range(0, len(table), 16):
        lines.append("    " + ", ".join("0x%02X" % v for v in table[i:i + 16]) + ",")
    lines += ["};", "", "const CaseFoldRange caseFoldRanges[kCaseFoldRangeCount] = {"]
    for first, last, delta in ranges:
        d = {ALTERNATING: "kFoldAlternating", SPECIAL: "kFoldSpecial"}.get(delta, str(delta))
        lines.append("    {0x%04X, 0x%04X, %s}," % (first, last, d))
    lines += ["};", "", "const CaseFoldSpecial caseFoldSpecials[kCaseFoldSpecialCount] = {"]
    for cp, a, b, c in specials:
        lines.append("    {0x%04X, 0x%04X, 0x%04X, 0x%04X}," % (cp, a, b, c))
    lines += ["};", "", "}  // namespace text", "}  // namespace pdf", "}  // namespace lumora", ""]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--unicode", default="/usr/share/unicode")
    group = ap.add_mutually_exclusive_group(required=True)
    group.add_argument("--out")
    group.add_argument("--check")
    args = ap.parse_args()
    names = read_names(os.path.join(args.unicode, "UnicodeData.txt"))
    folds = read_folds(os.path.join(args.unicode, "CaseFolding.txt"))
    table = base_table(names)
    ranges = fold_ranges(folds)
    if len(ranges) != 72:
        raise SystemExit("%d case-folding ranges, 72 expected" % len(ranges))
    text = render(table, ranges, fold_specials(folds, ranges))
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    with open(args.check, encoding="utf-8") as f:
        if f.read() != text:
            print("%s differs from the tables generated from %s" % (args.check, args.unicode))
            return 1
    print("tables match")
    return 0


if __name__ == "__main__":
    sys.exit(main())
