#!/usr/bin/env python3
"""Outside checks of contenttrace: generated pages, normalised by qpdf, are
traced and compared with an independent tokenisation of the same content
mapped to the handler operations the replay makes; painted and clipped
paths are compared with mutool's trace.

usage: trace_oracle.py CONTENTTRACE WORKDIR [pages]
"""
import os
import random
import re
import subprocess
import sys

CONTENTTRACE, WORK = sys.argv[1], sys.argv[2]
PAGES = int(sys.argv[3]) if len(sys.argv) > 3 else 300
failures = []


def fail(msg):
    failures.append(msg)


# ---------------------------------------------------------------- PDF files

def write_pdf(path, pages, resources):
    """pages: list of lists of content stream texts."""
    objs = []  # bodies, numbered from 1
    def add(body):
        objs.append(body)
        return len(objs)
    catalog = add(None)
    tree = add(None)
    img = add("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
              "/BitsPerComponent 8 /Length 1 >>\nstream\nx\nendstream")
    res = resources.replace("IMG", "%d 0 R" % img)
    kids = []
    for streams in pages:
        nums = [add("<< /Length %d >>\nstream\n%s\nendstream" % (len(s.encode("latin-1")), s)) for s in streams]
        contents = "%d 0 R" % nums[0] if len(nums) == 1 else "[%s]" % " ".join("%d 0 R" % n for n in nums)
        kids.append(add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %s >>" % (tree, contents)))
    objs[catalog - 1] = "<< /Type /Catalog /Pages %d 0 R >>" % tree
    objs[tree - 1] = "<< /Type /Pages /Kids [%s] /Count %d /Resources %s >>" % (
        " ".join("%d 0 R" % k for k in kids), len(kids), res)
    out = b"%PDF-1.4\n"
    offs = []
    for i, body in enumerate(objs):
        offs.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (i + 1, body)).encode("latin-1")
    x = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)).encode()
    for o in offs:
        out += ("%010d 00000 n \n" % o).encode()
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)).encode()
    with open(path, "wb") as f:
        f.write(out)


def qdf_contents(path):
    """Per page, the content streams of a qdf file joined as the engine reads them."""
    data = open(path, "rb").read()
    pages = {}
    for m in re.finditer(rb"%% Contents for page (\d+)\n(?:%%[^\n]*\n)*\d+ 0 obj\n<<[^>]*>>\nstream\n", data):
        start = m.end()
        end = data.index(b"endstream", start)
        pages.setdefault(int(m.group(1)), []).append(data[start:end])
    return {k: b" ".join(v) for k, v in pages.items()}


