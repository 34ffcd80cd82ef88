#!/usr/bin/python3
"""Code-to-glyph tables and 'post' glyph names of TrueType fonts as fontTools
reads them, chosen by the program's rules (subtable choice, WinAnsiEncoding
and 0xF000 codes for format 4). One line per table: the C++ test compares."""
import sys

from fontTools.ttLib import TTFont

WANTED_SYMBOLIC = [(0, 0), (1, 0), (3, 0), (0, 1), (3, 1)]


def win_ansi(c):
    if c < 32:
        return 0
    if c == 0xA0:
        return 0x20
    if c == 0xAD:
        return 0x2D
    if c == 0x7F:
        return 0x2022
    try:
        return ord(bytes([c]).decode('cp1252'))
    except UnicodeDecodeError:
        return 0x2022


def table(font, wanted, symbolic):
    found = {}
    for st in font['cmap'].tables:
        key = (st.platformID, st.platEncID)
        if key in ((3, 1), (3, 0), (1, 0), (0, 0)):
            found[key] = st
    if wanted == 3 and (3, 1) in found:
        st = found[(3, 1)]
    elif symbolic and (3, 0) in found:
        st = found[(3, 0)]
    elif not symbolic and (3, 0) in found and (1, 0) not in found:
        st = found[(3, 0)]
    elif (1, 0) not in found and (3, 1) in found:
        st = found[(3, 1)]
    else:
        st = found.get((1, 0)) or found.get((0, 0))
        if st is None:
            return None
    gid = font.getGlyphID
    out = []
    for c in range(256):
        if st.format in (0, 6):
            name = st.cmap.get(c)
        elif st.format == 4:
            ch = 0xF000 + c if symbolic else win_ansi(c)
            name = st.cmap.get(ch)
            if name is None and symbolic:
                name = st.cmap.get(win_ansi(c))
        else:
            return None
        out.append(gid(name) if name is not None else 0)
    return out


def main():
    for path in sys.argv[1:]:
        font = TTFont(path)
        print('font', path)
        for wanted, symbolic in WANTED_SYMBOLIC:
            t = table(font, wanted, symbolic)
            print('cmap', wanted, symbolic, 'error' if t is None else ' '.join(map(str, t)))
        post = font['post']
        if post.formatType in (1.0, 2.0):
            names = [n.split('#')[0] for n in font.getGlyphOrder()]
            print('post', ' '.join(names))
        else:
            print('post none')


main()
