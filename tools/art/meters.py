"""The deck's readouts: the VU meters' needle and face, the tape counter wheel."""

import math

import cairo
import numpy as np
from PIL import Image, ImageDraw

from .drawing import blurred_mask, font, label
from .layout import DECK_H, DECK_W, FRAMES, LAYOUT
from .raster import canvas, downsample, rgba_from_surface, stack_frames


# VU meter: the face is printed on the deck, the needle strip turns over it.
# Meter geometry in the meter's own pixels at the deck's scale.

METER_W = LAYOUT["meterLeft"][2] * DECK_W
METER_H = LAYOUT["meterLeft"][3] * DECK_H
PIVOT = (METER_W / 2.0, 150.0)
SWEEP = math.radians(47.0)
NEEDLE_W, NEEDLE_H = 234, 108     # a needle frame


def vu_position(x_vu):
    """Needle position 0..1 of a VU reading, as the meter maps it."""
    t = (min(x_vu, 3.0) + 20.0) / 23.0 * 4.07549
    return min(1.0, max(0.0, math.exp(t) * 0.0206547))


def needle_angle(p):
    return -SWEEP + 2 * SWEEP * p


def needle_strip():
    sx, sy = NEEDLE_W / METER_W, NEEDLE_H / METER_H
    length = 114.0
    frames = []
    for k in range(FRAMES):
        # frame k sits where the accessor shows position (k/127 - 0.17) / 0.65
        p = (k / (FRAMES - 1) - 0.17) / (0.82 - 0.17)
        a = needle_angle(p)
        tip = (PIVOT[0] + length * math.sin(a), PIVOT[1] - length * math.cos(a))

        def needle(c, width):
            c.move_to(*PIVOT)
            c.line_to(*tip)
            c.set_line_width(width)
            c.set_line_cap(cairo.LINE_CAP_ROUND)
            c.stroke()

        def to_image(c):
            c.scale(sx, sy)
            c.translate(0, -0.2 * METER_H)

        shadow = blurred_mask(NEEDLE_W, NEEDLE_H,
                              lambda c: (to_image(c), c.translate(3, 4),
                                         needle(c, 2.8)), 2.0)
        s, c = canvas(NEEDLE_W, NEEDLE_H)
        c.set_source_rgba(0.2, 0.1, 0.0, 0.35)
        c.mask_surface(shadow, 0, 0)
        to_image(c)
        c.set_source_rgb(0.07, 0.06, 0.05)
        needle(c, 2.6)
        # a thin red tip segment
        c.move_to(PIVOT[0] + 0.82 * length * math.sin(a),
                  PIVOT[1] - 0.82 * length * math.cos(a))
        c.line_to(*tip)
        c.set_source_rgb(0.72, 0.10, 0.06)
        c.set_line_width(2.6)
        c.stroke()
        frames.append(rgba_from_surface(s))
    return stack_frames(frames)


