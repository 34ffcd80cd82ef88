#!/usr/bin/env python3
"""Reference pictures for the image-operation tests, from the formulas of the
video host's plain operations, one sample at a time.

  image_reference.py IN OUT scale NUM DEN W H OW OH   I420 -> I420, nearest sample
  image_reference.py IN OUT rgb NUM DEN W H OW OH     I420 -> RGB565 LE, no dither
  image_reference.py IN OUT armv7 W H                 I420 -> RGB565 LE, fixed point
  image_reference.py IN OUT crop X Y CW CH W H        I420 -> I420 sub-rectangle
  image_reference.py IN OUT box MODE W H              I420 -> I420, averaging downscale
                                                      (13: 2, 14: 4, 15: 5, 16: 5/2)
  image_reference.py IN OUT neonrgb W H               I420 -> RGB565 LE, undithered, 1/32 (W, H >= 2)

IN is raw I420 with chroma planes of (W + 1) / 2 x (H + 1) / 2.
"""
import sys


def planes(data, w, h):
    cw, ch = (w + 1) // 2, (h + 1) // 2
    y = data[:w * h]
    u = data[w * h:w * h + cw * ch]
    v = data[w * h + cw * ch:w * h + 2 * cw * ch]
    return y, u, v, cw


def clamp(x, lo, hi):
    return lo if x < lo else hi if x > hi else x


def scale(data, num, den, w, h, ow, oh):
    y, u, v, cw = planes(data, w, h)
    step = num * 4095 // den
    oy = bytearray(ow * oh)
    ocw, och = ow // 2, oh // 2
    ou, ov = bytearray(ocw * och), bytearray(ocw * och)
    for yy in range(oh):
        for xx in range(ow):
            oy[yy * ow + xx] = y[((yy * step) >> 12) * w + ((xx * step) >> 12)]
            cx, cy = xx >> 1, yy >> 1
            if cx < ocw and cy < och:
                s = ((yy * step) >> 13) * cw + ((xx * step) >> 13)
                ou[cy * ocw + cx] = u[s]
                ov[cy * ocw + cx] = v[s]
    return bytes(oy + ou + ov)


def rgb(data, num, den, w, h, ow, oh):
    y, u, v, cw = planes(data, w, h)
    step = num * 4095 // den
    out = bytearray(ow * oh * 2)
    for yy in range(oh):
        for xx in range(ow):
            Y = y[((yy * step) >> 12) * w + ((xx * step) >> 12)]
            s = ((yy * step) >> 13) * cw + ((xx * step) >> 13)
            U, V = u[s] - 128, v[s] - 128
            r = clamp(Y + V + ((103 * V) >> 8), 0, 255)
            g = clamp(Y - ((183 * V) >> 8) - ((88 * U) >> 8), 0, 255)
            b = clamp(Y + U + ((198 * U) >> 8), 0, 255)
            p = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)
            out[2 * (yy * ow + xx)] = p & 0xFF
            out[2 * (yy * ow + xx) + 1] = p >> 8
    return bytes(out)


def armv7(data, w, h):
    y, u, v, cw = planes(data, w, h)
    out = bytearray(w * h * 2)
    for yy in range(h):
        for xx in range(w):
            s = (yy // 2) * cw + xx // 2
            U, V = u[s] - 128, v[s] - 128
            c = 9535 * (y[yy * w + xx] - 16) + 4096
            r = clamp((c + 13074 * V) >> 16, 0, 31)
            g = clamp((c - 3203 * U - 6660 * V) >> 15, 0, 63)
            b = clamp((c + 16531 * U) >> 16, 0, 31)
            p = r << 11 | g << 5 | b
            out[2 * (yy * w + xx)] = p & 0xFF
            out[2 * (yy * w + xx) + 1] = p >> 8
    return bytes(out)


def crop(data, x, y0, cwid, chei, w, h):
    y, u, v, cw = planes(data, w, h)
    oy = b"".join(y[(y0 + r) * w + x:(y0 + r) * w + x + cwid] for r in range(chei))
    ou = b"".join(u[(y0 // 2 + r) * cw + x // 2:(y0 // 2 + r) * cw + x // 2 + cwid // 2] for r in range(chei // 2))
    ov = b"".join(v[(y0 // 2 + r) * cw + x // 2:(y0 // 2 + r) * cw + x // 2 + cwid // 2] for r in range(chei // 2))
    return oy + ou + ov


def box_plane(p, w, h, mode):
    """One plane averaged over whole blocks; returns (bytes, ow, oh)."""
    at = lambda x, y: p[y * w + x]
    if mode == 16:
        ow, oh = w // 5 * 2, h // 5 * 2
        out = bytearray(ow * oh)
        for by in range(h // 5):
            for bx in range(w // 5):
                for q in range(2):
                    for r in range(2):
                        def s(i, j):
                            return at(bx * 5 + (4 - i if r else i), by * 5 + (4 - j if q else j))
                        v = 4 * (s(0, 0) + s(1, 0) + s(0, 1) + s(1, 1)) + \
                            2 * (s(2, 0) + s(2, 1) + s(0, 2) + s(1, 2)) + s(2, 2)
                        out[(2 * by + q) * ow + 2 * bx + r] = min(255, (164 * v + 2048) >> 12)
        return bytes(out), ow, oh
    n = {13: 2, 14: 4, 15: 5}[mode]
    ow, oh = w // n, h // n
    out = bytearray(ow * oh)
    for y in range(oh):
        for x in range(ow):
            total = sum(at(x * n + j, y * n + i) for i in range(n) for j in range(n))
            v = (total + 2) >> 2 if n == 2 else (total + 8) >> 4 if n == 4 else (10 * total + 128) >> 8
            out[y * ow + x] = min(255, v)
    return bytes(out), ow, oh


def box(data, mode, w, h):
    y, u, v, cw = planes(data, w, h)
    ch = (h + 1) // 2
    # The host keeps w / 2 x h / 2 chroma samples of the (w + 1) / 2 wide rows.
    crop = lambda p: bytes(b for r in range(h // 2) for b in p[r * cw:r * cw + w // 2])
    oy, _, _ = box_plane(y, w, h, mode)
    ou, _, _ = box_plane(crop(u), w // 2, h // 2, mode)
    ov, _, _ = box_plane(crop(v), w // 2, h // 2, mode)
    del ch
    return oy + ou + ov


def neonrgb(data, w, h):
    y, u, v, cw = planes(data, w, h)
    out = bytearray(w * h * 2)
    sat = lambda x: clamp(x, 0, 255)
    for yy in range(h):
        for xx in range(w):
            # An odd last column or row takes the chroma of the pair before it.
            s = min(yy // 2, h // 2 - 1) * cw + min(xx // 2, w // 2 - 1)
            U, V, Y = u[s] - 128, v[s] - 128, y[yy * w + xx]
            r = sat((32 * Y + 50 * V + 16) >> 5)
            g = sat((32 * Y - 6 * U - 15 * V + 16) >> 5)
            b = sat((32 * Y + 59 * U + 16) >> 5)
            p = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)
            out[2 * (yy * w + xx)] = p & 0xFF
            out[2 * (yy * w + xx) + 1] = p >> 8
    return bytes(out)


def main():
    src, dst, op = sys.argv[1], sys.argv[2], sys.argv[3]
    args = [int(a) for a in sys.argv[4:]]
    with open(src, "rb") as f:
        data = f.read()
    ops = {"scale": scale, "rgb": rgb, "armv7": armv7, "crop": crop, "box": box, "neonrgb": neonrgb}
    out = ops[op](data, *args)
    with open(dst, "wb") as f:
        f.write(out)


main()
