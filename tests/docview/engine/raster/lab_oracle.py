"""Checks Lab to sRGB conversions against the CIE formulas with the D65
white, in floating point.

usage: lab_oracle.py RESULTS
Each line of RESULTS: "byte l a b R G B" (bytes normalised over L 0..100 and
a, b 0..255 onto -128..127) or "fixed L a b amin amax bmin bmax R G B" (L, a,
b in their units; a and b normalised over their range onto -128..127;
outputs 16.16). Bytes must agree within 2/255, 16.16 within 300/65536.
"""
import sys

import numpy as np

WHITE = np.array([0.95047, 1.0, 1.08883])
# XYZ (D65) to linear sRGB.
M = np.array([[3.2404542, -1.5371385, -0.4985314], [-0.9692660, 1.8760108, 0.0415560],
              [0.0556434, -0.2040259, 1.0572252]])


def finv(t):
    """The inverse CIE f, with X, Y, Z below 0 taken as 0."""
    d = 6 / 29
    t = np.maximum(t, 4 / 29)
    return np.where(t > d, t ** 3, 3 * d * d * (t - 4 / 29))


def srgb(lab):
    L, a, b = lab[:, 0], lab[:, 1], lab[:, 2]
    fy = (L + 16) / 116
    xyz = np.stack([finv(fy + a / 500), finv(fy), finv(fy - b / 200)], axis=1) * WHITE
    lin = xyz @ M.T
    lin = np.clip(lin, 0, None)
    enc = np.where(lin <= 0.0031308, 12.92 * lin, 1.055 * lin ** (1 / 2.4) - 0.055)
    return np.clip(enc, 0, 1)


def main():
    byte_rows, fixed_rows = [], []
    for line in open(sys.argv[1]):
        f = line.split()
        (byte_rows if f[0] == "byte" else fixed_rows).append([float(v) for v in f[1:]])
    failures = 0
    if byte_rows:
        r = np.array(byte_rows)
        lab = np.stack([r[:, 0] / 255 * 100, r[:, 1] - 128, r[:, 2] - 128], axis=1)
        want = srgb(lab) * 255
        err = np.abs(want - r[:, 3:6])
        bad = np.nonzero(err.max(axis=1) > 2)[0]
        failures += len(bad)
        for i in bad[:10]:
            print("FAIL byte", r[i], want[i])
        print("byte rows=%d max=%.3f" % (len(r), err.max()))
    if fixed_rows:
        r = np.array(fixed_rows)
        L = np.clip(r[:, 0], 0, 100)
        a = (np.clip(r[:, 1], r[:, 3], r[:, 4]) - r[:, 3]) / (r[:, 4] - r[:, 3]) * 255 - 128
        b = (np.clip(r[:, 2], r[:, 5], r[:, 6]) - r[:, 5]) / (r[:, 6] - r[:, 5]) * 255 - 128
        want = srgb(np.stack([L, np.clip(a, -128, 127), np.clip(b, -128, 127)], axis=1)) * 65536
        err = np.abs(want - r[:, 7:10])
        bad = np.nonzero(err.max(axis=1) > 300)[0]
        failures += len(bad)
        for i in bad[:10]:
            print("FAIL fixed", r[i], want[i])
        print("fixed rows=%d max=%.1f" % (len(r), err.max()))
    print("failures=%d" % failures)
    sys.exit(1 if failures else 0)


main()