def run(cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


# ------------------------------------------------------------ tokenisation

WHITE = b"\x00\t\n\x0c\r "
DELIM = b"()<>[]{}/%"


class Tok:
    def __init__(self, kind, value):
        self.kind, self.value = kind, value  # num, name, str, array, dict, bool, null, op


def tokenize(data):
    i, n = 0, len(data)
    out = []

    def number(j):
        k = j
        if data[k:k + 1] in (b"+", b"-"):
            k += 1
        while k < n and (data[k:k + 1].isdigit() or data[k:k + 1] == b"."):
            k += 1
        text = data[j:k].decode()
        is_real = "." in text
        try:
            v = float(text) if is_real else int(text)
        except ValueError:
            v = 0.0 if is_real else 0
        return ("real" if is_real else "int", v), k

    def value(j):
        c = data[j:j + 1]
        if c == b"/":
            k = j + 1
            while k < n and data[k] not in WHITE and data[k] not in DELIM:
                k += 1
            raw = data[j + 1:k]
            name = re.sub(rb"#([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]), raw)
            return Tok("name", name), k
        if c == b"(":
            k, depth, s = j + 1, 1, bytearray()
            while True:
                ch = data[k]
                if ch == 0x5C:
                    e = data[k + 1]
                    k += 2
                    if e in b"nrtbf":
                        s += {ord("n"): b"\n", ord("r"): b"\r", ord("t"): b"\t", ord("b"): b"\b", ord("f"): b"\f"}[e]
                    elif 0x30 <= e <= 0x37:
                        v = e - 0x30
                        for _ in range(2):
                            if 0x30 <= data[k] <= 0x37:
                                v = v * 8 + data[k] - 0x30
                                k += 1
                        s.append(v & 255)
                    elif e == 0x0A:
                        pass
                    else:
                        s.append(e)
                    continue
                if ch == 0x28:
                    depth += 1
                elif ch == 0x29:
                    depth -= 1
                    if depth == 0:
                        return Tok("str", bytes(s)), k + 1
                s.append(ch)
                k += 1
        if data[j:j + 2] == b"<<":
            k, items = j + 2, []
            while True:
                k = skip(k)
                if data[k:k + 2] == b">>":
                    return Tok("dict", items), k + 2
                t, k = value(k)
                items.append(t)
        if c == b"<":
            k = data.index(b">", j)
            digits = re.sub(rb"[^0-9a-fA-F]", b"", data[j + 1:k])
            if len(digits) % 2:
                digits += b"0"
            return Tok("str", bytes.fromhex(digits.decode())), k + 1
        if c == b"[":
            k, items = j + 1, []
            while True:
                k = skip(k)
                if data[k:k + 1] == b"]":
                    return Tok("array", items), k + 1
                t, k = value(k)
                items.append(t)
        if c in b"+-." or c.isdigit():
            (kind, v), k = number(j)
            return Tok(kind, v), k
        k = j
        while k < n and data[k] not in WHITE and data[k] not in DELIM:
            k += 1
        word = data[j:k].decode("latin-1")
        if word == "true" or word == "false":
            return Tok("bool", word == "true"), k
        if word == "null":
            return Tok("null", None), k
        return Tok("op", word), k

    def skip(j):
        while j < n:
            if data[j] in WHITE:
                j += 1
            elif data[j] == 0x25:
                while j < n and data[j] not in b"\r\n":
                    j += 1
            else:
                break
        return j

    while True:
        i = skip(i)
        if i >= n:
            return out
        t, i = value(i)
        out.append(t)


# ------------------------------------------------- handler operation model

def fx(t):
    """16.16 of a number token."""
    if t.kind == "int":
        v = t.value
        return v << 16 if -32767 <= v <= 32767 else (0x7FFFFFFF if v > 0 else -0x7FFFFFFF)
    v = int(round(t.value * 65536))
    return max(-0x7FFFFFFF, min(0x7FFFFFFF, v))


def trunc(v):
    t = v & ~0x1FF
    if t == -0x80000000:
        t += 0x200
    return t


def hexs(b):
    return "<" + b.hex() + ">"


PAINT = {"S": (1, 2, False), "s": (1, 2, True), "f": (0, 0, False), "F": (0, 0, False), "f*": (0, 1, False),
         "B": (1, 0, False), "B*": (1, 1, False), "b": (1, 0, True), "b*": (1, 1, True), "n": (0, 2, False)}
INTENTS = {b"AbsoluteColorimetric": 3, b"Saturation": 2, b"Perceptual": 0}
KNOWN = set("q Q cm w J j M d ri i gs m l c v y h re Do BI sh W W* CS cs G g RG rg K k SC sc SCN scn BT ET "
            "Tc Tw Tz TL Tf Tr Ts Td TD Tm T* Tj TJ ' \" BDC BMC MP DP EMC d0 d1 BX EX".split()) | set(PAINT)


class Model:
    def __init__(self):
        self.lines = []
        self.path = []
        self.state = "page"
        self.clip = 2
        self.text_start = None  # index in lines of an open BT

    def run(self, tokens):
        ops, bx = [], 0
        for t in tokens:
            if t.kind != "op":
                ops.append(t)
                continue
            if t.value not in KNOWN:
                if bx < 1:
                    return "error"
                continue  # skipped inside BX ... EX; operands stay
            if t.value == "BX":
                bx += 1
                continue
            if t.value == "EX":
                bx -= 1
                continue
            self.op(t.value, ops)
            # Operators without operands leave the stack, except that a parse
            # pass ends (with a fresh stack next) after q, Q, BT, EMC, sh,
            # painting, marked content and Do.
            if t.value not in ("h", "W", "W*", "ET", "d0", "d1"):
                ops = []
        return "ok"

    def finish(self):
        # A text object that never ends replays nothing of itself or after it.
        if self.text_start is not None:
            del self.lines[self.text_start:]
            self.lines += ["BT", "ET"]

    def add(self, s):
        self.lines.append(s)

    def op(self, o, a):
        nums = [fx(t) for t in a if t.kind in ("int", "real")]
        if o == "q":
            self.add("q")
        elif o == "Q":
            pass  # Q calls nothing on the handler
        elif o == "cm":
            self.add("concatMatrix " + " ".join(map(str, nums[-6:])))
        elif o in ("w", "M", "i"):
            self.add({"w": "setLineWidth", "M": "setMiterLimit", "i": "setFlatness"}[o] + " %d" % nums[-1])
        elif o in ("J", "j"):
            self.add({"J": "setLineCap", "j": "setLineJoin"}[o] + " %d" % (a[-1].value & 255))
        elif o == "d":
            arr = [fx(t) for t in a[-2].value]
            self.add("setDash %d %d" % (nums[-1], len(arr)) + "".join(" %d" % v for v in arr))
        elif o == "ri":
            self.add("setRenderingIntent %d" % INTENTS.get(a[-1].value, 1))
        elif o in ("m", "re"):
            if self.state != "path":
                self.path = []
                self.state = "path"
            if o == "m":
                self.path.append((0, nums[-2], nums[-1]))
            else:
                x, y, w, h = nums[-4:]
                x1, y1 = x + w, y + h
                self.path += [(0, x, y), (1, x1, y), (1, x1, y1), (1, x, y1), (3, 0, 0)]
        elif o == "l":
            self.path.append((1, nums[-2], nums[-1]))
        elif o == "c":
            self.path += [(2, nums[-6], nums[-5]), (2, nums[-4], nums[-3]), (2, nums[-2], nums[-1])]
        elif o == "v":
            k, x, y = self.path[-1]
            self.path += [(2, trunc(x), trunc(y)), (2, nums[-4], nums[-3]), (2, nums[-2], nums[-1])]
        elif o == "y":
            self.path += [(2, nums[-4], nums[-3]), (2, nums[-2], nums[-1]), (2, nums[-2], nums[-1])]
        elif o == "h":
            self.path.append((3, 0, 0))
        elif o in ("W", "W*"):
            self.clip = 0 if o == "W" else 1
            self.state = "clip"
        elif o in PAINT:
            stroke, fill, close = PAINT[o]
            if close:
                self.path.append((3, 0, 0))
            pts = "".join(" %d:%d,%d" % (k, trunc(x) >> 9, trunc(y) >> 9) for k, x, y in self.path)
            self.add("paintPath %d %d %d %d%s" % (stroke, fill, self.clip, len(self.path), pts))
            self.path, self.clip, self.state = [], 2, "page"
        elif o == "Do":
            self.add("paintImageXObject " + hexs(a[-1].value))
        elif o == "sh":
            self.add("paintShading " + hexs(a[-1].value))
        elif o in ("CS", "cs"):
            self.add("setColorSpace 3 %d %s" % (o == "CS", hexs(a[-1].value)))
        elif o in ("G", "g", "RG", "rg", "K", "k"):
            fam = {"g": 0, "rg": 1, "k": 2}[o.lower()]
            n = [1, 3, 4][fam]
            stroke = int(o.isupper())
            self.add("setColorSpace %d %d -" % (fam, stroke))
            self.add("setColor %d %d %s -" % (stroke, n, " ".join(map(str, nums[-n:]))))
        elif o in ("SC", "sc", "SCN", "scn"):
            stroke = int(o[0] == "S")
            pattern = "-"
            rest = list(a)
            if o.endswith(("N", "n")) and rest and rest[-1].kind == "name":
                pattern = hexs(rest.pop().value)
            comps = []
            while rest and rest[-1].kind in ("int", "real"):
                comps.insert(0, fx(rest.pop()))
            self.add("setColor %d %d%s %s" % (stroke, len(comps), "".join(" %d" % c for c in comps), pattern))
        elif o == "BT":
            self.text_start = len(self.lines)
            self.add("BT")
        elif o == "ET":
            self.add("ET")
            self.text_start = None
        elif o in ("Tc", "Tw", "TL", "Ts"):
            self.add({"Tc": "setCharSpacing", "Tw": "setWordSpacing", "TL": "setLeading", "Ts": "setTextRise"}[o] +
                     " %d" % nums[-1])
        elif o == "Tz":
            p = nums[-1]
            self.add("setHorizontalScaling %d" % (65536 if p == 100 << 16 else ((p >> 5) * 20971) >> 16))
        elif o == "Tf":
            self.add("setFont %d %s" % (nums[-1], hexs(a[-2].value)))
        elif o == "Tr":
            self.add("setTextRenderMode %d" % a[-1].value)
        elif o in ("Td", "TD"):
            self.add("moveTextLine %d %d %d" % (nums[-2], nums[-1], o == "TD"))
        elif o == "Tm":
            self.add("setTextMatrix " + " ".join(map(str, nums[-6:])))
        elif o == "T*":
            self.add("nextLine")
        elif o == "Tj":
            self.add("showText " + hexs(a[-1].value))
        elif o == "'":
            self.add("nextLine")
            self.add("showText " + hexs(a[-1].value))
        elif o == '"':
            self.add("setWordSpacing %d" % fx(a[-3]))
            self.add("setCharSpacing %d" % fx(a[-2]))
            self.add("nextLine")
            self.add("showText " + hexs(a[-1].value))
        elif o == "TJ":
            els = [hexs(t.value) if t.kind == "str" else str(fx(t)) for t in a[-1].value]
            self.add("showTextArray %d" % len(els) + "".join(" " + e for e in els))
        elif o in ("BMC", "BDC"):
            tag = a[-1].value if o == "BMC" else a[-2].value
            mcid = 0
            if o == "BDC" and a[-1].kind == "dict":
                items = a[-1].value
                for k in range(0, len(items) - 1, 2):
                    if items[k].value == b"MCID" and items[k + 1].kind == "int":
                        mcid = items[k + 1].value
            # Without StructParents on the page an MCID is kept but not flagged.
            self.add("beginMarkedContent 0 %d %d 0 -" % (tag == b"Figure", mcid))
        elif o in ("MP", "DP"):
            tag = a[-1].value if o == "MP" else a[-2].value
            self.add("beginMarkedContent 0 %d 0 0 -" % (tag == b"Figure"))
            self.add("endMarkedContent")
        elif o == "EMC":
            self.add("endMarkedContent")


def model_trace(data):
    m = Model()
    status = m.run(tokenize(data))
    m.finish()
    return m.lines, status


def same(ours, theirs):
    """Lines equal up to 2/65536 in numbers and 1/128 in point coordinates."""
    if len(ours) != len(theirs):
        return False
    for a, b in zip(ours, theirs):
        fa = [x for x in a.split() if not x.startswith("ctm=")]
        fb = [x for x in b.split() if not x.startswith("ctm=")]
        if len(fa) != len(fb) or fa[0] != fb[0]:
            return False
        for x, y in zip(fa, fb):
            if x == y:
                continue
            if ":" in x and ":" in y:
                kx, cx = x.split(":")
                ky, cy = y.split(":")
                if kx != ky or any(abs(int(p) - int(q)) > 1 for p, q in zip(cx.split(","), cy.split(","))):
                    return False
                continue
            try:
                if abs(int(x) - int(y)) > 2:
                    return False
            except ValueError:
                return False
    return True


# ---------------------------------------------------------------- content

NAMES = ["F1", "Im1", "Sh1", "CS0", "P1", "Tag", "A#42c", "Figure", "Span"]


def num(rng, lo=-300, hi=300, real=None):
    if real is None:
        real = rng.random() < 0.5
    if real:
        return "%.3f" % rng.uniform(lo, hi)
    return str(rng.randint(lo, hi))


def text_string(rng):
    choices = ["(Hello)", "(a\\(b\\)c)", "(tab\\tnew\\nline)", "(oct\\053al)", "<48656c6c6f>", "<4 8 6>", "()",
               "(nested (parens) here)", "(back\\\\slash)"]
    return rng.choice(choices)


def gen_page(rng, ops=80):
    out = []
    depth, marked = 0, 0
    for _ in range(ops):
        r = rng.random()
        if r < 0.08 and depth < 6:
            out.append("q")
            depth += 1
        elif r < 0.14 and depth > 0:
            out.append("Q")
            depth -= 1
        elif r < 0.20:
            out.append(" ".join(num(rng, -2, 2) for _ in range(4)) + " " + num(rng) + " " + num(rng) + " cm")
        elif r < 0.40:
            path = []
            for k in range(rng.randint(1, 3)):
                if rng.random() < 0.4:
                    path.append(" ".join(num(rng) for _ in range(4)) + " re")
                else:
                    path.append(num(rng) + " " + num(rng) + " m")
                    for _ in range(rng.randint(1, 4)):
                        kind = rng.choice(["l", "l", "c", "v", "y"])
                        count = {"l": 2, "c": 6, "v": 4, "y": 4}[kind]
                        path.append(" ".join(num(rng) for _ in range(count)) + " " + kind)
                    if rng.random() < 0.5:
                        path.append("h")
            if rng.random() < 0.2:
                path.append(rng.choice(["W", "W*"]))
            path.append(rng.choice(list(PAINT)))
            out.append(" ".join(path))
        elif r < 0.55:
            body = ["BT"]
            for _ in range(rng.randint(1, 6)):
                t = rng.random()
                if t < 0.15:
                    body.append("/F1 " + num(rng, 1, 40) + " Tf")
                elif t < 0.3:
                    body.append(num(rng) + " " + num(rng) + rng.choice([" Td", " TD"]))
                elif t < 0.4:
                    body.append(" ".join(num(rng, -2, 2) for _ in range(4)) + " " + num(rng) + " " + num(rng) + " Tm")
                elif t < 0.55:
                    body.append(text_string(rng) + " Tj")
                elif t < 0.65:
                    body.append("[" + " ".join(rng.choice([text_string(rng), num(rng)]) for _ in range(rng.randint(0, 4))) + "] TJ")
                elif t < 0.72:
                    body.append(text_string(rng) + " '")
                elif t < 0.78:
                    body.append(num(rng, -5, 5) + " " + num(rng, -5, 5) + " " + text_string(rng) + ' "')
                elif t < 0.84:
                    body.append("T*")
                else:
                    body.append(num(rng, -5, 5) + " " + rng.choice(["Tc", "Tw", "TL", "Ts"]))
            body.append(str(rng.choice([10, 50, 100, 150])) + " Tz")
            body.append(str(rng.randint(0, 7)) + " Tr")
            body.append("ET")
            out.append(" ".join(body))
        elif r < 0.70:
            c = rng.random()
            f = lambda n: " ".join(num(rng, 0, 1) for _ in range(n))
            out.append(rng.choice([f(1) + " G", f(1) + " g", f(3) + " RG", f(3) + " rg", f(4) + " K", f(4) + " k",
                                   "/CS0 CS", "/CS0 cs", f(2) + " SC", f(3) + " sc", "/P1 scn", f(3) + " /P1 SCN",
                                   f(1) + " scn"]))
        elif r < 0.80:
            out.append(rng.choice([num(rng, 0, 10) + " w", str(rng.randint(0, 2)) + " J", str(rng.randint(0, 2)) + " j",
                                   num(rng, 1, 20) + " M", "[" + " ".join(num(rng, 1, 9) for _ in range(rng.randint(0, 4))) + "] " + num(rng, 0, 5) + " d",
                                   "/Perceptual ri", "/Saturation ri", "/Foo ri", num(rng, 0, 100) + " i"]))
        elif r < 0.86:
            out.append(rng.choice(["/Im1 Do", "/Sh1 sh", "% a comment q Q\n", "BX /x 1 2 foo bar#1 EX"]))
        else:
            m = rng.random()
            if m < 0.4:
                out.append(rng.choice(["/Tag BMC", "/Figure <</MCID 3>> BDC", "/Span << /A [1 2] >> BDC"]))
                marked += 1
            elif m < 0.7 and marked > 0:
                out.append("EMC")
                marked -= 1
            else:
                out.append(rng.choice(["/Tag MP", "/Figure /Props DP", "/T << /X 1 >> DP"]))
    out += ["Q"] * depth + ["EMC"] * marked
    return out


def split(rng, ops):
    if len(ops) < 3 or rng.random() < 0.5:
        return ["\n".join(ops)]
    a = rng.randint(1, len(ops) - 1)
    b = rng.randint(a, len(ops))
    parts = [ops[:a], ops[a:b], ops[b:]]
    return ["\n".join(p) for p in parts if p] or [""]


RESOURCES = "<< /XObject << /Im1 IMG >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"


def trace(path, page, want_error=False):
    rc, out, err = run([CONTENTTRACE, path, str(page)])
    return rc, out.splitlines(), err.strip()


def check_generated():
    rng = random.Random(2411)
    pages = [split(rng, gen_page(rng, rng.randint(20, 150))) for _ in range(PAGES)]
    # A page of over 40,000 path points: the later paths stay out of line.
    big = ["%d %d 3 3 re %s" % (i % 200, i % 300, "f" if i % 3 else "W n") for i in range(9000)]
    pages.append(["\n".join(big)])
    src, qdf = os.path.join(WORK, "gen.pdf"), os.path.join(WORK, "gen-qdf.pdf")
    write_pdf(src, pages, RESOURCES)
    rc, _, err = run(["qpdf", "--qdf", "--object-streams=disable", src, qdf])
    if rc not in (0, 3):
        fail("qpdf --qdf failed: " + err)
        return
    contents = qdf_contents(qdf)
    for page in range(1, len(pages) + 1):
        expected, status = model_trace(contents[page])
        rc, got, err = trace(qdf, page)
        if status != "ok" or rc != 0 or err:
            fail("page %d: status %s rc %d err %r" % (page, status, rc, err))
        elif not same(got, expected):
            diff = next((i for i, (a, b) in enumerate(zip(got, expected)) if not same([a], [b])), min(len(got), len(expected)))
            fail("page %d: trace differs at line %d: ours %r, expected %r (%d vs %d lines)" % (
                page, diff, got[diff] if diff < len(got) else None, expected[diff] if diff < len(expected) else None,
                len(got), len(expected)))


def check_split_and_errors():
    rng = random.Random(77)
    ops = gen_page(rng, 200)
    parts = split(random.Random(5), ops)
    while len(parts) < 2:
        parts = split(rng, ops)
    joined = ["\n".join(ops)]
    bad = ops[:60] + ["1 2 foo"] + ops[60:]
    src = os.path.join(WORK, "split.pdf")
    write_pdf(src, [parts, joined, ["\n".join(bad)]], RESOURCES)
    coalesced = os.path.join(WORK, "split-coalesced.pdf")
    rc, _, err = run(["qpdf", "--coalesce-contents", src, coalesced])
    if rc not in (0, 3):
        fail("qpdf --coalesce-contents failed: " + err)
        return
    a = trace(src, 1)
    b = trace(coalesced, 1)
    c = trace(src, 2)
    if not (a[0] == 0 and a == b == c):
        fail("split, coalesced and joined traces differ: %d/%d/%d lines" % (len(a[1]), len(b[1]), len(c[1])))
    rc, got, err = trace(src, 3)
    m = Model()
    m.run(tokenize(("\n".join(ops[:60])).encode("latin-1")))
    m.finish()
    if rc == 0 or err != "lumora_runtime 2" or not same(got, m.lines):
        fail("error part-way: rc %d err %r, %d lines, expected %d" % (rc, err, len(got), len(m.lines)))


def check_mutool():
    rc, _, _ = run(["mutool", "-v"])
    if rc < 0 or not os.path.exists("/usr/bin/mutool"):
        fail("mutool is not installed")
        return
    rng = random.Random(99)
    pages = []
    for _ in range(30):
        ops, depth = [], 0
        for _ in range(40):
            r = rng.random()
            if r < 0.1 and depth < 2:
                # Each level composes one matrix, so the CTM stays within
                # the precision that 16.16 products keep.
                scale = lambda: rng.choice(["0.5", "1", "1.5", "2", "0.75"])
                ops.append("q %s 0 0 %s %d %d cm" % (scale(), scale(), rng.randint(-20, 20), rng.randint(-20, 20)))
                depth += 1
            elif r < 0.2 and depth > 0:
                ops.append("Q")
                depth -= 1
            else:
                path = []
                if rng.random() < 0.4:
                    path.append(" ".join(num(rng, 10, 300) for _ in range(2)) + " " + " ".join(num(rng, 5, 50) for _ in range(2)) + " re")
                else:
                    path.append(num(rng, 10, 300) + " " + num(rng, 10, 300) + " m")
                    for _ in range(rng.randint(2, 4)):
                        kind = rng.choice(["l", "c"])
                        path.append(" ".join(num(rng, 10, 300) for _ in range({"l": 2, "c": 6}[kind])) + " " + kind)
                    path.append("h")
                if rng.random() < 0.2:
                    path.append(rng.choice(["W", "W*"]) + " n")
                else:
                    path.append(rng.choice(["f", "f*", "S", "B", "B*"]))
                ops.append(" ".join(path))
        ops += ["Q"] * depth
        pages.append(["\n".join(ops)])
    src = os.path.join(WORK, "paths.pdf")
    write_pdf(src, pages, RESOURCES)
    for page in range(1, len(pages) + 1):
        rc, out, err = run(["mutool", "trace", src, str(page)])
        theirs = []
        for m in re.finditer(r'<(fill_path|stroke_path|clip_path)([^>]*)>(.*?)</\1>', out, re.S):
            attrs = dict(re.findall(r'(\w+)="([^"]*)"', m.group(2)))
            rule = attrs.get("winding", "")
            pts = []
            for el in re.finditer(r'<(moveto|lineto|curveto|closepath)([^>]*)/>', m.group(3)):
                a = dict(re.findall(r'(\w+)="([^"]*)"', el.group(2)))
                if el.group(1) == "closepath":
                    pts.append((3, 0.0, 0.0))
                elif el.group(1) == "curveto":
                    pts += [(2, float(a["x1"]), float(a["y1"])), (2, float(a["x2"]), float(a["y2"])), (2, float(a["x3"]), float(a["y3"]))]
                else:
                    pts.append((0 if el.group(1) == "moveto" else 1, float(a["x"]), float(a["y"])))
            t = [float(v) for v in attrs["transform"].split()]
            # Less the page flip [1 0 0 -1 0 792].
            ctm = [t[0], -t[1], t[2], -t[3], t[4], 792 - t[5]]
            theirs.append((m.group(1), rule, pts, ctm))
        rc, got, err = trace(src, page)
        ours = []
        for line in got:
            if not line.startswith("paintPath"):
                continue
            f = line.split()
            stroke, fill, clip = int(f[1]), int(f[2]), int(f[3])
            ctm = [int(v) / 65536.0 for v in f[4][4:].split(",")]
            pts = [(int(p.split(":")[0]),) + tuple(int(c) / 128.0 for c in p.split(":")[1].split(",")) for p in f[6:]]
            rules = {0: "nonzero", 1: "eofill"}
            if fill != 2:
                ours.append(("fill_path", rules[fill], pts, ctm))
            if stroke:
                ours.append(("stroke_path", "", pts, ctm))
            if clip != 2:
                ours.append(("clip_path", rules[clip], pts, ctm))
        if len(ours) != len(theirs):
            fail("mutool page %d: %d paths, mutool %d" % (page, len(ours), len(theirs)))
            continue
        for k, (a, b) in enumerate(zip(ours, theirs)):
            ok = a[0] == b[0] and a[1] == b[1] and len(a[2]) == len(b[2])
            ok = ok and all(p[0] == q[0] and abs(p[1] - q[1]) <= 1 / 64.0 and abs(p[2] - q[2]) <= 1 / 64.0
                            for p, q in zip(a[2], b[2]))
            ok = ok and all(abs(x - y) <= 0.001 for x, y in zip(a[3], b[3]))
            if not ok:
                fail("mutool page %d path %d: ours %r, mutool %r" % (page, k, a[:2] + (a[2][:3], a[3]), b[:2] + (b[2][:3], b[3])))
                break


check_generated()
check_split_and_errors()
if os.environ.get("TRACE_ORACLE_MUTOOL", "1") == "1":
    check_mutool()
for f in failures[:20]:
    print(f)
print("ok" if not failures else "%d failures" % len(failures))
sys.exit(1 if failures else 0)
