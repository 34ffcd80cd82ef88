"""Checks hostdrive against the outside tools on every file of a corpus:
`hostdrive geometry` against `pdfinfo -box` (sizes, crop boxes and
rotation within 0.01 pt), and `hostdrive paint` of page 1 at each
resolution in each layout against `pdftoppm -cropbox -r` and `mutool draw
-r` (PSNR at least 30 dB; against one tool where the two disagree; gray
layouts against the tools' pages in gray).

usage: host_oracle.py HOSTDRIVE CORPUSDIR WORKDIR DPI...   (last line "ok")
"""
import glob
import os
import re
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "engine", "content"))
from render_oracle import compare, read_ppm, reference_images  # noqa: E402

LIMIT = 30.0
LAYOUTS = ["BGRA", "XRGB", "RGB", "L"]


def gray(image):
    g = image[:, :, 0] * 0.299 + image[:, :, 1] * 0.587 + image[:, :, 2] * 0.114
    return np.repeat(np.round(g).astype(np.uint8)[:, :, None], 3, axis=2)


def pdfinfo_pages(pdf):
    r = subprocess.run(["pdfinfo", "-box", "-f", "1", "-l", "9999", pdf], capture_output=True, text=True)
    pages = {}
    for line in r.stdout.splitlines():
        m = re.match(r"Page\s+(\d+)\s+(size|rot|CropBox):\s+(.*)", line)
        if not m:
            continue
        entry = pages.setdefault(int(m.group(1)), {})
        values = re.findall(r"-?\d+(?:\.\d+)?", m.group(3))
        entry[m.group(2)] = [float(v) for v in values]
    return pages


def check_geometry(hostdrive, pdf):
    r = subprocess.run([hostdrive, "geometry", pdf], capture_output=True, text=True)
    if r.returncode != 0:
        return ["geometry exit %d: %s" % (r.returncode, r.stderr.strip())]
    ours = {}
    for line in r.stdout.splitlines():
        f = line.split()
        if f[0] == "page":
            ours[int(f[1])] = {"size": [float(f[3]), float(f[4])], "box": [float(v) for v in f[6:10]],
                               "rot": int(f[11])}
    theirs = pdfinfo_pages(pdf)
    problems = []
    if sorted(ours) != sorted(theirs):
        return ["pages %s, pdfinfo has %s" % (sorted(ours), sorted(theirs))]
    for n, t in theirs.items():
        o = ours[n]
        rot = int(t["rot"][0]) % 360
        box = t["CropBox"]
        w, h = box[2] - box[0], box[3] - box[1]
        size = [h, w] if rot in (90, 270) else [w, h]
        if o["rot"] != rot:
            problems.append("page %d rotation %d, pdfinfo %d" % (n, o["rot"], rot))
        if max(abs(a - b) for a, b in zip(o["box"], box)) > 0.01:
            problems.append("page %d box %s, pdfinfo %s" % (n, o["box"], box))
        if max(abs(a - b) for a, b in zip(o["size"], size)) > 0.01:
            problems.append("page %d size %s, expected %s" % (n, o["size"], size))
    return problems


def main():
    hostdrive, corpus, work = sys.argv[1], sys.argv[2], sys.argv[3]
    dpis = [int(v) for v in sys.argv[4:]]
    failures = 0
    files = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
    for pdf in files:
        base = os.path.splitext(os.path.basename(pdf))[0]
        for problem in check_geometry(hostdrive, pdf):
            print("FAIL %s geometry: %s" % (base, problem))
            failures += 1
        for dpi in dpis:
            refs, ref_files = reference_images(pdf, dpi, os.path.join(work, "%s-%d" % (base, dpi)))
            for layout in LAYOUTS:
                ours = os.path.join(work, "%s-%d-%s.ppm" % (base, dpi, layout))
                r = subprocess.run([hostdrive, "paint", pdf, "1", str(dpi), ours, "--layout", layout],
                                   capture_output=True, text=True)
                if r.returncode != 0:
                    print("FAIL %s %d dpi %s: exit %d: %s" % (base, dpi, layout, r.returncode, r.stderr.strip()))
                    failures += 1
                    continue
                mine = read_ppm(ours)
                images = {k: (gray(v) if layout == "L" else v) for k, v in refs.items()}
                between, between_off = compare(images["pdftoppm"], images["mutool"])
                disagree = between is None or between < LIMIT
                results = {}
                for tool, image in images.items():
                    psnr, off = compare(mine, image)
                    results[tool] = (psnr, psnr is not None and psnr >= LIMIT)
                passed = any(v[1] for v in results.values()) if disagree else all(v[1] for v in results.values())
                text = ", ".join("%s %s" % (t, "size %s vs %s" % (mine.shape[:2], images[t].shape[:2])
                                            if p is None else "%.1f dB" % p) for t, (p, _) in results.items())
                print("%s %s %d dpi %s: %s%s" % ("ok  " if passed else "FAIL", base, dpi, layout, text,
                                                 " (the tools disagree)" if disagree else ""))
                if not passed:
                    failures += 1
                else:
                    os.remove(ours)
            for p in ref_files:
                if os.path.exists(p):
                    os.remove(p)
    print("%d files, %d failures" % (len(files), failures))
    if failures == 0 and files:
        print("ok")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
