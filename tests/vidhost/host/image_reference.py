#!/usr/bin/env python3
"""Reference pictures for the image-operation tests, from the formulas of the
video host's plain operations, one sample at a time.

  image_reference.py IN OUT scale NUM DEN W H OW OH   I420 -> I420, nearest sample
  image_reference.py IN OUT rgb NUM DEN W H OW OH     I420 -> RGB565 LE, no dither
  image_reference.py IN OUT armv7 W H                 I420 -> RGB565 LE, fixed point
  image_reference.py IN OUT crop X Y CW CH W H        I420 -> I420 sub-rectangle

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


def main():
    src, dst, op = sys.argv[1], sys.argv[2], sys.argv[3]
    args = [int(a) for a in sys.argv[4:]]
    with open(src, "rb") as f:
        data = f.read()
    out = {"scale": scale, "rgb": rgb, "armv7": armv7, "crop": crop}[op](data, *args)
    with open(dst, "wb") as f:
        f.write(out)


main()
