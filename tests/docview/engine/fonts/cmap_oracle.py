#!/usr/bin/python3
"""Independent reading of CMap files for the CMap tests.

  cmap_oracle.py OUT BUILTIN_NAMES_FILE CMAP...

For each CMap writes a record of random strings and the codes they decode
to: the code length comes from the codespace ranges (shortest match), the
value from the mappings in file order (usecmap read in place for built-in
names), unmapped codes of a codespace give 0. Strings are mostly codes the
CMap maps or admits, some random bytes, some cut short.
"""

import os
import random
import re
import struct
import sys

TOKEN = re.compile(rb"%[^\r\n]*|<[0-9A-Fa-f\s]*>|\((?:\\.|[^\\)])*\)|/[^\s/<>\[\]()%{}]*|"
                   rb"\[|\]|<<|>>|[^\s/<>\[\]()%{}]+")


BEGIN_BLOCK = {b"begincodespacerange", b"beginbfchar", b"beginbfrange", b"begincidchar",
               b"begincidrange", b"beginnotdefchar", b"beginnotdefrange"}


def hexval(tok):
    return bytes.fromhex(re.sub(rb"[\s<>]", b"", tok).decode())


class CMap:
    def __init__(self):
        self.spaces = []  # (lo bytes, hi bytes)
        self.map = {}     # code bytes -> int or tuple of units
        self.wmode = 0


def read(path, cmap, builtin, unit, dirs):
    data = open(path, "rb").read()
    stack = []
    toks = [t for t in TOKEN.findall(data) if not t.startswith(b"%")]
    i = 0
    while i < len(toks):
        t = toks[i]
        i += 1
        if t == b"[":
            arr = []
            while toks[i] != b"]":
                arr.append(toks[i])
                i += 1
            i += 1
            stack.append(("arr", arr))
            continue
        if t.startswith(b"<") and not t.startswith(b"<<"):
            stack.append(("str", hexval(t)))
            continue
        if t.startswith(b"/"):
            stack.append(("name", t[1:]))
            continue
        if re.fullmatch(rb"[+-]?\d+", t):
            stack.append(("int", int(t)))
            continue
        if re.fullmatch(rb"[+-]?\d*\.\d*", t):
            stack.append(("real", t))
            continue
        if t == b"usecmap":
            name = stack[-1][1].decode()
            if name in builtin:
                for d in dirs:
                    p = os.path.join(d, name)
                    if os.path.exists(p):
                        read(p, cmap, builtin, unit, dirs)
                        break
            stack = []
            continue
        if t == b"def":
            if len(stack) >= 2 and stack[-2] == ("name", b"WMode"):
                cmap.wmode = 1 if stack[-1][1] == 1 else 0
            stack = []
            continue
        if t == b"endcodespacerange":
            for j in range(0, len(stack), 2):
                cmap.spaces.append((stack[j][1], stack[j + 1][1]))
            stack = []
            continue
        if t in (b"endcidchar", b"endnotdefchar"):
            pairs = [(stack[j][1], stack[j + 1][1]) for j in range(0, len(stack), 2)]
            for code, cid in reversed(pairs):
                cmap.map[code] = cid
            stack = []
            continue
        if t == b"endnotdefrange":
            triples = [stack[j:j + 3] for j in range(0, len(stack), 3)]
            for lo, hi, cid in reversed(triples):
                for code in product(lo[1], hi[1]):
                    cmap.map[code] = cid[1]
            stack = []
            continue
        if t == b"endbfchar":
            for j in range(0, len(stack), 2):
                cmap.map[stack[j][1]] = dest(stack[j + 1][1], 0, unit)
            stack = []
            continue
        if t in (b"endbfrange", b"endcidrange"):
            for j in range(0, len(stack), 3):
                lo, hi, d = stack[j:j + 3]
                for k, code in enumerate(product(lo[1], hi[1])):
                    if d[0] == "int":
                        cmap.map[code] = d[1] + k
                    elif d[0] == "str":
                        cmap.map[code] = dest(d[1], k, unit)
                    elif d[0] == "arr":
                        if k < len(d[1]):
                            cmap.map[code] = dest(hexval(d[1][k]), 0, unit)
            stack = []
            continue
        if t.startswith(b"("):
            stack.append(("lit", t))
            continue
        if t in (b"begin", b"end", b"dict", b"dup", b"pop", b"defineresource", b"findresource",
                 b"begincmap", b"endcmap", b"currentdict", b"CMapName", b"CIDSystemInfo",
                 b"<<", b">>") or t in BEGIN_BLOCK:
            if t in BEGIN_BLOCK:
                stack = []
            elif t == b"end":
                stack = []
            elif t in (b"dict", b"dup", b"defineresource") and stack:
                stack.pop()
            elif t == b"findresource":
                stack = stack[:-2]
            continue
        # Any other keyword ends the reading, keeping what was read.
        return


