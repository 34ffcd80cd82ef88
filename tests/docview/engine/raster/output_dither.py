"""Reference output transfer and ordered dither: reads a JSON case list on
stdin ({width, height, x0, y0, mode, transfer or null, pixels}) and prints
one line of output bytes per case."""
import json
import sys

M6 = [[71, 184, 99, 64, 177, 92], [156, 14, 241, 149, 7, 234], [43, 213, 128, 35, 205, 120],
      [57, 170, 85, 78, 191, 106], [142, 0, 227, 163, 21, 248], [28, 198, 113, 50, 220, 135]]
M4 = [[53, 32, 48, 27], [11, 74, 5, 69], [43, 21, 58, 37], [0, 64, 16, 80]]
M3 = [[8, 24, 12], [20, 0, 32], [4, 28, 16]]
L2 = [0, 85, 170, 255]
L3 = [0, 36, 73, 109, 146, 182, 219, 255]


def level(levels, v):
    return max(l for l in levels if l <= v)


def dither(c):
    t = c["transfer"] or list(range(256))
    out = []
    for r in range(c["height"]):
        for j in range(c["width"]):
            b = c["pixels"][r * c["width"] + j]
            mode = c["mode"]
            if mode not in (1, 2, 3):
                out.append(t[b] if c["transfer"] else b)
                continue
            v = t[b]
            y, x = c["y0"] + r, c["x0"] + j
            if mode == 1:
                out.append(255 if M6[y % 6][x % 6] + v > 254 else 0)
            elif mode == 2:
                out.append(level(L2, v + M4[y % 4][x % 4]))
            else:
                out.append(level(L3, v + M3[y % 3][x % 3]))
    return out


for case in json.load(sys.stdin):
    print(" ".join(str(v) for v in dither(case)))
