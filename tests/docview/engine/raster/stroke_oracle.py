# rasterpath --stroke against pycairo's stroke of the same path and line
# parameters. Cairo strokes at 4 times the size and is averaged back over
# 4 x 4 blocks (its 1x A8 coverage steps too coarsely to serve as a
# reference). Thick strokes: intersection over union at threshold 128 at
# least 0.95 and total coverage within 2 %. Hairlines: every pixel that
# cairo's one-pixel line covers by half or more is painted, and nothing
# farther than 1.5 pixels from the path.
# Usage: stroke_oracle.py RASTERPATH WORKDIR
import math
import os
import subprocess
import sys

import cairo
import numpy as np

tool, work = sys.argv[1], sys.argv[2]
W, H = 160, 120
UP = 4

# Paths in user space: (name, operators, list of subpaths for cairo, where a
# subpath is (closed, [('m', x, y) | ('l', x, y) | ('c', x1, y1, x2, y2, x3, y3)])).
PATHS = {
    'zigzag': [(False, [('m', 20, 90), ('l', 50, 30), ('l', 80, 90), ('l', 110, 30), ('l', 140, 85)])],
    'right-angle': [(False, [('m', 30, 90), ('l', 80, 90), ('l', 80, 30)])],
    'sharp': [(False, [('m', 20, 30), ('l', 140, 60), ('l', 20, 90)])],
    'curve': [(False, [('m', 20, 100), ('c', 40, 0, 120, 0, 140, 100)])],
    's-curve': [(False, [('m', 20, 60), ('c', 60, -20, 100, 140, 140, 60)])],
    'closed-curve': [(True, [('m', 40, 60), ('c', 40, 20, 120, 20, 120, 60),
                             ('c', 120, 100, 40, 100, 40, 60)])],
    'square': [(True, [('m', 40, 30), ('l', 120, 30), ('l', 120, 90), ('l', 40, 90)])],
    'closed-line': [(True, [('m', 30, 60), ('l', 130, 70)])],
    # Curves that bend tighter than the half width: the inner offset has
    # cusps.
    'tight-bend': [(False, [('m', 80, 15), ('c', 20, 15, 140, 105, 80, 105)])],
    'tight-hook': [(False, [('m', 70, 70), ('c', 70, 60, 90, 60, 90, 70)])],
    'two-subpaths': [(False, [('m', 20, 30), ('l', 140, 30)]),
                     (True, [('m', 50, 60), ('l', 110, 60), ('l', 80, 100)])],
}


def ops_text(subpaths):
    out = []
    for closed, ops in subpaths:
        for op in ops:
            out.append(' '.join('%g' % v for v in op[1:]) + ' ' + op[0])
        if closed:
            out.append('h')
    return '\n'.join(out) + '\n'


def cairo_stroke(subpaths, width, cap, join, miter, dash, phase, matrix, up):
    surf = cairo.ImageSurface(cairo.FORMAT_A8, W * up, H * up)
    ctx = cairo.Context(surf)
    ctx.scale(up, up)
    a, b, c, d, e, f = matrix
    ctx.transform(cairo.Matrix(a, b, c, d, e, f))
    for closed, ops in subpaths:
        for op in ops:
            if op[0] == 'm':
                ctx.move_to(*op[1:])
            elif op[0] == 'l':
                ctx.line_to(*op[1:])
            else:
                ctx.curve_to(*op[1:])
        if closed:
            ctx.close_path()
    ctx.set_line_width(width)
    ctx.set_line_cap([cairo.LINE_CAP_BUTT, cairo.LINE_CAP_ROUND, cairo.LINE_CAP_SQUARE][cap])
    ctx.set_line_join([cairo.LINE_JOIN_MITER, cairo.LINE_JOIN_ROUND, cairo.LINE_JOIN_BEVEL][join])
    ctx.set_miter_limit(miter)
    if dash and sum(dash) > 0:
        ctx.set_dash(dash, phase)
    ctx.stroke()
    surf.flush()
    stride = surf.get_stride()
    arr = np.frombuffer(surf.get_data(), np.uint8).reshape(H * up, stride)[:, :W * up]
    arr = arr.astype(np.float64)
    if up > 1:
        arr = arr.reshape(H, up, W, up).mean(axis=(1, 3))
    return arr


