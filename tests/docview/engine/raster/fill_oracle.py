# Fills generated paths with rasterpath and with pycairo's A8 image surface
# and compares them: pixels away from edges equal, edge pixels within a
# tolerance, total coverage close to the area computed here. Prints one line
# per case and exits 1 when any case fails.
import math
import subprocess
import sys

import cairo
import numpy as np

RASTERPATH = sys.argv[1]
WORK = sys.argv[2]


def star(cx, cy, r, n=5, k=2):
    pts = [(cx + r * math.sin(2 * math.pi * i * k / n), cy - r * math.cos(2 * math.pi * i * k / n))
           for i in range(n)]
    return [('poly', pts)]


def circle(cx, cy, r):
    k = 0.5522847498 * r
    return [('curves', (cx + r, cy), [
        ((cx + r, cy + k), (cx + k, cy + r), (cx, cy + r)),
        ((cx - k, cy + r), (cx - r, cy + k), (cx - r, cy)),
        ((cx - r, cy - k), (cx - k, cy - r), (cx, cy - r)),
        ((cx + k, cy - r), (cx + r, cy - k), (cx + r, cy))])]


def rect(x, y, w, h):
    return [('poly', [(x, y), (x + w, y), (x + w, y + h), (x, y + h)])]


def spirograph(cx, cy, n=1000):
    big, small, d = 5.0, 3.0, 5.0
    pts = []
    for i in range(n):
        t = 2 * math.pi * 3 * i / n
        x = (big - small) * math.cos(t) + d * math.cos((big - small) / small * t)
        y = (big - small) * math.sin(t) - d * math.sin((big - small) / small * t)
        pts.append((cx + 6 * x, cy + 6 * y))
    return [('poly', pts)]


def fmt(v):
    return ('%.4f' % v).rstrip('0').rstrip('.')


def path_text(subpaths):
    out = []
    for sp in subpaths:
        if sp[0] == 'poly':
            pts = sp[1]
            out.append('%s %s m' % (fmt(pts[0][0]), fmt(pts[0][1])))
            out += ['%s %s l' % (fmt(x), fmt(y)) for x, y in pts[1:]]
        else:
            out.append('%s %s m' % (fmt(sp[1][0]), fmt(sp[1][1])))
            for c in sp[2]:
                out.append(' '.join(fmt(v) for p in c for v in p) + ' c')
        out.append('h')
    return '\n'.join(out) + '\n'


def quantize(v):
    # rasterpath keeps 1/128 of a unit (towards minus infinity); give cairo
    # and the area the same coordinates.
    return math.floor(float(fmt(v)) * 128) / 128


def flatten(subpaths):
    polys = []
    for sp in subpaths:
        if sp[0] == 'poly':
            polys.append([(quantize(x), quantize(y)) for x, y in sp[1]])
            continue
        p0 = tuple(quantize(v) for v in sp[1])
        poly = [p0]
        for c in sp[2]:
            c = [tuple(quantize(v) for v in p) for p in c]
            for i in range(1, 65):
                t = i / 64.0
                u = 1 - t
                poly.append(tuple(u ** 3 * p0[j] + 3 * u * u * t * c[0][j] + 3 * u * t * t * c[1][j]
                                  + t ** 3 * c[2][j] for j in range(2)))
            p0 = c[2]
        polys.append(poly)
    return polys


def area(polys, w, h, even_odd, sub=64):
    edges = []
    for poly in polys:
        for i in range(len(poly)):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
            if y0 != y1:
                edges.append((x0, y0, x1, y1, 1 if y1 > y0 else -1))
    e = np.array(edges)
    total = 0.0
    for row in range(h):
        ys = row + (np.arange(sub) + 0.5) / sub
        for y in ys:
            lo, hi = np.minimum(e[:, 1], e[:, 3]), np.maximum(e[:, 1], e[:, 3])
            sel = (lo <= y) & (y < hi)
            s = e[sel]
            xs = s[:, 0] + (y - s[:, 1]) * (s[:, 2] - s[:, 0]) / (s[:, 3] - s[:, 1])
            order = np.argsort(xs)
            xs, wind = xs[order], s[order, 4]
            acc = np.cumsum(np.ones_like(wind) if even_odd else wind)
            inside = (acc % 2 == 1) if even_odd else (acc != 0)
            left = np.clip(xs[:-1], 0, w)
            right = np.clip(xs[1:], 0, w)
            total += np.sum((right - left)[inside[:-1]]) / sub
    return total


