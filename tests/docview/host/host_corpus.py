"""Writes the host painting corpus: ps2pdf pages (paths, an image), the
rendering corpus's pycairo pages (transparency), its hand-written pages
with type 4 calculator shadings, and pikepdf files with Rotate 90, 180,
270, -90 and 450, boxes inherited from the page tree, no MediaBox at all,
and optional content with an OFF group.

usage: host_corpus.py OUTDIR   (prints one line per file written)
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "engine", "content"))
import render_corpus  # noqa: E402
import shading_corpus  # noqa: E402

# Asymmetric marks, so that a wrong rotation or flip shows.
MARKS = ("0.9 0.1 0.1 setrgbcolor 10 10 60 30 rectfill\n"
         "0.1 0.3 0.9 setrgbcolor 150 200 moveto 190 290 lineto 110 290 lineto closepath fill\n"
         "0 setgray 3 setlinewidth 20 280 moveto 80 220 lineto stroke\n")


def ps_file(out, name, size, pages):
    if shutil.which("ps2pdf") is None:
        print("missing: ghostscript")
        return None
    ps = os.path.join(out, name + ".ps")
    with open(ps, "w") as f:
        f.write("%%!PS\n<< /PageSize [%d %d] >> setpagedevice\n" % size)
        for body in pages:
            f.write(body + "showpage\n")
    path = os.path.join(out, name + ".pdf")
    subprocess.run(["ps2pdf", ps, path], check=False, capture_output=True)
    os.remove(ps)
    return path if os.path.exists(path) else None


def ps_pages(out):
    files = []
    # A smooth 64 x 64 gradient: resamplers differ little on it.
    data = "".join("%02x%02x%02x" % (x * 4, y * 4, 255 - 2 * (x + y)) for y in range(64) for x in range(64))
    image = ("gsave 36 36 translate 128 128 scale 64 64 8 [64 0 0 -64 0 64] <%s> false 3 colorimage grestore\n"
             % data)
    for path in [ps_file(out, "ps_marks", (200, 300), [MARKS]),
                 ps_file(out, "ps_image", (200, 200), [image])]:
        if path:
            files.append(path)
    return files


def calculator_pages(out):
    work = os.path.join(out, "shadings")
    os.makedirs(work, exist_ok=True)
    files = []
    for path in shading_corpus.hand_pages(work):
        with open(path, "rb") as f:
            data = f.read()
        if b"/FunctionType 4" in data:
            target = os.path.join(out, "calc_" + os.path.basename(path))
            os.rename(path, target)
            files.append(target)
    shutil.rmtree(work)
    return files


def pikepdf_pages(out):
    try:
        import pikepdf
    except ImportError:
        print("missing: python3-pikepdf")
        return []
    base = ps_file(out, "rotation_base", (200, 300), [MARKS])
    if base is None:
        return []
    files = []
    for rotate in (90, 180, 270, -90, 450):
        with pikepdf.open(base) as pdf:
            pdf.pages[0].obj.Rotate = rotate
            path = os.path.join(out, "rotate_%s.pdf" % str(rotate).replace("-", "m"))
            pdf.save(path)
            files.append(path)
    def without_boxes(pdf):
        page = pdf.pages[0].obj
        for key in ("/MediaBox", "/CropBox"):
            if key in page:
                del page[key]

    with pikepdf.open(base) as pdf:
        without_boxes(pdf)
        pdf.Root.Pages.MediaBox = pikepdf.Array([0, 0, 200, 300])
        pdf.Root.Pages.CropBox = pikepdf.Array([5, 15, 190, 280])
        path = os.path.join(out, "inherited_boxes.pdf")
        pdf.save(path)
        files.append(path)
    with pikepdf.open(base) as pdf:
        without_boxes(pdf)
        path = os.path.join(out, "no_mediabox.pdf")
        pdf.save(path)
        files.append(path)
    # Optional content: the blue square's group is OFF in the default
    # configuration, the red one's ON.
    pdf = pikepdf.new()
    on = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name=pikepdf.String("shown")))
    off = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name=pikepdf.String("hidden")))
    content = (b"/OC /on BDC 0.9 0.1 0.1 rg 20 20 80 80 re f EMC\n"
               b"/OC /off BDC 0.1 0.1 0.9 rg 100 100 80 80 re f EMC\n"
               b"0 0.6 0 rg 120 20 60 40 re f\n")
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=pikepdf.Array([0, 0, 200, 200]),
                              Resources=pikepdf.Dictionary(Properties=pikepdf.Dictionary(on=on, off=off)),
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.Root.OCProperties = pikepdf.Dictionary(
        OCGs=pikepdf.Array([on, off]),
        D=pikepdf.Dictionary(ON=pikepdf.Array([on]), OFF=pikepdf.Array([off])))
    path = os.path.join(out, "oc_off.pdf")
    pdf.save(path)
    files.append(path)
    os.remove(base)
    return files


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = ps_pages(out) + render_corpus.cairo_pages(out) + calculator_pages(out) + pikepdf_pages(out)
    for path in files:
        print(path)


if __name__ == "__main__":
    main()
