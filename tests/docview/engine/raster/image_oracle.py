"""imagedraw against ImageMagick: exact pixels at the image's own size,
PSNR against `convert -filter Lanczos -resize` when scaled and against
`convert -distort SRT` inside the image when turned. Images are made here:
8-bit RGB, 16-bit gray and 8-bit gray PPM/PGM, and a PBM drawn as a stencil.

usage: image_oracle.py IMAGEDRAW SCRATCH_DIR
"""
import os
import subprocess
import sys

import numpy as np
from PIL import Image

IMAGEDRAW, DIR = sys.argv[1], sys.argv[2]
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def write_pnm(path, a, maxval=255):
    a = np.asarray(a)
    if a.dtype == bool:
        h, w = a.shape
        rows = np.packbits(a.astype(np.uint8), axis=1)
        with open(path, "wb") as f:
            f.write(b"P4\n%d %d\n" % (w, h) + rows.tobytes())
        return
    magic = b"P6" if a.ndim == 3 else b"P5"
    h, w = a.shape[:2]
    data = a.astype(">u2" if maxval > 255 else np.uint8).tobytes()
    with open(path, "wb") as f:
        f.write(magic + b"\n%d %d\n%d\n" % (w, h, maxval) + data)


def read_png(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(np.float64)


def reference(src_png_args, out):
    subprocess.run([CONVERT] + src_png_args + ["-depth", "8", out], check=True)
    return read_png(out)


def to_rgb8(a, maxval):
    a = np.asarray(a, dtype=np.float64) * 255.0 / maxval
    if a.ndim == 2:
        a = np.dstack([a] * 3)
    return a


def draw(name, w, h, angle):
    out = os.path.join(DIR, "%s_%dx%d_%g.png" % (os.path.basename(name), w, h, angle))
    subprocess.run([IMAGEDRAW, name, str(w), str(h), str(angle), out], check=True)
    return read_png(out)


def psnr(a, b, mask=None):
    d = (a - b) ** 2
    if mask is not None:
        d = d[mask]
    mse = d.mean()
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def inside_mask(w, h, angle, margin):
    """Page pixels whose centre lies inside the image turned by angle about
    the page centre, at least margin pixels from its edges."""
    t = np.radians(angle)
    y, x = np.mgrid[0:h, 0:w] + 0.5
    cx, cy = w / 2.0, h / 2.0
    # Undo the clockwise turn (y down).
    ux = np.cos(t) * (x - cx) + np.sin(t) * (y - cy) + cx
    uy = -np.sin(t) * (x - cx) + np.cos(t) * (y - cy) + cy
    return (ux >= margin) & (ux <= w - margin) & (uy >= margin) & (uy <= h - margin)


def images():
    h, w = 200, 300
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    r = 127 + 100 * np.sin(x / 11.0) * np.cos(y / 15.0)
    g = 127 + 120 * np.cos((x - y) / 23.0)
    b = 127 + 110 * np.sin((x + 2 * y) / 19.0) * np.cos(x / 31.0)
    rgb = np.clip(np.dstack([r, g, b]), 0, 255).astype(np.uint8)
    gray16 = np.clip((0.5 + 0.45 * np.sin(x / 13.0 + y / 29.0) * np.cos(y / 17.0)) * 65535, 0, 65535)
    gray16 = gray16.astype(np.uint16)
    # Soft-edged disc: a stencil that stays smooth when resampled.
    disc = (x - 150) ** 2 / 110.0 ** 2 + (y - 100) ** 2 / 80.0 ** 2 < 1.0
    out = []
    p = os.path.join(DIR, "rgb.ppm")
    write_pnm(p, rgb)
    out.append(("rgb8", p, to_rgb8(rgb, 255), w, h))
    p = os.path.join(DIR, "gray16.pgm")
    write_pnm(p, gray16, 65535)
    out.append(("gray16", p, to_rgb8(gray16 >> 8, 255), w, h))
    p = os.path.join(DIR, "disc.pbm")
    write_pnm(p, disc)
    out.append(("stencil", p, to_rgb8(np.where(disc, 0, 255), 255), w, h))
    return out


def main():
    failures = []
    for label, path, pixels, w, h in images():
        own = draw(path, w, h, 0)
        diff = np.abs(own - np.round(pixels)).max()
        print("%s own size: max diff %g" % (label, diff))
        if diff != 0:
            failures.append("%s: not exact at its own size" % label)
        for factor in (0.3, 2.7):
            dw, dh = int(round(w * factor)), int(round(h * factor))
            ours = draw(path, dw, dh, 0)
            ref = reference([path, "-filter", "Lanczos", "-resize", "%dx%d!" % (dw, dh)],
                            os.path.join(DIR, "ref_%s_%g.png" % (label, factor)))
            value = psnr(ours, ref)
            print("%s x%g: PSNR %.2f dB" % (label, factor, value))
            if value < 35:
                failures.append("%s x%g: PSNR %.2f" % (label, factor, value))
        ours = draw(path, w, h, 30)
        ref = reference([path, "-virtual-pixel", "white", "-distort", "SRT", "30"],
                        os.path.join(DIR, "ref_%s_r30.png" % label))
        value = psnr(ours, ref, inside_mask(w, h, 30, 2.0))
        print("%s 30 degrees: PSNR %.2f dB inside" % (label, value))
        if value < 30:
            failures.append("%s 30 degrees: PSNR %.2f" % (label, value))
    if failures:
        print("FAILED: " + "; ".join(failures))
        sys.exit(1)
    print("image oracle: all cases pass")


main()
