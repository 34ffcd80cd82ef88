"""Encoder of the engine's packed CMap tables.

The packed form regenerates CMap program text when decoded: literal runs,
keyword tokens, and blocks of mapping entries whose codes and destinations
are coded as deltas. Comments are dropped; every other byte of the source
outside mapping sections is kept as literal text, so that the regenerated
text parses to the same CMap as the source.
"""

import re

TOKENS = [
    "beginbfchar", "beginbfrange", "begincidchar", "begincidrange", "endbfchar", "endbfrange",
    "endcidchar", "endcidrange", "begin", "begincmap", "begincodespacerange", "beginnotdefrange",
    "currentdict", "def", "defineresource", "dict", "dup", "end", "endcmap", "endcodespacerange",
    "endnotdefrange", "findresource", "pop", "usecmap",
]
SECTION_TOKEN = {"bfchar": 0, "bfrange": 1, "cidchar": 2, "cidrange": 3}

SECTION = re.compile(rb"(begin(cidrange|cidchar|bfrange|bfchar))(?=[\s<\[%])(.*?)end\2(?=[\s%]|$)",
                     re.S)
HEX = rb"<\s*([0-9A-Fa-f\s]*)>"
ENTRY_RANGE = re.compile(rb"\s*" + HEX + rb"\s*" + HEX + rb"\s*(?:(\d+)|" + HEX + rb")")
ENTRY_CHAR = re.compile(rb"\s*" + HEX + rb"\s*(?:(\d+)|" + HEX + rb")")


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def data(self):
        out = bytearray()
        bits = self.bits + [0] * (-len(self.bits) % 8)
        for i in range(0, len(bits), 8):
            b = 0
            for bit in bits[i:i + 8]:
                b = (b << 1) | bit
            out.append(b)
        return bytes(out)


def strip_comments(text):
    """Drops % comments outside strings."""
    out = bytearray()
    i, n, depth = 0, len(text), 0
    while i < n:
        c = text[i]
        if depth == 0 and c == 0x25:  # %
            while i < n and text[i] not in (0x0A, 0x0D):
                i += 1
            continue
        if c == 0x28:
            depth += 1
        elif c == 0x29 and depth > 0:
            depth -= 1
        elif c == 0x5C and depth > 0 and i + 1 < n:
            out += text[i:i + 2]
            i += 2
            continue
        out.append(c)
        i += 1
    return bytes(out)


def bit_width(v):
    return v.bit_length()


class Encoder:
    def __init__(self):
        self.w = BitWriter()

    def literal(self, data):
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            self.w.put(1, 2)
            self.w.put(len(chunk), 8)
            for b in chunk:
                self.w.put(b, 8)

    def token(self, index):
        self.w.put(2, 2)
        self.w.put(index, 6)

    def end(self):
        self.w.put(0, 2)

    def block(self, entries, ranges, hex_dest):
        """entries: (code, code_bytes, r, dest) with dest an int (decimal or
        hex of dest_bytes) or bytes (a long string)."""
        for start in range(0, len(entries), 255):
            part = entries[start:start + 255]
            self.w.put(3, 2)
            self.w.put(1 if hex_dest else 0, 1)
            self.w.put(1 if ranges else 0, 1)
            self.w.put(len(part), 8)
            st = dict(code=0, code_bytes=0, code_bits=0, range_bits=0, dest=0, dest_bytes=0,
                      dest_bits=0)
            for code, code_bytes, r, dest, dest_bytes in part:
                cmds = []
                if code < st["code"]:
                    cmds.append((1, 0))
                    st["code"] = 0
                if code_bytes != st["code_bytes"]:
                    cmds.append((1, 1, code_bytes - 1))
                    st["code_bytes"] = code_bytes
                delta = code - st["code"]
                need = bit_width(delta)
                if need > st["code_bits"]:
                    cmds += self.width_cmds(1, need)
                    st["code_bits"] = need
                if isinstance(dest, bytes):
                    if st["dest_bytes"] != len(dest):
                        cmds.append((2, 1, 3, len(dest)))
                        st["dest_bytes"] = len(dest)
                    mag = None
                else:
                    if hex_dest and st["dest_bytes"] != dest_bytes:
                        v = {1: 0, 2: 1, 4: 2}.get(dest_bytes)
                        cmds.append((2, 1, v) if v is not None else (2, 1, 3, dest_bytes))
                        st["dest_bytes"] = dest_bytes
                    diff = (dest - st["dest"]) & 0xFFFFFFFF
                    negative = diff >= 0x80000000
                    mag = 0x100000000 - diff if negative else diff
                    need = bit_width(mag)
                    if need > st["dest_bits"]:
                        cmds += self.width_cmds(2, need)
                        st["dest_bits"] = need
                if ranges:
                    need = bit_width(r)
                    if need > st["range_bits"]:
                        cmds += self.width_cmds(3, need)
                        st["range_bits"] = need
                if cmds:
                    self.w.put(1, 1)
                    for c in cmds:
                        self.w.put(c[0], 2)
                        self.w.put(c[1], 3)
                        if c[1] == 1:
                            self.w.put(c[2], 2)
                            if c[0] != 1 and c[2] == 3:
                                self.w.put(c[3], 5)
                    self.w.put(0, 2)
                else:
                    self.w.put(0, 1)
                self.w.put(delta, st["code_bits"])
                if mag is None:
                    for b in dest:
                        self.w.put(b, 8)
                else:
                    self.w.put(mag, st["dest_bits"])
                    self.w.put(1 if negative else 0, 1)
                    st["dest"] = dest
                if ranges:
                    self.w.put(r, st["range_bits"])
                st["code"] = code + r + 1
                st["dest"] = (st["dest"] + r) & 0xFFFFFFFF

    @staticmethod
    def width_cmds(selector, width):
        cmds = [(selector, 2)]
        if width >= 32:
            return cmds + [(selector, 7), (selector, 7)]
        for bit, c in ((16, 7), (8, 6), (4, 5), (2, 4), (1, 3)):
            if width & bit:
                cmds.append((selector, c))
        return cmds


