"""Renders every corpus page with pdfrender, pdftoppm (crop box) and mutool
draw at each resolution and compares: PSNR at least LIMIT dB (25 for pages
whose text uses fonts that are not embedded) and fewer than 0.5% of pixels
off by more than 64 in any channel, against both tools; against one of
them where the tools themselves differ by more than that.

usage: render_oracle.py PDFRENDER CORPUSDIR WORKDIR DPI...   (last line "ok")
"""
import glob
import math
import os
import subprocess
import sys
import zlib

import numpy as np

LIMIT = 30.0
NON_EMBEDDED_LIMIT = 25.0


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while data[i:i + 1] not in (b"\n", b""):
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    i += 1
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(data[i:i + w * h * 3], dtype=np.uint8).reshape(h, w, 3)


def read_png(path):
    """Our PNGs only: 8-bit RGB, filter 0 on every row."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        n = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = np.frombuffer(zlib.decompress(idat), dtype=np.uint8).reshape(h, w * 3 + 1)
    assert (raw[:, 0] == 0).all()
    return raw[:, 1:].reshape(h, w, 3)


def compare(a, b):
    if a.shape != b.shape:
        return None, None
    d = a.astype(np.int32) - b.astype(np.int32)
    mse = float((d * d).mean())
    psnr = 99.0 if mse == 0 else 10 * math.log10(255.0 * 255.0 / mse)
    off = float((np.abs(d).max(axis=2) > 64).mean())
    return psnr, off


def reference_images(pdf, dpi, prefix):
    """Page 1 of pdf at dpi by pdftoppm (crop box) and mutool draw, and the
    files they were written to (PREFIX-p.ppm, PREFIX-m.ppm)."""
    subprocess.run(["pdftoppm", "-cropbox", "-r", str(dpi), "-f", "1", "-l", "1", "-singlefile", pdf,
                    prefix + "-p"], check=True, capture_output=True)
    mu = prefix + "-m.ppm"
    subprocess.run(["mutool", "draw", "-q", "-r", str(dpi), "-o", mu, pdf, "1"], check=True, capture_output=True)
    return {"pdftoppm": read_ppm(prefix + "-p.ppm"), "mutool": read_ppm(mu)}, [prefix + "-p.ppm", mu]


def fonts_not_embedded(pdf):
    r = subprocess.run(["pdffonts", pdf], capture_output=True, text=True)
    for line in r.stdout.splitlines()[2:]:
        cols = line.split()
        # Columns from the right: emb, sub, uni, object number, generation.
        if len(cols) >= 5 and cols[-5] == "no":
            return True
    return False


def main():
    pdfrender, corpus, work = sys.argv[1], sys.argv[2], sys.argv[3]
    dpis = [int(v) for v in sys.argv[4:]]
    failures = 0
    files = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
    for pdf in files:
        base = os.path.splitext(os.path.basename(pdf))[0]
        limit = NON_EMBEDDED_LIMIT if fonts_not_embedded(pdf) else LIMIT
        for dpi in dpis:
            ours = os.path.join(work, "%s-%d.png" % (base, dpi))
            r = subprocess.run([pdfrender, pdf, "1", str(dpi), ours], capture_output=True, text=True)
            if r.returncode != 0:
                print("FAIL %s %d dpi: pdfrender exit %d: %s" % (base, dpi, r.returncode, r.stderr.strip()))
                failures += 1
                continue
            mine = read_png(ours)
            images, refs = reference_images(pdf, dpi, os.path.join(work, "%s-%d" % (base, dpi)))
            # Where the two tools fail the bar against each other, the page
            # must meet it against one of them (both are named in the line).
            between, between_off = compare(images["pdftoppm"], images["mutool"])
            disagree = between is None or between < limit or between_off >= 0.005
            results = {}
            for tool, image in images.items():
                psnr, off = compare(mine, image)
                results[tool] = (psnr, off, psnr is not None and psnr >= limit and off < 0.005)
            passed = any(r[2] for r in results.values()) if disagree else all(r[2] for r in results.values())
            for tool, (psnr, off, ok) in results.items():
                if psnr is None:
                    print("%s %s %d dpi: size %s, %s has %s" % ("ok  " if passed else "FAIL", base, dpi,
                                                                mine.shape[:2], tool, images[tool].shape[:2]))
                    continue
                print("%s %s %d dpi vs %s: %.1f dB, %.3f%% off%s" % (
                    "ok  " if passed else "FAIL", base, dpi, tool, psnr, 100 * off,
                    " (the tools disagree: %.1f dB)" % between if disagree and between is not None else ""))
            if not passed:
                failures += 1
            else:
                for p in [ours] + refs:
                    if os.path.exists(p):
                        os.remove(p)
    print("%d pages, %d failures" % (len(files), failures))
    if failures == 0 and files:
        print("ok")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
