"""Indexed, Separation and DeviceN spaces over DeviceRGB with tint
transforms of every function type: `pdfdump colour` against ghostscript's
rendering of a page filled with the same colour, within 3/255.

usage: colour_oracle.py PDFDUMP SCRATCH_DIR
"""
import random
import subprocess
import sys

from pdf_objects import write_pdf

rng = random.Random(26)


def stream(d, data):
    return b"<< " + d.encode() + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def sampled(m, size=4):
    n = 3
    count = n * size ** m
    data = bytes(rng.randint(0, 255) for _ in range(count))
    return stream("/FunctionType 0 /Domain [%s] /Range [0 1 0 1 0 1] /Size [%s] /BitsPerSample 8" % (
        " ".join(["0 1"] * m), " ".join([str(size)] * m)), data)


# Colour spaces (as objects) and the colours to paint in each.
SPACES = [
    (b"[/Indexed /DeviceRGB 3 <ff0000 00ff00 3366cc 808080>]", [[0], [1], [2], [3]]),
    (b"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.2 0.5 0.9] /N 1.5 >>]",
     [[0], [0.3], [0.7], [1]]),
    (b"[/Separation /Spot /DeviceRGB %s]", [[0], [0.2], [0.55], [0.9]], sampled(1)),
    (b"[/Separation /Spot /DeviceRGB << /FunctionType 3 /Domain [0 1] /Bounds [0.4] /Encode [0 1 1 0] "
     b"/Functions [<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0] /N 1 >> "
     b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 1 0] /N 2 >>] >>]", [[0.1], [0.38], [0.45], [0.95]]),
    (b"[/Separation /Spot /DeviceRGB %s]", [[0], [0.25], [0.6], [1]],
     stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", b"{ dup 0.5 mul exch dup dup mul 1 exch sub }")),
    (b"[/DeviceN [/A /B] /DeviceRGB %s]", [[0, 0], [0.2, 0.8], [0.5, 0.5], [1, 0.3]],
     stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
            b"{ 2 copy add 2 div 3 1 roll exch 1 exch sub exch }")),
    (b"[/DeviceN [/A /B] /DeviceRGB %s]", [[0, 0], [0.3, 0.6], [0.5, 0.5], [0.9, 0.1]], sampled(2)),
]


def main():
    pdfdump, scratch = sys.argv[1], sys.argv[2]
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    space_numbers = []
    pages = []
    for entry in SPACES:
        text, colours = entry[0], entry[1]
        if len(entry) > 2:
            objs.append(entry[2])
            text = text % (b"%d 0 R" % len(objs))
        objs.append(text)
        number = len(objs)
        space_numbers.append(number)
        for c in colours:
            content = b"/CS0 cs " + b" ".join(b"%g" % v for v in c) + b" sc 0 0 8 8 re f"
            objs.append(stream("", content))
            contents = len(objs)
            objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 8] /Contents %d 0 R "
                        b"/Resources << /ColorSpace << /CS0 %d 0 R >> >> >>" % (contents, number))
            pages.append((len(objs), number, c))
    objs[1] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (len(pages), b" ".join(b"%d 0 R" % p[0] for p in pages))
    path = scratch + "/colours.pdf"
    write_pdf(path, objs)
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r36",
                    "-sOutputFile=" + scratch + "/page%03d.ppm", path], check=True, capture_output=True)
    failures = 0
    for i, (page, number, colour) in enumerate(pages):
        with open(scratch + "/page%03d.ppm" % (i + 1), "rb") as f:
            data = f.read()
        # P6, width, height, maximum, then the pixels; comment lines skipped.
        header = []
        pos = 0
        while len(header) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            header.append(data[pos:end])
            pos = end
        pixels = data[pos + 1:]
        width, height = int(header[1]), int(header[2])
        centre = (width * (height // 2) + width // 2) * 3
        want = list(pixels[centre:centre + 3])
        r = subprocess.run([pdfdump, "colour", path, str(number), "rgb"] + ["%g" % v for v in colour],
                           capture_output=True, text=True)
        if r.returncode != 0:
            print("FAIL", number, colour, r.stderr)
            failures += 1
            continue
        lines = dict((l.split()[0], [int(v) for v in l.split()[1:]]) for l in r.stdout.splitlines())
        fixed = [v * 255 / 65536 for v in lines["fixed"]]
        got = lines["bytes"]
        if any(abs(a - b) > 3 for a, b in zip(fixed, want)) or any(abs(a - b) > 3 for a, b in zip(got, want)):
            failures += 1
            print("FAIL space", number, colour, "ghostscript", want, "fixed", fixed, "bytes", got)
    print("pages=%d failures=%d" % (len(pages), failures))
    sys.exit(1 if failures else 0)


main()