def hexbytes(s):
    return bytes.fromhex(re.sub(rb"\s", b"", s).decode())


def encode_section(enc, kind, body):
    ranges = kind in ("cidrange", "bfrange")
    hex_dest = kind.startswith("bf")
    pattern = ENTRY_RANGE if ranges else ENTRY_CHAR
    pos = 0
    pending = []

    def flush():
        if pending:
            enc.block(pending, ranges, hex_dest)
            pending.clear()

    while pos < len(body):
        m = pattern.match(body, pos)
        entry = None
        if m:
            g = m.groups()
            lo = hexbytes(g[0])
            if ranges:
                hi = hexbytes(g[1])
                num, dst = g[2], g[3]
            else:
                hi = lo
                num, dst = g[1], g[2]
            ok = 1 <= len(lo) <= 4 and len(lo) == len(hi)
            lo_v, hi_v = int.from_bytes(lo, "big"), int.from_bytes(hi, "big")
            if ok and hi_v >= lo_v:
                if num is not None and not hex_dest and int(num) < 2**31:
                    entry = (lo_v, len(lo), hi_v - lo_v, int(num), 0)
                elif dst is not None and hex_dest:
                    d = hexbytes(dst)
                    if len(d) in (1, 2, 3, 4):
                        entry = (lo_v, len(lo), hi_v - lo_v, int.from_bytes(d, "big"), len(d))
                    elif 5 <= len(d) <= 31:
                        entry = (lo_v, len(lo), 0, d, len(d))
        if entry is not None:
            pending.append(entry)
            pos = m.end()
            continue
        # Anything else (arrays, odd forms, trailing space) goes as literal text.
        flush()
        if m:
            enc.literal(b"\n" + body[pos:m.end()].strip() + b"\n")
            pos = m.end()
        else:
            rest = body[pos:]
            if rest.strip():
                enc.literal(b"\n" + rest.strip() + b"\n")
            pos = len(body)
    flush()


def encode(text):
    """Packed table of one CMap program text."""
    text = strip_comments(text)
    enc = Encoder()
    pos = 0
    for m in SECTION.finditer(text):
        kind = m.group(2).decode()
        before = text[pos:m.start()]
        if before:
            enc.literal(before)
        enc.token(SECTION_TOKEN[kind])
        encode_section(enc, kind, m.group(3))
        enc.token(SECTION_TOKEN[kind] + 4)
        pos = m.end()
    if text[pos:]:
        enc.literal(text[pos:])
    enc.end()
    return enc.w.data()
