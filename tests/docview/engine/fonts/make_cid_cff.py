#!/usr/bin/python3
"""Writes a small CID-keyed bare CFF font made with fontTools.

  make_cid_cff.py OUT

Six glyphs at CIDs 0, 1, 2, 5, 6, 40 (not the identity, so the charset
matters), two font dicts with different font matrices chosen by FDSelect.
"""

import sys

from fontTools.cffLib import (CFFFontSet, TopDict, TopDictIndex, FDArrayIndex, FontDict,
                              PrivateDict, CharStrings, GlobalSubrsIndex, IndexedStrings,
                              FDSelect)
from fontTools.misc.psCharStrings import T2CharString

CIDS = [0, 1, 2, 5, 6, 40]


def box(x0, y0, x1, y1):
    return T2CharString(program=[500, x0, y0, "rmoveto", x1 - x0, "hlineto", y1 - y0, "vlineto",
                                 x0 - x1, "hlineto", "endchar"])


def main():
    out = sys.argv[1]
    fs = CFFFontSet()
    fs.major, fs.minor, fs.hdrSize, fs.offSize = 1, 0, 4, 4
    strings = IndexedStrings()
    fs.strings = strings
    fs.GlobalSubrs = GlobalSubrsIndex()
    fs.fontNames = ["SmallCID"]
    top = TopDict(strings=strings, GlobalSubrs=fs.GlobalSubrs)
    top.ROS = ("Adobe", "Identity", 0)
    top.CIDCount = 41
    top.FontMatrix = [1, 0, 0, 1, 0, 0]
    top.FontBBox = [0, 0, 600, 700]
    fdarray = FDArrayIndex()
    for i, m in enumerate(([0.001, 0, 0, 0.001, 0, 0], [0.002, 0, 0, 0.002, 0, 0])):
        fd = FontDict()
        fd.setCFF2(False)
        fd.FontMatrix = m
        fd.Private = PrivateDict(strings=strings)
        fd.Private.BlueValues = [-15, 0, 700, 715]
        fdarray.append(fd)
    top.FDArray = fdarray
    names = [".notdef"] + ["cid%05d" % c for c in CIDS[1:]]
    top.charset = names
    sel = FDSelect()
    sel.format = 3
    sel.gidArray = [0, 0, 1, 1, 0, 1]
    top.FDSelect = sel
    cs = CharStrings(None, top.charset, fs.GlobalSubrs, None, top.FDSelect, top.FDArray)
    for i, n in enumerate(names):
        c = box(50 + 10 * i, 0, 400 + 10 * i, 600)
        c.private = fdarray[sel.gidArray[i]].Private
        cs[n] = c
    top.CharStrings = cs
    fs.topDictIndex = TopDictIndex()
    fs.topDictIndex.append(top)
    class Owner:
        recalcBBoxes = False
    with open(out, "wb") as f:
        fs.compile(f, Owner())


if __name__ == "__main__":
    main()
