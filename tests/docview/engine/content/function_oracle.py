"""Random sampled, exponential and stitching functions written into a PDF,
evaluated by `pdfdump function` and by the definitions of the PDF format in
floating point: 16.16 outputs within 16/65536, byte outputs within 1/255.

usage: function_oracle.py PDFDUMP SCRATCH_DIR
"""
import random
import subprocess
import sys

import numpy as np

from pdf_objects import write_pdf

rng = random.Random(26)


def num(v):
    return ("%.4f" % v).rstrip("0").rstrip(".") if v != int(v) else str(int(v))


def arr(vals):
    return "[" + " ".join(num(v) for v in vals) + "]"


def interp(x, a0, a1, b0, b1):
    return b0 if a1 == a0 else b0 + (x - a0) * (b1 - b0) / (a1 - a0)


def clip(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def q(v):
    """A number as the engine reads it from the text num() writes."""
    return round(float(num(v)) * 65536) / 65536


class Sampled:
    def __init__(self, m):
        self.m = m
        self.n = rng.randint(1, 3)
        self.bps = rng.choice([1, 2, 4, 8, 12, 16, 24, 32])
        self.size = [rng.randint(2, 5 if m < 4 else 3) for _ in range(m)]
        self.domain = []
        for _ in range(m):
            lo = rng.choice([0, 0, -1, 0.25])
            self.domain += [lo, lo + rng.choice([1, 2, 0.5])]
        self.range = []
        for _ in range(self.n):
            self.range += rng.choice([[0, 1], [0, 1], [0.25, 0.75], [-1, 1], [0, 2]])
        self.decode = list(self.range) if rng.random() < 0.5 else [
            v for _ in range(self.n) for v in rng.choice([[0, 1], [1, 0], [-0.5, 1.5]])]
        self.encode = [v for s in self.size for v in ([0, s - 1] if rng.random() < 0.6
                                                      else [rng.uniform(0, s - 1), rng.uniform(0, s - 1)])]
        self.encode = [q(v) for v in self.encode]
        count = self.n * int(np.prod(self.size))
        top = (1 << self.bps) - 1
        self.samples = [rng.randint(0, top) for _ in range(count)]
        bits = "".join(format(s, "0%db" % self.bps) for s in self.samples)
        bits += "0" * (-len(bits) % 8)
        self.data = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))

    def body(self):
        d = "/FunctionType 0 /Domain %s /Range %s /Decode %s /Encode %s /Size %s /BitsPerSample %d" % (
            arr(self.domain), arr(self.range), arr(self.decode), arr(self.encode),
            arr(self.size), self.bps)
        return b"<< " + d.encode() + b" /Length %d >>\nstream\n" % len(self.data) + self.data + b"\nendstream"

    def eval(self, x, unit=False):
        m, n = self.m, self.n
        e = []
        for i in range(m):
            xi = clip(x[i], self.domain[2 * i], self.domain[2 * i + 1])
            ei = interp(xi, self.domain[2 * i], self.domain[2 * i + 1], self.encode[2 * i], self.encode[2 * i + 1])
            e.append(clip(ei, 0, self.size[i] - 1))
        top = (1 << self.bps) - 1
        grid = np.array(self.samples, dtype=float).reshape(list(reversed(self.size)) + [n]) / top
        out = np.zeros(n)
        for corner in range(1 << m):
            w = 1.0
            idx = []
            for i in range(m):
                lo = int(np.floor(e[i]))
                f = e[i] - lo
                hi = min(lo + 1, self.size[i] - 1)
                if (corner >> i) & 1:
                    w *= f
                    idx.append(hi)
                else:
                    w *= 1 - f
                    idx.append(lo)
            if w:
                out += w * grid[tuple(reversed(idx))]
        res = []
        for k in range(n):
            lo, hi = self.range[2 * k], self.range[2 * k + 1]
            if unit:
                dl, dh = (lo, hi) if 0 <= lo <= 1 and 0 <= hi <= 1 else (0, 1)
            else:
                dl, dh = self.decode[2 * k], self.decode[2 * k + 1]
            res.append(clip(dl + out[k] * (dh - dl), lo, hi))
        return res


