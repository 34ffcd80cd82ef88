# Checks the engine's blend nodes against outside references.
# Gray and RGB: the engine's modified source composited with the Normal rule
# must match pycairo's result of the same operator (99.9 % within 3/255, all
# within 8/255). CMYK: the modified source must be within 3/255 of the PDF
# blend definitions in floating point applied to complemented components
# (black from the backdrop, or the source for Luminosity, as stored).
# ColorDodge and ColorBurn follow the 2008 definitions (a source of 1.0
# dodges any backdrop to 1.0, a source of 0 burns any backdrop to 0); cairo
# follows the later ones, where a backdrop of 0 (dodge) or 1.0 (burn) stays.
# Pixels with a component in that corner are counted and left out of the
# cairo comparison; the float reference uses the 2008 definitions.
# Input: pairs.bin and ours.bin written by blend_oracle_test.cpp.
import sys
import numpy as np
import cairo

N = int(sys.argv[1])
MODES = ['Multiply', 'Screen', 'Overlay', 'Darken', 'Lighten', 'ColorDodge', 'ColorBurn',
         'HardLight', 'SoftLight', 'Difference', 'Exclusion', 'Hue', 'Saturation', 'Color',
         'Luminosity']
OPS = {'Multiply': cairo.OPERATOR_MULTIPLY, 'Screen': cairo.OPERATOR_SCREEN,
       'Overlay': cairo.OPERATOR_OVERLAY, 'Darken': cairo.OPERATOR_DARKEN,
       'Lighten': cairo.OPERATOR_LIGHTEN, 'ColorDodge': cairo.OPERATOR_COLOR_DODGE,
       'ColorBurn': cairo.OPERATOR_COLOR_BURN, 'HardLight': cairo.OPERATOR_HARD_LIGHT,
       'SoftLight': cairo.OPERATOR_SOFT_LIGHT, 'Difference': cairo.OPERATOR_DIFFERENCE,
       'Exclusion': cairo.OPERATOR_EXCLUSION, 'Hue': cairo.OPERATOR_HSL_HUE,
       'Saturation': cairo.OPERATOR_HSL_SATURATION, 'Color': cairo.OPERATOR_HSL_COLOR,
       'Luminosity': cairo.OPERATOR_HSL_LUMINOSITY}
SPACES = [('gray', 1), ('rgb', 3), ('cmyk', 4)]

pairs = np.fromfile('pairs.bin', dtype=np.uint8)
ours = np.fromfile('ours.bin', dtype=np.uint8)
pos = 0
opos = 0
data = {}
for name, n in SPACES:
    ab = pairs[pos:pos + N].astype(np.int64); pos += N
    cb = pairs[pos:pos + N * n].reshape(N, n).astype(np.int64); pos += N * n
    as_ = pairs[pos:pos + N].astype(np.int64); pos += N
    cs = pairs[pos:pos + N * n].reshape(N, n).astype(np.int64); pos += N * n
    out = {}
    for m in MODES:
        out[m] = ours[opos:opos + N * n].reshape(N, n).astype(np.int64)
        opos += N * n
    data[name] = (ab, cb, as_, cs, out)
assert pos == pairs.size and opos == ours.size

W = 500
H = N // W
assert W * H == N


def cairo_blend(op, ab, cb, as_, cs):
    # cb, cs: N x 3 premultiplied RGB. Returns N x 3 composited RGB.
    def surface(alpha, rgb):
        arr = np.zeros((H, W, 4), np.uint8)
        flat = arr.reshape(N, 4)
        flat[:, 0] = rgb[:, 2]
        flat[:, 1] = rgb[:, 1]
        flat[:, 2] = rgb[:, 0]
        flat[:, 3] = alpha
        return arr, cairo.ImageSurface.create_for_data(memoryview(arr), cairo.FORMAT_ARGB32, W, H,
                                                       W * 4)
    darr, dst = surface(ab, cb)
    sarr, src = surface(as_, cs)
    ctx = cairo.Context(dst)
    ctx.set_source_surface(src, 0, 0)
    ctx.set_operator(op)
    ctx.paint()
    dst.flush()
    flat = darr.reshape(N, 4).astype(np.int64)
    return np.stack([flat[:, 2], flat[:, 1], flat[:, 0]], axis=1)


def div255(t):
    return (t + (t >> 8)) >> 8


def normal(ms, ab, cb, as_):
    return np.minimum(ms + div255(cb * (255 - as_)[:, None] + 128), 255)