def cairo_fill(w, h, even_odd, subpaths, scale=1):
    # At scale s the fill is made s times larger and averaged back over s x s
    # blocks: cairo's own coverage steps (15 sub-rows per pixel) then fall
    # far below the tolerances.
    surf = cairo.ImageSurface(cairo.FORMAT_A8, w * scale, h * scale)
    ctx = cairo.Context(surf)
    ctx.scale(scale, scale)
    for sp in subpaths:
        if sp[0] == 'poly':
            pts = [(quantize(x), quantize(y)) for x, y in sp[1]]
            ctx.move_to(*pts[0])
            for p in pts[1:]:
                ctx.line_to(*p)
        else:
            ctx.move_to(*(quantize(v) for v in sp[1]))
            for c in sp[2]:
                ctx.curve_to(*(quantize(v) for p in c for v in p))
        ctx.close_path()
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if even_odd else cairo.FILL_RULE_WINDING)
    ctx.fill()
    surf.flush()
    stride = surf.get_stride()
    a = np.frombuffer(surf.get_data(), np.uint8).reshape(h * scale, stride)[:, :w * scale]
    a = a.astype(float).reshape(h, scale, w, scale).mean(axis=(1, 3))
    return np.rint(a).astype(int)


def read_pgm(path):
    data = open(path, 'rb').read()
    magic, size, maxval, rest = data.split(b'\n', 3)
    w, h = map(int, size.split())
    return np.frombuffer(rest, np.uint8).reshape(h, w)


def run_rasterpath(name, text, w, h, even_odd, exact, clip=None):
    path = '%s/%s.txt' % (WORK, name)
    out = '%s/%s-%d%d%s.pgm' % (WORK, name, even_odd, exact, 'c' if clip else '')
    open(path, 'w').write(text)
    args = [RASTERPATH] + (['--even-odd'] if even_odd else []) + (['--exact'] if exact else [])
    if clip:
        args += ['--clip', ','.join(str(v) for v in clip)]
    subprocess.run(args + [str(w), str(h), path, out], check=True)
    return read_pgm(out)


CASES = [
    ('star', star(50, 52, 45), 100, 100, (0, 1)),
    ('circle', circle(60.3, 50.7, 40.2), 120, 100, (0,)),
    ('rects', rect(10.5, 20.5, 60, 30) + rect(30.5, 5.5, 20, 70), 90, 80, (0, 1)),
    ('sliver', [('poly', [(10.2, 5), (10.5, 5), (70.9, 90), (70.55, 90)])], 80, 100, (0,)),
    ('spiro', spirograph(60, 60), 120, 120, (0, 1)),
    ('far', [('poly', [(-32767, 10), (32767, 40.25), (32000, 90.5), (-32760.5, 60)])], 100, 100, (0, 1)),
]

failed = False
for name, subpaths, w, h, rules in CASES:
    text = path_text(subpaths)
    polys = flatten(subpaths)
    for even_odd in rules:
        plain = cairo_fill(w, h, even_odd, subpaths)
        ref = cairo_fill(w, h, even_odd, subpaths, 8)
        expected_area = area(polys, w, h, even_odd)
        partial = (ref > 0) & (ref < 255)
        edge = partial.copy()
        edge[1:, :] |= partial[:-1, :]
        edge[:-1, :] |= partial[1:, :]
        edge[:, 1:] |= partial[:, :-1]
        edge[:, :-1] |= partial[:, 1:]
        for exact, tol, area_tol in ((1, 12, 0.005), (0, 48, 0.02)):
            got = run_rasterpath(name, text, w, h, even_odd, exact).astype(int)
            diff = np.abs(got - ref)
            inner = int(diff[~edge].max()) if (~edge).any() else 0
            worst = int(diff[edge].max()) if edge.any() else 0
            plain_worst = int(np.abs(got - plain).max())
            total = got.sum() / 255.0
            # Partial pixels are stored truncated to 1/255: allow that bias
            # on top of the area tolerance (it matters only for slivers).
            bias = np.count_nonzero((got > 0) & (got < 255)) / 255.0
            rel = abs(total - expected_area) / expected_area
            ok = inner == 0 and worst <= tol and abs(total - expected_area) <= area_tol * expected_area + bias
            print('%s rule=%d exact=%d inner=%d edge=%d/%d (1x cairo %d) area=%.2f/%.2f (%.3f%%) %s' % (
                name, even_odd, exact, inner, worst, tol, plain_worst, total, expected_area, 100 * rel,
                'OK' if ok else 'FAIL'))
            failed |= not ok
            # A clip rectangle: nothing outside it, the same pixels inside.
            clip = (w // 4 + 1, h // 3, w - w // 5, h - 7)
            clipped = run_rasterpath(name, text, w, h, even_odd, exact, clip).astype(int)
            mask = np.zeros((h, w), bool)
            mask[clip[1]:clip[3], clip[0]:clip[2]] = True
            outside = int(clipped[~mask].max())
            inside = int(np.abs(clipped - got)[mask].max())
            ok = outside == 0 and inside == 0
            print('%s rule=%d exact=%d clip outside=%d inside-diff=%d %s' % (
                name, even_odd, exact, outside, inside, 'OK' if ok else 'FAIL'))
            failed |= not ok
sys.exit(1 if failed else 0)