class Exponential:
    def __init__(self, n=None):
        self.m = 1
        self.n = n or rng.randint(1, 3)
        self.domain = [0, 1]
        self.c0 = [q(rng.uniform(-1, 1)) for _ in range(self.n)]
        self.c1 = [q(rng.uniform(-1, 1)) for _ in range(self.n)]
        self.N = rng.choice([0.5, 1, 2, 2.2, 3, 0.25])
        self.range = [v for _ in range(self.n) for v in [-1, 1]] if rng.random() < 0.5 else None

    def body(self):
        d = "<< /FunctionType 2 /Domain [0 1] /C0 %s /C1 %s /N %s" % (arr(self.c0), arr(self.c1), num(self.N))
        if self.range:
            d += " /Range " + arr(self.range)
        return (d + " >>").encode()

    def eval(self, x, unit=False):
        t = clip(x[0], 0, 1)
        out = [self.c0[k] + t ** self.N * (self.c1[k] - self.c0[k]) for k in range(self.n)]
        if self.range:
            out = [clip(v, self.range[2 * k], self.range[2 * k + 1]) for k, v in enumerate(out)]
        return out


class Stitching:
    def __init__(self):
        self.m = 1
        k = rng.randint(1, 3)
        n = rng.randint(1, 2)
        self.n = n
        self.subs = [Exponential(n) for _ in range(k)]
        self.domain = [0, 1]
        self.bounds = sorted(q(rng.uniform(0.05, 0.95)) for _ in range(k - 1))
        self.encode = [v for _ in range(k) for v in rng.choice([[0, 1], [1, 0], [0.25, 0.75]])]

    def body(self):
        subs = " ".join(s.body().decode() for s in self.subs)
        return ("<< /FunctionType 3 /Domain [0 1] /Functions [%s] /Bounds %s /Encode %s >>" % (
            subs, arr(self.bounds), arr(self.encode))).encode()

    def eval(self, x, unit=False):
        t = clip(x[0], 0, 1)
        k = len(self.subs)
        i = 0
        while i + 1 < k and t >= self.bounds[i]:
            i += 1
        lo = 0 if i == 0 else self.bounds[i - 1]
        hi = 1 if i + 1 == k else self.bounds[i]
        return self.subs[i].eval([interp(t, lo, hi, self.encode[2 * i], self.encode[2 * i + 1])], unit)


def build(path, funcs):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [] /Count 0 >>"]
    write_pdf(path, objs + [f.body() for f in funcs])


def main():
    pdfdump, scratch = sys.argv[1], sys.argv[2]
    funcs = [Sampled(m) for m in (1, 2, 3, 4) for _ in range(12)]
    funcs += [Exponential() for _ in range(15)] + [Stitching() for _ in range(15)]
    path = scratch + "/functions.pdf"
    build(path, funcs)
    failures = 0
    checked = 0
    for number, f in enumerate(funcs, start=3):
        for _ in range(3):
            x = [round(rng.uniform(-0.2, 1.2), 3) for _ in range(f.m)]
            r = subprocess.run([pdfdump, "function", path, str(number)] + [str(v) for v in x],
                               capture_output=True, text=True)
            if r.returncode != 0:
                print("FAIL", number, x, r.stderr)
                failures += 1
                continue
            lines = dict((l.split()[0], l.split()[1:]) for l in r.stdout.splitlines())
            fixed = [int(v) / 65536 for v in lines["fixed"]]
            got_bytes = [int(v) for v in lines["bytes"]]
            want = f.eval([round(v * 65536) / 65536 for v in x])
            xb = [min(255, max(0, round(v * 255))) / 255 for v in x]
            want_bytes = [min(255, max(0, round(v * 255))) for v in f.eval(xb, True)]
            checked += 1
            bad = len(fixed) != len(want) or any(abs(a - b) > 16 / 65536 for a, b in zip(fixed, want))
            bad = bad or any(abs(a - b) > 1 for a, b in zip(got_bytes, want_bytes))
            if bad:
                failures += 1
                print("FAIL", type(f).__name__, number, x, "fixed", fixed, "want", want,
                      "bytes", got_bytes, "want", want_bytes)
    print("checked=%d failures=%d" % (checked, failures))
    sys.exit(1 if failures else 0)


main()