def product(lo, hi):
    n = min(len(lo), len(hi))
    ranges = [range(lo[i], hi[i] + 1) for i in range(n)]
    out = [b""]
    for r in ranges:
        out = [p + bytes([b]) for p in out for b in r]
    return out


def dest(b, k, unit):
    u = 1 if unit < 2 else unit
    count = len(b) if unit < 2 else len(b) // unit
    if count <= 1:
        return int.from_bytes(b, "big") + k
    units = [int.from_bytes(b[i * u:(i + 1) * u], "big") for i in range(count)]
    units[-1] += k
    return tuple(units)


def admits(space, code):
    lo, hi = space
    return len(lo) == len(code) and all(lo[i] <= code[i] <= hi[i] for i in range(len(code)))


def decode(cmap, s, pos):
    """(value, consumed) of the code at pos."""
    lengths = sorted({len(lo) for lo, _ in cmap.spaces})
    for n in lengths:
        code = s[pos:pos + n]
        if len(code) < n:
            # cut short: a prefix of some range?
            if any(all(lo[i] <= code[i] <= hi[i] for i in range(len(code)))
                   for lo, hi in cmap.spaces if len(lo) == n):
                return 0, len(code)
            continue
        if any(admits(sp, code) for sp in cmap.spaces):
            return cmap.map.get(code, 0), n
    return None


def main():
    out, names_file, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    builtin = set(open(names_file).read().split())
    rng = random.Random(1234)
    with open(out, "wb") as f:
        for path in paths:
            d = os.path.dirname(path)
            cmap = CMap()
            text = open(path, "rb").read()
            unit = 2 if (b"beginbfchar" in text or b"beginbfrange" in text) else 0
            read(path, cmap, builtin, unit, [d])
            keys = list(cmap.map.keys())
            strings = []
            for _ in range(10000):
                parts = []
                for _ in range(rng.randint(1, 4)):
                    r = rng.random()
                    if r < 0.7 and keys:
                        parts.append(rng.choice(keys))
                    elif r < 0.9 and cmap.spaces:
                        lo, hi = rng.choice(cmap.spaces)
                        parts.append(bytes(rng.randint(lo[i], hi[i]) for i in range(len(lo))))
                    else:
                        parts.append(bytes([rng.randint(0, 255)]))
                s = b"".join(parts)
                if rng.random() < 0.05 and len(s) > 1:
                    s = s[:-1]
                strings.append(s)
            f.write(struct.pack("<I", len(path.encode())) + path.encode())
            f.write(struct.pack("<II", unit, len(strings)))
            for s in strings:
                f.write(struct.pack("<B", len(s)) + s)
                results = []
                pos = 0
                while pos < len(s):
                    r = decode(cmap, s, pos)
                    if r is None:
                        break  # outside every codespace: not compared
                    v, n = r
                    results.append((v, n))
                    pos += n
                f.write(struct.pack("<B", len(results)))
                for v, n in results:
                    if isinstance(v, tuple):
                        f.write(struct.pack("<BB", n, len(v)) + b"".join(struct.pack("<I", u) for u in v))
                    else:
                        f.write(struct.pack("<BBI", n, 0, v))


if __name__ == "__main__":
    main()