def draw_vu_face(ctx, ox, oy, channel):
    w, h = METER_W, METER_H
    ctx.save()
    ctx.translate(ox, oy)
    ctx.rectangle(0, 0, w, h)
    ctx.clip()
    g = cairo.RadialGradient(w / 2, h * 0.75, 10, w / 2, h * 0.75, w * 0.62)
    g.add_color_stop_rgb(0.0, 1.00, 0.88, 0.62)
    g.add_color_stop_rgb(0.6, 0.93, 0.74, 0.42)
    g.add_color_stop_rgb(1.0, 0.62, 0.42, 0.18)
    ctx.set_source(g)
    ctx.paint()
    ink = (0.14, 0.09, 0.05)
    red = (0.74, 0.13, 0.07)
    px, py = PIVOT
    radius = 104.0

    def polar(p, rr):
        a = needle_angle(p)
        return px + rr * math.sin(a), py - rr * math.cos(a)

    # arcs: thin black over the whole scale, thick red over the loud end
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    ctx.new_path()
    ctx.arc(px, py, radius, -math.pi / 2 - SWEEP, -math.pi / 2 + SWEEP)
    ctx.set_source_rgb(*ink)
    ctx.set_line_width(1.6)
    ctx.stroke()
    p0 = vu_position(0.0)
    ctx.arc(px, py, radius + 3.5, -math.pi / 2 + needle_angle(p0), -math.pi / 2 + SWEEP)
    ctx.set_source_rgb(*red)
    ctx.set_line_width(6.0)
    ctx.stroke()
    marks = [(-20, True), (-15, False), (-10, True), (-7, True), (-6, False),
             (-5, True), (-4, False), (-3, True), (-2, True), (-1, True),
             (0, True), (1, True), (2, True)]
    for value, major in marks:
        p = min(1.0, vu_position(value))
        colour = red if value >= 0 else ink
        x0, y0 = polar(p, radius)
        x1, y1 = polar(p, radius + (13 if major else 7))
        ctx.move_to(x0, y0)
        ctx.line_to(x1, y1)
        ctx.set_source_rgb(*colour)
        ctx.set_line_width(1.8 if major else 1.2)
        ctx.stroke()
        if major:
            text = ("+%d" % value) if value > 0 else str(value)
            tx, ty = polar(p, radius + 24)
            label(ctx, text, tx, ty, 13, colour=colour, tracking=0.0,
                  engraved=False)
    # percent dots under the arc
    for q in np.linspace(0.0, 1.0, 11):
        x0, y0 = polar(q, radius - 6)
        ctx.arc(x0, y0, 1.1, 0, 2 * math.pi)
        ctx.set_source_rgb(*ink)
        ctx.fill()
    label(ctx, "VU", px, 76, 22, colour=ink, tracking=0.05, engraved=False)
    label(ctx, channel, 18, h - 14, 13, colour=ink, tracking=0.0, engraved=False)
    # the pivot cover
    g = cairo.RadialGradient(px, h + 6, 2, px, h + 6, 26)
    g.add_color_stop_rgb(0, 0.20, 0.19, 0.18)
    g.add_color_stop_rgb(1, 0.06, 0.05, 0.05)
    ctx.arc(px, h + 10, 24, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    # glass sheen
    g = cairo.LinearGradient(0, 0, w * 0.5, h)
    g.add_color_stop_rgba(0.0, 1, 1, 1, 0.16)
    g.add_color_stop_rgba(0.45, 1, 1, 1, 0.02)
    g.add_color_stop_rgba(1.0, 1, 1, 1, 0.0)
    ctx.rectangle(0, 0, w, h)
    ctx.set_source(g)
    ctx.paint()
    ctx.restore()


# Tape counter wheel: white digits on a black drum, rolling upwards.

def counter_strip():
    ss = 4
    w, h = 17 * ss, 27 * ss
    size = 19 * ss
    pitch = 20.0 * ss
    f = font(size)
    digits = []
    for d in range(10):
        img = Image.new("L", (w, int(size * 1.4)), 0)
        ImageDraw.Draw(img).text((w / 2, img.height / 2), str(d), font=f,
                                 fill=255, anchor="mm")
        digits.append(np.asarray(img, np.float32) / 255.0)
    dh = digits[0].shape[0]
    yy = (np.arange(h, dtype=np.float32) + 0.5 - h / 2) / (h / 2)
    drum = (0.30 + 0.70 * np.cos(yy * 1.05)) [:, None]
    frames = []
    for k in range(FRAMES):
        s = 10.0 * k / (FRAMES - 1)
        ink = np.zeros((h, w), np.float32)
        for d in range(10):
            off = ((d - s + 5.0) % 10.0) - 5.0
            if abs(off) > 1.6:
                continue
            top = int(round(h / 2 + off * pitch - dh / 2))
            a, b = max(top, 0), min(top + dh, h)
            if b > a:
                ink[a:b] = np.maximum(ink[a:b], digits[d][a - top:b - top])
        value = (0.035 + 0.89 * ink) * drum
        rgb = np.stack([value * 0.98, value * 0.97, value * 0.93], -1)
        rgba = np.concatenate([rgb, np.ones((h, w, 1), np.float32)], -1)
        frames.append((np.clip(downsample(rgba, ss), 0, 1) * 255 + 0.5).astype(np.uint8))
    return stack_frames(frames)