def ours(name, subpaths, width, cap, join, miter, dash, phase, matrix, exact):
    path = os.path.join(work, name + '.txt')
    out = os.path.join(work, name + '.pgm')
    with open(path, 'w') as fh:
        fh.write(ops_text(subpaths))
    cmd = [tool] + (['--exact'] if exact else []) + [
        '--matrix', ','.join('%g' % v for v in matrix), '--stroke', '%g' % width,
        '--cap', str(cap), '--join', str(join), '--miter', '%g' % miter]
    if dash is not None:
        cmd += ['--dash', ' '.join('%g' % v for v in dash), '%g' % phase]
    cmd += [str(W), str(H), path, out]
    subprocess.run(cmd, check=True)
    data = open(out, 'rb').read()
    header = b'P5\n%d %d\n255\n' % (W, H)
    assert data.startswith(header), data[:20]
    return np.frombuffer(data[len(header):], np.uint8).reshape(H, W).astype(np.float64)


def rot(deg, sx=1.0, sy=1.0, cx=80, cy=60):
    r = math.radians(deg)
    a, b = math.cos(r) * sx, math.sin(r) * sx
    c, d = -math.sin(r) * sy, math.cos(r) * sy
    # Keep the path's centre (80, 60) in place.
    return (a, b, c, d, cx - (a * 80 + c * 60), cy - (b * 80 + d * 60))


IDENT = (1, 0, 0, 1, 0, 0)
# (path, width, cap, join, miter, dash, phase, matrix, exact)
CASES = [
    ('zigzag', 8, 0, 0, 10, None, 0, IDENT, True),
    ('zigzag', 8, 1, 1, 10, None, 0, IDENT, True),
    ('zigzag', 8, 2, 2, 10, None, 0, IDENT, True),
    ('zigzag', 12, 0, 0, 1, None, 0, IDENT, True),
    ('zigzag', 12, 0, 0, 4, None, 0, IDENT, True),
    ('sharp', 10, 0, 0, 10, None, 0, IDENT, True),
    ('sharp', 10, 0, 0, 4, None, 0, IDENT, True),
    ('sharp', 10, 0, 1, 10, None, 0, IDENT, True),
    ('right-angle', 20, 2, 0, 10, None, 0, IDENT, True),
    ('right-angle', 40, 1, 1, 10, None, 0, IDENT, True),
    ('right-angle', 40, 0, 2, 10, None, 0, IDENT, False),
    ('curve', 4, 0, 0, 10, None, 0, IDENT, True),
    ('curve', 16, 1, 1, 10, None, 0, IDENT, True),
    ('s-curve', 24, 2, 0, 4, None, 0, IDENT, True),
    ('closed-curve', 10, 0, 0, 10, None, 0, IDENT, True),
    ('closed-curve', 6, 1, 1, 10, [3], 0, IDENT, True),
    ('square', 10, 0, 0, 10, None, 0, IDENT, True),
    ('square', 10, 0, 1, 10, None, 0, IDENT, False),
    ('square', 6, 0, 0, 10, [5, 2, 1, 2], 3, IDENT, True),
    ('zigzag', 5, 0, 0, 10, [3], 0, IDENT, True),
    ('zigzag', 5, 2, 0, 10, [3], 1.5, IDENT, True),
    ('zigzag', 5, 1, 1, 10, [5, 2, 1, 2], 7, IDENT, True),
    ('curve', 6, 0, 0, 10, [5, 2, 1, 2], 0, IDENT, True),
    ('curve', 6, 1, 0, 10, [3], 2, IDENT, True),
    ('two-subpaths', 6, 1, 0, 10, [5, 2, 1, 2], 1, IDENT, True),
    ('zigzag', 8, 0, 0, 10, [0, 0], 0, IDENT, True),
    ('closed-line', 10, 0, 1, 10, None, 0, IDENT, True),
    ('closed-line', 10, 1, 0, 10, None, 0, IDENT, True),
    ('zigzag', 6, 1, 1, 10, None, 0, rot(30), True),
    ('closed-curve', 4, 0, 0, 10, None, 0, rot(-20, 2.0, 2.0), True),
    ('zigzag', 5, 0, 0, 10, None, 0, rot(0, 1.0, 0.5), True),
    ('curve', 8, 2, 1, 10, None, 0, rot(25, 0.6, 1.4), True),
    ('sharp', 6, 0, 0, 10, None, 0, rot(40, 1.2, 0.7), True),
    ('square', 5, 0, 0, 10, [3], 0, rot(15, 1.3, 0.8), True),
    ('tight-bend', 40, 0, 0, 10, None, 0, IDENT, True),
    ('tight-bend', 30, 1, 1, 10, None, 0, rot(10, 0.9, 1.1), False),
    ('tight-hook', 36, 0, 0, 10, None, 0, IDENT, True),
    ('tight-hook', 36, 1, 1, 10, None, 0, IDENT, True),
]

