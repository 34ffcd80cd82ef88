"""Renders the group scenes of group_oracle_test.cpp with pycairo and
compares them with the compositor's pages.

usage: group_oracle.py DIR (DIR holds scenes.json and NAME.rgb per scene)
Scene ops: ["rect", x0, y0, x1, y1, r, g, b, alpha, blend],
["push", isolated], ["pop", alpha, blend]; colours in bytes, blends
"normal" or "multiply"; the page is white.
"""
import json
import os
import sys

import cairo
import numpy as np

DIR = sys.argv[1]
OPS = {"normal": cairo.OPERATOR_OVER, "multiply": cairo.OPERATOR_MULTIPLY}


def render(scene):
    w, h = scene["width"], scene["height"]
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    for op in scene["ops"]:
        if op[0] == "rect":
            _, x0, y0, x1, y1, r, g, b, a, blend = op
            ctx.set_operator(OPS[blend])
            ctx.set_source_rgba(r / 255.0, g / 255.0, b / 255.0, a)
            ctx.rectangle(x0, y0, x1 - x0, y1 - y0)
            ctx.fill()
        elif op[0] == "push":
            parent = ctx.get_group_target()
            ctx.push_group()
            if not op[1]:
                # A non-isolated group starts from its backdrop.
                ctx.set_operator(cairo.OPERATOR_SOURCE)
                ctx.set_source_surface(parent, 0, 0)
                ctx.paint()
        elif op[0] == "pop":
            _, a, blend = op
            ctx.pop_group_to_source()
            ctx.set_operator(OPS[blend])
            ctx.paint_with_alpha(a)
    surface.flush()
    data = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, surface.get_stride())[:, : w * 4]
    bgra = data.reshape(h, w, 4).astype(np.int32)
    return bgra[:, :, [2, 1, 0]]


def main():
    scenes = json.load(open(os.path.join(DIR, "scenes.json")))
    worst = 0
    failed = []
    for scene in scenes:
        ref = render(scene)
        ours = np.fromfile(os.path.join(DIR, scene["name"] + ".rgb"), dtype=np.uint8)
        ours = ours.reshape(scene["height"], scene["width"], 3).astype(np.int32)
        d = int(np.abs(ours - ref).max())
        worst = max(worst, d)
        print("%s: max difference %d" % (scene["name"], d))
        if d > 2:
            y, x = np.unravel_index(np.abs(ours - ref).max(axis=2).argmax(), ref.shape[:2])
            failed.append("%s (%d at %d,%d: ours %s cairo %s)" % (scene["name"], d, x, y, ours[y, x], ref[y, x]))
    if failed:
        print("FAILED: " + "; ".join(failed))
        sys.exit(1)
    print("group oracle: all scenes within 2, worst %d" % worst)


main()
