"""Paints one rectangle across the first two pages of a two-page file in
page mode 3 at 72 dpi through hostdrive and checks it: each page against
pdftoppm (PSNR at least 30 dB), the frame and shadow pixels in the
decoration colours exactly, and the gap between the pages (and the margin
beside them) as the target had it (colour 200).

usage: scroll_check.py HOSTDRIVE PDF WORKDIR   (last line "ok")
"""
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "engine", "content"))
from render_oracle import compare, read_ppm  # noqa: E402

LIMIT = 30.0
MARGIN = 6    # pixels left of the pages in the rectangle
GAP = 8       # the default page gap, in pixels at 72 dpi
FRAME = np.array([0x66, 0x64, 0x5C], dtype=np.uint8)
SHADOW = np.array([0, 0, 0], dtype=np.uint8)
UNTOUCHED = 200


def main():
    hostdrive, pdf, work = sys.argv[1], sys.argv[2], sys.argv[3]
    pages = []
    for n in (1, 2):
        prefix = os.path.join(work, "page%d" % n)
        subprocess.run(["pdftoppm", "-cropbox", "-r", "72", "-f", str(n), "-l", str(n), "-singlefile", pdf, prefix],
                       check=True, capture_output=True)
        pages.append(read_ppm(prefix + ".ppm"))
    (h1, w1), (h2, w2) = pages[0].shape[:2], pages[1].shape[:2]
    width = max(w1, w2)
    rect = (-MARGIN, 0, width + MARGIN, h1 + GAP + h2 + GAP)
    out = os.path.join(work, "scroll.ppm")
    r = subprocess.run([hostdrive, "paint", pdf, "1", "72", out, "--mode", "3", "--rect", "%d,%d,%d,%d" % rect],
                       capture_output=True, text=True)
    if r.returncode != 0:
        print("FAIL hostdrive exit %d: %s" % (r.returncode, r.stderr))
        sys.exit(1)
    image = read_ppm(out)
    problems = []
    x = MARGIN  # canvas column of page x 0
    for n, (top, page) in enumerate([(0, pages[0]), (h1 + GAP, pages[1])]):
        h, w = page.shape[:2]
        psnr, _ = compare(image[top:top + h, x:x + w], page)
        print("page %d: %.1f dB against pdftoppm" % (n + 1, psnr))
        if psnr < LIMIT:
            problems.append("page %d at %.1f dB" % (n + 1, psnr))
        # The left frame column (page x -1) and the bottom frame row.
        if not (image[top:top + h, x - 1] == FRAME).all():
            problems.append("page %d: left frame not in the frame colour" % (n + 1))
        if not (image[top + h, x:x + w] == FRAME).all():
            problems.append("page %d: bottom frame not in the frame colour" % (n + 1))
        # The shadow under the frame.
        if not (image[top + h + 1:top + h + 3, x + 2:x + w] == SHADOW).all():
            problems.append("page %d: shadow not in the shadow colour" % (n + 1))
        # Beside the page, left of the frame: untouched.
        if not (image[top:top + h, 0:x - 1] == UNTOUCHED).all():
            problems.append("page %d: margin changed" % (n + 1))
    # The gap below the first page's shadow and above the second page's
    # frame: untouched.
    gap = image[h1 + 4:h1 + GAP - 1, :]
    if not (gap == UNTOUCHED).all():
        problems.append("gap changed: %s" % np.unique(gap.reshape(-1, 3), axis=0)[:4].tolist())
    if not (image[h1 + GAP - 1, x:x + w2] == FRAME).all():
        problems.append("page 2: top frame not in the frame colour")
    for p in problems:
        print("FAIL " + p)
    if not problems:
        print("ok")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