failed = False
for name in ('gray', 'rgb'):
    ab, cb, as_, cs, out = data[name]
    n = cb.shape[1]
    cb3 = np.repeat(cb, 3, axis=1) if n == 1 else cb
    cs3 = np.repeat(cs, 3, axis=1) if n == 1 else cs
    for m in MODES:
        ref = cairo_blend(OPS[m], ab, cb3, as_, cs3)
        got = normal(out[m], ab, cb, as_)
        if n == 1:
            ref = ref[:, :1]
        d = np.abs(got - ref)
        corner = np.zeros(N, bool)
        live = (ab > 0) & (as_ > 0)
        if m == 'ColorDodge':
            corner = live & ((cb == 0) & (cs == as_[:, None])).any(axis=1)
        elif m == 'ColorBurn':
            corner = live & ((cb == ab[:, None]) & (cs == 0)).any(axis=1)
        d = d[~corner]
        got, ref, cbk, csk, abk, ask = got[~corner], ref[~corner], cb[~corner], cs[~corner], ab[~corner], as_[~corner]
        within3 = float((d <= 3).mean())
        worst = int(d.max())
        ok = within3 >= 0.999 and worst <= 8
        failed |= not ok
        i = int(np.argmax(d.max(axis=1)))
        print('%s %-10s within3 %.5f worst %d %s (corner pixels left out: %d)  e.g. b=(%d,%s) '
              's=(%d,%s) ours %s cairo %s' % (
                  name, m, within3, worst, 'ok' if ok else 'FAIL', int(corner.sum()), abk[i],
                  list(cbk[i]), ask[i], list(csk[i]), list(got[i]), list(ref[i])))


# CMYK against the PDF definitions on complements.
def sep(m, b, s):
    if m == 'Multiply':
        return b * s
    if m == 'Screen':
        return b + s - b * s
    if m == 'Overlay':
        return sep('HardLight', s, b)
    if m == 'Darken':
        return np.minimum(b, s)
    if m == 'Lighten':
        return np.maximum(b, s)
    if m == 'ColorDodge':
        return np.where(s >= 1, 1.0, np.minimum(1.0, b / np.maximum(1e-12, 1 - s)))
    if m == 'ColorBurn':
        return np.where(s <= 0, 0.0, 1 - np.minimum(1.0, (1 - b) / np.maximum(1e-12, s)))
    if m == 'HardLight':
        return np.where(s <= 0.5, b * 2 * s, sep('Screen', b, 2 * s - 1))
    if m == 'SoftLight':
        d = np.where(b <= 0.25, ((16 * b - 12) * b + 4) * b, np.sqrt(np.maximum(b, 0)))
        return np.where(s <= 0.5, b - (1 - 2 * s) * b * (1 - b), b + (2 * s - 1) * (d - b))
    if m == 'Difference':
        return np.abs(b - s)
    if m == 'Exclusion':
        return b + s - 2 * b * s
    raise KeyError(m)


def lum(c):
    return 0.3 * c[:, 0] + 0.59 * c[:, 1] + 0.11 * c[:, 2]


def clip_color(c):
    l = lum(c)[:, None]
    n = c.min(axis=1)[:, None]
    x = c.max(axis=1)[:, None]
    with np.errstate(divide='ignore', invalid='ignore'):
        c = np.where(n < 0, l + (c - l) * l / np.where(l - n == 0, 1, l - n), c)
        c = np.where(x > 1, l + (c - l) * (1 - l) / np.where(x - l == 0, 1, x - l), c)
    return c


def set_lum(c, l):
    return clip_color(c + (l - lum(c))[:, None])


def sat(c):
    return c.max(axis=1) - c.min(axis=1)


def set_sat(c, s):
    out = np.zeros_like(c)
    mx = c.max(axis=1)
    mn = c.min(axis=1)
    rng = mx - mn
    for k in range(3):
        v = c[:, k]
        with np.errstate(divide='ignore', invalid='ignore'):
            mid = (v - mn) * s / np.where(rng == 0, 1, rng)
        out[:, k] = np.where(rng <= 0, 0.0, np.where(v == mx, s, np.where(v == mn, 0.0, mid)))
    # Two equal largest components both take s.
    return out


def nonsep(m, b, s):
    if m == 'Hue':
        return set_lum(set_sat(s, sat(b)), lum(b))
    if m == 'Saturation':
        return set_lum(set_sat(b, sat(s)), lum(b))
    if m == 'Color':
        return set_lum(s, lum(b))
    return set_lum(b, lum(s))


ab, cb, as_, cs, out = data['cmyk']
fab = ab[:, None] / 255.0
fas = as_[:, None] / 255.0
with np.errstate(divide='ignore', invalid='ignore'):
    Cb = np.where(fab > 0, (cb / 255.0) / np.where(fab > 0, fab, 1), 0.0)
    Cs = np.where(fas > 0, (cs / 255.0) / np.where(fas > 0, fas, 1), 0.0)
for m in MODES:
    if m in ('Hue', 'Saturation', 'Color', 'Luminosity'):
        B = np.zeros_like(Cb)
        B[:, :3] = 1 - np.clip(nonsep(m, 1 - Cb[:, :3], 1 - Cs[:, :3]), 0, 1)
        B[:, 3] = (cs[:, 3] if m == 'Luminosity' else cb[:, 3]) / 255.0
    else:
        B = 1 - sep(m, 1 - Cb, 1 - Cs)
    ms = (cs / 255.0) * (1 - fab) + fas * fab * B
    d = np.abs(out[m] - ms * 255)
    worst = float(d.max())
    ok = worst <= 3.0
    failed |= not ok
    i = int(np.argmax(d.max(axis=1)))
    print('cmyk %-10s worst %.2f %s  e.g. b=(%d,%s) s=(%d,%s) ours %s ref %s' % (
        m, worst, 'ok' if ok else 'FAIL', ab[i], list(cb[i]), as_[i], list(cs[i]), list(out[m][i]),
        [round(v, 1) for v in ms[i] * 255]))

sys.exit(1 if failed else 0)