failed = False
for i, (pname, width, cap, join, miter, dash, phase, matrix, exact) in enumerate(CASES):
    sub = PATHS[pname]
    ref = cairo_stroke(sub, width, cap, join, miter, dash or [], phase, matrix, UP)
    got = ours('case%d' % i, sub, width, cap, join, miter, dash, phase, matrix, exact)
    a = got >= 128
    b = ref >= 128
    union = (a | b).sum()
    iou = (a & b).sum() / union if union else 1.0
    total = abs(got.sum() - ref.sum()) / max(1.0, ref.sum())
    ok = iou >= 0.95 and total <= 0.02
    failed |= not ok
    print('%-13s w %-3g cap %d join %d miter %-3g dash %-12s phase %-3g %-6s iou %.4f total %.4f %s'
          % (pname, width, cap, join, miter, dash, phase,
             'exact' if exact else '4x4', iou, total, 'ok' if ok else 'FAIL'))


# Hairlines: a line width below 0.3 device pixel is drawn one pixel wide.
def centre_distance(subpaths, matrix):
    # Distance of every pixel centre from the path (dense samples).
    pts = []
    a, b, c, d, e, f = matrix
    for closed, ops in subpaths:
        cur = start = None
        for op in ops:
            if op[0] == 'm':
                cur = start = op[1:]
                continue
            if op[0] == 'l':
                seg = [cur, op[1:]]
                samples = [(seg[0][0] + (seg[1][0] - seg[0][0]) * t, seg[0][1] + (seg[1][1] - seg[0][1]) * t)
                           for t in np.linspace(0, 1, 400)]
                cur = op[1:]
            else:
                p0, p1, p2, p3 = cur, op[1:3], op[3:5], op[5:7]
                samples = []
                for t in np.linspace(0, 1, 800):
                    u = 1 - t
                    samples.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
                cur = op[5:7]
            pts.extend(samples)
        if closed:
            pts.extend([(cur[0] + (start[0] - cur[0]) * t, cur[1] + (start[1] - cur[1]) * t)
                        for t in np.linspace(0, 1, 400)])
    P = np.array(pts)
    X = a * P[:, 0] + c * P[:, 1] + e
    Y = b * P[:, 0] + d * P[:, 1] + f
    yy, xx = np.mgrid[0:H, 0:W]
    cxs = xx.ravel() + 0.5
    cys = yy.ravel() + 0.5
    best = np.full(cxs.shape, np.inf)
    for k in range(0, len(X), 200):
        dx = cxs[:, None] - X[None, k:k + 200]
        dy = cys[:, None] - Y[None, k:k + 200]
        best = np.minimum(best, np.sqrt(dx * dx + dy * dy).min(axis=1))
    return best.reshape(H, W)


HAIR = [('zigzag', 0, 0, IDENT), ('curve', 0, 1, IDENT), ('closed-curve', 0.1, 0, rot(20, 1.5, 0.7)),
        ('square', 0, 2, rot(10)), ('two-subpaths', 0.2, 0, IDENT)]
for i, (pname, width, join, matrix) in enumerate(HAIR):
    sub = PATHS[pname]
    # cairo's one-pixel line: the path mapped to device space, stroked one
    # pixel wide with round joins.
    dev = []
    a, b, c, d, e, f = matrix
    for closed, ops in sub:
        nops = []
        for op in ops:
            v = list(op[1:])
            for k in range(0, len(v), 2):
                x, y = v[k], v[k + 1]
                v[k], v[k + 1] = a * x + c * y + e, b * x + d * y + f
            nops.append((op[0],) + tuple(v))
        dev.append((closed, nops))
    ref = cairo_stroke(dev, 1.0, 0, 1, 10, [], 0, IDENT, UP)
    got = ours('hair%d' % i, sub, width, 0, join, 10, None, 0, matrix, True)
    dist = centre_distance(sub, matrix)
    missed = int(((ref >= 128) & (got == 0)).sum())
    far = int(((got > 0) & (dist > 1.5)).sum())
    ok = missed == 0 and far == 0
    failed |= not ok
    print('hairline %-13s width %-4g missed %d far %d painted %d %s'
          % (pname, width, missed, far, int((got > 0).sum()), 'ok' if ok else 'FAIL'))

sys.exit(1 if failed else 0)
