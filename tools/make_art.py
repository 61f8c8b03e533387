#!/usr/bin/python3
"""Draws every picture of the cassette-deck editor.

Usage: make_art.py <out>

Writes <out>/images/*.png (the deck, its controls and filmstrips) and
<out>/cassette/cassetteAge001.png ... cassetteAge128.png. Same input, same
bytes: every random choice comes from a fixed seed and the PNG writer runs
with fixed settings.

Written in Python (numpy, PIL and cairo from the distribution) rather than
as a C++ tool because it runs when the build is configured: the catalogues
must exist before the plug-in library compiles, so the generator cannot be a
target of the same build.
"""

import math
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import cairo
import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONT_PATH = os.path.join(HERE, "..", "resources", "assets", "fonts",
                         "Montserrat-SemiBold.ttf")

DECK_W, DECK_H = 1800, 880          # background and sticker
VIEW_W, VIEW_H = 1020, 500          # the editor's default size
FRAMES = 128
REEL_FRAMES = 120
TAPE_FRAMES = 240
CASSETTE_W, CASSETTE_H = 596, 366

# Widget rectangles as fractions of the editor window (x, y, w, h).
LAYOUT = {
    "preset": (0.148, 0.302, 0.199, 0.044),
    "previous": (0.128, 0.302, 0.02, 0.044),
    "next": (0.347, 0.302, 0.02, 0.044),
    "cassette": (0.0833, 0.374, 0.3324, 0.432),
    "stereo": (0.1362, 0.532, 0.0147, 0.066),
    "azimuth_x": (0.2039, 0.836, 0.0196, 0.04),
    "azimuth_y": (0.2608, 0.836, 0.0196, 0.04),
    "counter": (0.4561, 0.2102, 0.0389, 0.033),
    "counter_reset": (0.5105, 0.195, 0.0294, 0.082),
    "time": (0.4549, 0.426, 0.05, 0.106),
    "feedback": (0.5461, 0.426, 0.05, 0.106),
    "noise": (0.4549, 0.652, 0.05, 0.106),
    "bad_cable": (0.5451, 0.652, 0.05, 0.106),
    "led_0": (0.4618, 0.854, 0.0373, 0.078),
    "led_1": (0.5069, 0.854, 0.0373, 0.078),
    "led_2": (0.552, 0.854, 0.0373, 0.078),
    "age": (0.6471, 0.37, 0.0392, 0.205),
    "bias": (0.7225, 0.37, 0.0392, 0.205),
    "dirt": (0.798, 0.37, 0.0392, 0.205),
    "freq_resp": (0.8735, 0.37, 0.0392, 0.205),
    "depth": (0.6451, 0.612, 0.0686, 0.148),
    "rate": (0.7471, 0.612, 0.0686, 0.148),
    "jitter": (0.848, 0.612, 0.0686, 0.148),
    "input": (0.6373, 0.844, 0.048, 0.098),
    "output": (0.7167, 0.844, 0.048, 0.098),
    "power": (0.8843, 0.84, 0.03, 0.11),
    "meter_left": (0.6206, 0.066, 0.1529, 0.136),
    "meter_right": (0.7873, 0.066, 0.1529, 0.136),
}

KNOB_STRIPS = {   # strip name: (layout entry, frame size)
    "knob_time": ("time", 90), "knob_feedback": ("feedback", 90),
    "knob_noise": ("noise", 90), "knob_bad_cable": ("bad_cable", 90),
    "knob_depth": ("depth", 120), "knob_rate": ("rate", 120),
    "knob_jitter": ("jitter", 120), "knob_input": ("input", 90),
    "knob_output": ("output", 90), "knob_xy": ("azimuth_x", 37),
}
FADERS = ("age", "bias", "dirt", "freq_resp")
FADER_W, FADER_H = 80, 190
NEEDLE_W, NEEDLE_H = 234, 108

LABEL = (0.80, 0.80, 0.79)
LABEL_DIM = (0.55, 0.55, 0.55)
ACCENT = (0.93, 0.50, 0.19)


def deck_rect(name):
    x, y, w, h = LAYOUT[name]
    return x * DECK_W, y * DECK_H, w * DECK_W, h * DECK_H


def view_rect(name, width=VIEW_W, height=VIEW_H):
    """Integer bounds the editor gives a widget (float products, rounded)."""
    return tuple(int(round(float(np.float32(f) * np.float32(s))))
                 for f, s in zip(LAYOUT[name], (width, height, width, height)))


def knob_value_angle(v):
    """Knob pointer angle, clockwise from twelve o'clock: 7 to 5 o'clock."""
    return math.radians(-135.0 + 270.0 * v)


def fader_cap_row(v):
    """Cap centre in a fader frame: value 1 at 15 % of the height, 0 at 70 %."""
    return FADER_H * (0.70 - 0.55 * v)


# ----------------------------------------------------------------------------
# Pixel helpers

def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def box_blur(field, n, axis):
    pad = [(0, 0), (0, 0)]
    pad[axis] = (n // 2 + 1, n // 2)
    c = np.cumsum(np.pad(field, pad, mode="edge"), axis=axis, dtype=np.float64)
    hi = np.take(c, range(n, c.shape[axis]), axis=axis)
    lo = np.take(c, range(0, c.shape[axis] - n), axis=axis)
    return ((hi - lo) / n).astype(np.float32)


def blur(field, radius):
    """Near-Gaussian blur: three box passes each way."""
    n = max(1, int(round(radius * 1.2)) * 2 + 1)
    for _ in range(3):
        field = box_blur(box_blur(field, n, 0), n, 1)
    return field


def smooth_noise(rng, h, w, cell):
    """Value noise in [0, 1] with features about `cell` pixels wide."""
    small = rng.random((h // cell + 3, w // cell + 3)).astype(np.float32)
    img = Image.fromarray(small, mode="F").resize(
        ((w // cell + 3) * cell, (h // cell + 3) * cell), Image.BICUBIC)
    return np.asarray(img, dtype=np.float32)[cell:cell + h, cell:cell + w]


def fractal_noise(rng, h, w, cells):
    total = np.zeros((h, w), np.float32)
    weight = 0.0
    for i, cell in enumerate(cells):
        a = 0.55 ** i
        total += a * smooth_noise(rng, h, w, cell)
        weight += a
    total /= weight
    lo, hi = np.percentile(total, 1), np.percentile(total, 99)
    return np.clip((total - lo) / (hi - lo), 0.0, 1.0)


def surface_from_rgba(rgba):
    """Cairo surface from straight float RGBA."""
    h, w = rgba.shape[:2]
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    buf = np.ndarray((h, s.get_stride() // 4, 4), np.uint8, s.get_data())
    a = np.clip(rgba[..., 3:4], 0.0, 1.0)
    pm = np.clip(rgba[..., :3], 0.0, 1.0) * a
    buf[:, :w, 0] = (pm[..., 2] * 255 + 0.5).astype(np.uint8)
    buf[:, :w, 1] = (pm[..., 1] * 255 + 0.5).astype(np.uint8)
    buf[:, :w, 2] = (pm[..., 0] * 255 + 0.5).astype(np.uint8)
    buf[:, :w, 3] = (a[..., 0] * 255 + 0.5).astype(np.uint8)
    s.mark_dirty()
    return s


def rgba_from_surface(s):
    """Straight 8-bit RGBA array from a cairo ARGB32 surface."""
    s.flush()
    w, h = s.get_width(), s.get_height()
    buf = np.ndarray((h, s.get_stride() // 4, 4), np.uint8, s.get_data())[:, :w]
    a = buf[..., 3].astype(np.float32)
    safe = np.maximum(a, 1.0)
    out = np.empty((h, w, 4), np.uint8)
    for dst, src in ((0, 2), (1, 1), (2, 0)):
        out[..., dst] = np.clip(buf[..., src] * 255.0 / safe + 0.5, 0, 255)
    out[..., 3] = buf[..., 3]
    out[a == 0, :3] = 0
    return out


def mask_surface(arr):
    """A8 surface from a 2-D array of 0..255 or 0..1 floats."""
    arr = np.asarray(arr)
    if arr.dtype != np.uint8:
        arr = (np.clip(arr, 0.0, 1.0) * 255 + 0.5).astype(np.uint8)
    h, w = arr.shape
    s = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    buf = np.ndarray((h, s.get_stride()), np.uint8, s.get_data())
    buf[:, :w] = arr
    s.mark_dirty()
    return s


def mask_array(s):
    s.flush()
    w, h = s.get_width(), s.get_height()
    return np.ndarray((h, s.get_stride()), np.uint8, s.get_data())[:, :w].copy()


def blurred_mask(w, h, draw, radius):
    """Blurred A8 mask of whatever `draw(ctx)` fills."""
    s = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    ctx = cairo.Context(s)
    draw(ctx)
    if radius > 0:
        img = Image.fromarray(mask_array(s), "L").filter(
            ImageFilter.GaussianBlur(radius))
        return mask_surface(np.asarray(img))
    return s


def rounded_rect(ctx, x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def drop_shadow(ctx, w, h, path, blur, dx, dy, alpha):
    def draw(c):
        path(c)
        c.fill()
    m = blurred_mask(w, h, draw, blur)
    ctx.set_source_rgba(0, 0, 0, alpha)
    ctx.mask_surface(m, dx, dy)


def inner_shadow(ctx, w, h, path, blur, dy, alpha):
    """Shadow cast inside a recess by its upper rim."""
    def draw(c):
        c.set_source_rgba(0, 0, 0, 1)
        c.paint()
        c.set_operator(cairo.OPERATOR_CLEAR)
        path(c)
        c.fill()
    m = blurred_mask(w, h, draw, blur)
    ctx.save()
    path(ctx)
    ctx.clip()
    ctx.set_source_rgba(0, 0, 0, alpha)
    ctx.mask_surface(m, 0, dy)
    ctx.restore()


_fonts = {}


def font(size):
    if size not in _fonts:
        _fonts[size] = ImageFont.truetype(FONT_PATH, size)
    return _fonts[size]


def text_mask(text, size, tracking=0.0):
    """(A8 surface, x of the centre, y of the middle of the capitals)."""
    f = font(size)
    pad = 4
    ascent, descent = f.getmetrics()
    if tracking == 0.0:
        width = f.getlength(text)
    else:
        adv = [f.getlength(ch) for ch in text]
        width = sum(adv) + tracking * size * (len(text) - 1)
    img = Image.new("L", (int(math.ceil(width)) + 2 * pad,
                          ascent + descent + 2 * pad), 0)
    d = ImageDraw.Draw(img)
    if tracking == 0.0:
        d.text((pad, pad), text, font=f, fill=255)
    else:
        x = pad
        for ch, a in zip(text, adv):
            d.text((x, pad), ch, font=f, fill=255)
            x += a + tracking * size
    top, bottom = f.getbbox("H")[1], f.getbbox("H")[3]
    return mask_surface(np.asarray(img)), pad + width / 2, pad + (top + bottom) / 2


def label(ctx, text, cx, cy, size, colour=LABEL, tracking=0.12, engraved=True,
          alpha=1.0):
    m, ox, oy = text_mask(text, size, tracking)
    x, y = round(cx - ox), round(cy - oy)
    if engraved:
        ctx.set_source_rgba(0, 0, 0, 0.8 * alpha)
        ctx.mask_surface(m, x, y - 1)
        ctx.set_source_rgba(1, 1, 1, 0.07 * alpha)
        ctx.mask_surface(m, x, y + 1)
    ctx.set_source_rgba(*colour, alpha)
    ctx.mask_surface(m, x, y)


def save_png(img, path, level=6):
    img.save(path, format="PNG", compress_level=level)


def stack_frames(frames):
    return Image.fromarray(np.concatenate(frames, axis=0), "RGBA")


def downsample(arr, ss):
    h, w = arr.shape[0] // ss, arr.shape[1] // ss
    return arr.reshape(h, ss, w, ss, *arr.shape[2:]).mean(axis=(1, 3))


def premultiplied_to_rgba8(p):
    """Premultiplied float RGBA to straight 8-bit RGBA."""
    a = p[..., 3:4]
    rgb = np.where(a > 1e-6, p[..., :3] / np.maximum(a, 1e-6), 0.0)
    out = np.concatenate([rgb, a], axis=-1)
    return (np.clip(out, 0.0, 1.0) * 255 + 0.5).astype(np.uint8)


# ----------------------------------------------------------------------------
# Knobs: a black knurled skirt under a spun-aluminium cap, lit from the top
# left; only the knurl and the pointer turn.

def knob_strip(size, pointer, cap_tone):
    ss = 2 if size > 40 else 4
    n = size * ss
    half = n / 2.0
    yy, xx = np.mgrid[0:n, 0:n].astype(np.float32)
    x = (xx + 0.5 - half) / half
    y = (yy + 0.5 - half) / half
    r = np.hypot(x, y)
    phi = np.arctan2(x, -y)              # clockwise from twelve o'clock
    px = 1.0 / half
    rs = 0.86                            # skirt
    rc = 0.62 if size > 40 else 0.50     # cap
    light = np.array([-0.45, -0.89], np.float32)
    with np.errstate(invalid="ignore", divide="ignore"):
        nx, ny = np.where(r > 0, x / r, 0), np.where(r > 0, y / r, 0)
    facing = -(nx * light[0] + ny * light[1]) * -1.0   # rim facing the light
    tangent_light = -ny * light[0] + nx * light[1]

    shadow_d = np.hypot(x - 0.03, y - 0.08)
    shadow_a = 0.75 * smoothstep(1.0, 0.80, shadow_d) ** 1.5
    skirt_cov = np.clip((rs - r) / px + 0.5, 0, 1)
    cap_cov = np.clip((rc - r) / px + 0.5, 0, 1)

    # Spun cap: concentric micro-grooves and a two-lobed sheen fixed to the light.
    rng = np.random.default_rng(7 + size)
    grooves = rng.standard_normal(4096).astype(np.float32)
    grooves = np.convolve(grooves, np.ones(9) / 3, mode="same")
    groove = grooves[np.clip((r * 1200).astype(int), 0, 4095)]
    sheen = (0.5 + 0.5 * np.cos(2 * (phi + 0.55))) ** 4
    cap_v = cap_tone + 0.22 * sheen + 0.008 * groove - 0.10 * (r / rc) ** 2
    bevel = smoothstep(rc - 0.07, rc, r) * cap_cov
    cap_v = cap_v + bevel * (0.22 * facing - 0.04)
    cap_rgb = np.stack([cap_v * 0.98, cap_v * 0.99, cap_v * 1.02], -1)
    gap = smoothstep(rc - 0.005, rc + 0.015, r) * smoothstep(rc + 0.05, rc + 0.02, r)

    frames = []
    ridges = 40 if size > 40 else 18
    pw = 0.055 if size > 40 else 0.12
    for k in range(FRAMES):
        v = k / (FRAMES - 1)
        rot = knob_value_angle(v)
        ph = ridges * (phi - rot)
        ridge = np.cos(ph)
        skirt_v = (0.085 + 0.06 * np.clip(facing, -0.3, 1) +
                   0.045 * np.sin(ph) * tangent_light + 0.018 * ridge)
        skirt_v = skirt_v - 0.05 * gap
        edge = smoothstep(rs - 0.05, rs, r)
        skirt_v = skirt_v * (1 - 0.5 * edge) + 0.10 * edge * np.clip(facing, 0, 1)
        skirt_rgb = np.repeat(skirt_v[..., None], 3, -1)

        d = (math.sin(rot), -math.cos(rot))
        along = x * d[0] + y * d[1]
        perp = np.abs(x * d[1] - y * d[0])
        if size > 40:
            r0, r1 = 0.12, rc - 0.07
        else:
            r0, r1 = 0.18, rs - 0.06
        line = (np.clip((pw / 2 - perp) / px + 0.5, 0, 1) *
                np.clip((along - r0) / px + 0.5, 0, 1) *
                np.clip((r1 - along) / px + 0.5, 0, 1))

        p = np.zeros((n, n, 4), np.float32)
        p[..., 3] = shadow_a
        top = np.where(cap_cov[..., None] > 0,
                       cap_rgb * cap_cov[..., None] + skirt_rgb * (1 - cap_cov[..., None]),
                       skirt_rgb)
        top = top * (1 - line[..., None]) + np.asarray(pointer, np.float32) * line[..., None]
        p[..., :3] = p[..., :3] * (1 - skirt_cov[..., None]) + top * skirt_cov[..., None]
        p[..., 3] = p[..., 3] * (1 - skirt_cov) + skirt_cov
        frames.append(premultiplied_to_rgba8(downsample(p, ss)))
    return stack_frames(frames)


# ----------------------------------------------------------------------------
# Faders: a ribbed cap riding in the slot printed on the deck.

def fader_strip():
    ss = 1
    cap_w, cap_h = 58.0, 30.0

    def cap_path(c, yc):
        rounded_rect(c, 40 - cap_w / 2, yc - cap_h / 2, cap_w, cap_h, 4)

    shadow = blurred_mask(FADER_W, 80, lambda c: (cap_path(c, 40), c.fill()), 4)
    frames = []
    for k in range(FRAMES):
        yc = fader_cap_row(k / (FRAMES - 1))
        s = cairo.ImageSurface(cairo.FORMAT_ARGB32, FADER_W * ss, FADER_H * ss)
        c = cairo.Context(s)
        c.scale(ss, ss)
        c.set_source_rgba(0, 0, 0, 0.75)
        c.mask_surface(shadow, 0, yc - 40 + 6)
        x0, y0 = 40 - cap_w / 2, yc - cap_h / 2
        # body
        g = cairo.LinearGradient(0, y0, 0, y0 + cap_h)
        g.add_color_stop_rgb(0.0, 0.34, 0.34, 0.35)
        g.add_color_stop_rgb(0.12, 0.20, 0.20, 0.21)
        g.add_color_stop_rgb(0.85, 0.09, 0.09, 0.10)
        g.add_color_stop_rgb(1.0, 0.04, 0.04, 0.05)
        cap_path(c, yc)
        c.set_source(g)
        c.fill()
        # concave face, lit from above: dark under the top lip, bright lower edge
        fx, fy, fw, fh = x0 + 3, y0 + 3, cap_w - 6, cap_h - 7
        g = cairo.LinearGradient(0, fy, 0, fy + fh)
        g.add_color_stop_rgb(0.0, 0.06, 0.06, 0.07)
        g.add_color_stop_rgb(0.5, 0.13, 0.13, 0.14)
        g.add_color_stop_rgb(1.0, 0.24, 0.24, 0.25)
        rounded_rect(c, fx, fy, fw, fh, 2.5)
        c.set_source(g)
        c.fill()
        # ribs
        for i in range(-3, 4):
            if i == 0:
                continue
            yr = yc - 0.5 + i * 3.4
            c.rectangle(fx + 3, yr, fw - 6, 1)
            c.set_source_rgba(0, 0, 0, 0.55)
            c.fill()
            c.rectangle(fx + 3, yr + 1, fw - 6, 0.8)
            c.set_source_rgba(1, 1, 1, 0.07)
            c.fill()
        # pointer line across the face
        c.rectangle(fx + 1, yc - 1.1, fw - 2, 2.2)
        c.set_source_rgb(0.93, 0.92, 0.88)
        c.fill()
        # top lip highlight
        c.rectangle(x0 + 4, y0 + 0.6, cap_w - 8, 1)
        c.set_source_rgba(1, 1, 1, 0.25)
        c.fill()
        frames.append(rgba_from_surface(s))
    return stack_frames(frames)


# ----------------------------------------------------------------------------
# VU meter: the face is printed on the deck, the needle strip turns over it.
# Meter geometry in the meter's own pixels at the deck's scale.

METER_W = LAYOUT["meter_left"][2] * DECK_W
METER_H = LAYOUT["meter_left"][3] * DECK_H
PIVOT = (METER_W / 2.0, 150.0)
SWEEP = math.radians(47.0)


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
        s = cairo.ImageSurface(cairo.FORMAT_ARGB32, NEEDLE_W, NEEDLE_H)
        c = cairo.Context(s)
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


# ----------------------------------------------------------------------------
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


# ----------------------------------------------------------------------------
# The cassette picture and where its reels and tape window lie.

def cassette_geometry():
    """Reel centres, reel radius and tape window in cassette-picture pixels.

    The cassette view fits the picture into its bounds keeping the aspect
    ratio, but places the reels and the tape at fractions of its own size;
    the default window size tells where those fall on the picture."""
    _, _, vw, vh = view_rect("cassette")
    scale = min(vw / CASSETTE_W, vh / CASSETTE_H)
    ox = (vw - CASSETTE_W * scale) / 2
    oy = (vh - CASSETTE_H * scale) / 2

    def to_picture(fx, fy, fw, fh):
        return ((fx * vw - ox) / scale, (fy * vh - oy) / scale,
                fw * vw / scale, fh * vh / scale)

    reels = []
    for fx in (0.2299, 0.6359):
        x, y, w, h = to_picture(fx, 0.3415, 0.1275, 0.2104)
        reels.append((x + w / 2, y + h / 2, min(w, h) / 2))
    window = to_picture(0.4027, 0.3743, 0.1879, 0.1503)
    stereo = view_rect("stereo")
    cx, cy = view_rect("cassette")[:2]
    switch = ((stereo[0] - cx - ox) / scale, (stereo[1] - cy - oy) / scale,
              stereo[2] / scale, stereo[3] / scale)
    return reels, window, switch


PACK_MIN, PACK_MAX = 40.0, 118.0    # tape pack radius, empty and full


def reel_strip():
    size = 78
    frames = []
    for k in range(REEL_FRAMES):
        # frame k is turned k/119 of a turn clockwise; playing counts frames
        # down, so the hub turns anticlockwise like a take-up hub
        rot = 2 * math.pi * k / (REEL_FRAMES - 1)
        s = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
        c = cairo.Context(s)
        cx = cy = size / 2
        # the hole and the tape wound close to the hub
        c.arc(cx, cy, 38.5, 0, 2 * math.pi)
        c.set_source_rgb(0.05, 0.045, 0.04)
        c.fill()
        c.arc(cx, cy, 35.5, 0, 2 * math.pi)
        g = cairo.RadialGradient(cx, cy, 24, cx, cy, 36)
        g.add_color_stop_rgb(0, 0.24, 0.15, 0.09)
        g.add_color_stop_rgb(1, 0.15, 0.09, 0.05)
        c.set_source(g)
        c.fill()
        for rr in np.arange(27.5, 35.5, 1.3):
            c.arc(cx, cy, rr, 0, 2 * math.pi)
            c.set_source_rgba(0, 0, 0, 0.12)
            c.set_line_width(0.5)
            c.stroke()
        c.save()
        c.translate(cx, cy)
        c.rotate(rot)
        # hub ring with its tape clamp
        c.arc(0, 0, 27, 0, 2 * math.pi)
        c.arc_negative(0, 0, 17.5, 2 * math.pi, 0)
        c.set_source_rgb(0.90, 0.88, 0.82)
        c.fill()
        c.rectangle(-4.5, -27.2, 9, 5.5)
        c.set_source_rgb(0.70, 0.68, 0.62)
        c.fill()
        # six driving teeth
        for i in range(6):
            c.save()
            c.rotate(i * math.pi / 3)
            c.move_to(-3.0, -17.8)
            c.line_to(3.0, -17.8)
            c.line_to(2.0, -11.5)
            c.line_to(-2.0, -11.5)
            c.close_path()
            c.set_source_rgb(0.86, 0.84, 0.78)
            c.fill()
            c.restore()
        c.restore()
        # fixed light over the turning hub
        c.arc(cx, cy, 27, 0, 2 * math.pi)
        g = cairo.LinearGradient(cx - 27, cy - 27, cx + 27, cy + 27)
        g.add_color_stop_rgba(0, 1, 1, 1, 0.18)
        g.add_color_stop_rgba(0.5, 1, 1, 1, 0.0)
        g.add_color_stop_rgba(1, 0, 0, 0, 0.28)
        c.set_source(g)
        c.fill()
        # shadow of the shell rim inside the hole
        g = cairo.RadialGradient(cx, cy + 3, 30, cx, cy + 3, 39)
        g.add_color_stop_rgba(0, 0, 0, 0, 0)
        g.add_color_stop_rgba(1, 0, 0, 0, 0.75)
        c.arc(cx, cy, 38.5, 0, 2 * math.pi)
        c.set_source(g)
        c.fill()
        frames.append(rgba_from_surface(s))
    return stack_frames(frames)


def tape_strip():
    reels, (wx, wy, ww, wh), _ = cassette_geometry()
    ss = 3
    w, h = 114 * ss, 56 * ss
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    # picture coordinates of every supersampled pixel
    px = wx + (xx + 0.5) / w * ww
    py = wy + (yy + 0.5) / h * wh
    dl = np.hypot(px - reels[0][0], py - reels[0][1])
    dr = np.hypot(px - reels[1][0], py - reels[1][1])
    rng = np.random.default_rng(11)
    rings = np.convolve(rng.standard_normal(2048), np.ones(2) / 2, "same")
    ring_l = rings[np.clip((dl * 8).astype(int), 0, 2047)]
    ring_r = rings[np.clip((dr * 8).astype(int), 0, 2047)]
    # smoky window: the inside of the shell seen through clear plastic
    inside = 0.10 + 0.05 * (1 - (yy / h)) + 0.02 * np.sin(xx / w * math.pi)
    inside_rgb = np.stack([inside * 0.95, inside * 0.93, inside * 0.92], -1)
    glare = 0.045 * smoothstep(0.0, 0.5, 1 - np.abs((xx / w - yy / h * 0.6) - 0.25) * 6)
    frames = []
    total = PACK_MIN ** 2 + PACK_MAX ** 2
    for k in range(TAPE_FRAMES):
        wound_right = 1.0 - k / (TAPE_FRAMES - 1)    # frame 239: all on the left
        rr = math.sqrt(PACK_MIN ** 2 + wound_right * (PACK_MAX ** 2 - PACK_MIN ** 2))
        rl = math.sqrt(total - rr ** 2)
        rgb = inside_rgb.copy()
        for d, radius, ring in ((dl, rl, ring_l), (dr, rr, ring_r)):
            cov = np.clip((radius - d) * ss + 0.5, 0, 1)[..., None]
            tone = 0.20 + 0.018 * ring - 0.05 * (d / PACK_MAX)
            edge = smoothstep(radius - 2.5, radius - 0.3, d)
            tone = tone + 0.10 * edge
            pack = np.stack([tone * 1.25, tone * 0.80, tone * 0.52], -1)
            rgb = rgb * (1 - cov) + pack * cov
        rgb = rgb + glare[..., None]
        rgba = np.concatenate([rgb, np.ones((h, w, 1), np.float32)], -1)
        frames.append((np.clip(downsample(rgba, ss), 0, 1) * 255 + 0.5).astype(np.uint8))
    return stack_frames(frames)


class CassetteLayers:
    """The clean cassette and the layers that age it, built once."""

    def __init__(self):
        W, H = CASSETTE_W, CASSETTE_H
        reels, window, switch = cassette_geometry()
        self.reels, self.window = reels, window
        rng = np.random.default_rng(2024)

        def surface_draw(draw):
            s = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
            c = cairo.Context(s)
            draw(c)
            return rgba_from_surface(s).astype(np.float32) / 255.0

        def mask_draw(draw):
            s = cairo.ImageSurface(cairo.FORMAT_A8, W, H)
            c = cairo.Context(s)
            draw(c)
            return mask_array(s).astype(np.float32) / 255.0

        def shell_path(c):
            rounded_rect(c, 4, 3, W - 8, H - 6, 16)

        def label_path(c):
            rounded_rect(c, 24, 15, W - 48, 258, 9)

        def cutout_path(c):
            x0 = reels[0][0] - 52
            x1 = reels[1][0] + 52
            yc = reels[0][1]
            rounded_rect(c, x0, yc - 51, x1 - x0, 102, 51)

        def bottom_path(c):
            c.move_to(118, H - 3)
            c.line_to(148, 282)
            c.line_to(W - 148, 282)
            c.line_to(W - 118, H - 3)
            c.close_path()

        # -- shell
        def draw_shell(c):
            shell_path(c)
            g = cairo.LinearGradient(0, 0, 0, H)
            g.add_color_stop_rgb(0, 0.17, 0.17, 0.18)
            g.add_color_stop_rgb(1, 0.10, 0.10, 0.11)
            c.set_source(g)
            c.fill()
            bottom_path(c)
            c.set_source_rgb(0.14, 0.14, 0.15)
            c.fill()
            bottom_path(c)
            c.set_source_rgba(1, 1, 1, 0.08)
            c.set_line_width(1.2)
            c.stroke()
            # capstan and guide holes along the bottom edge
            for hx in (168, W - 168):
                c.arc(hx, H - 30, 9, 0, 2 * math.pi)
                c.set_source_rgb(0.03, 0.03, 0.03)
                c.fill()
            for hx, hw in ((218, 34), (W / 2 - 22, 44), (W - 252, 34)):
                c.rectangle(hx, H - 24, hw, 21)
                c.set_source_rgb(0.03, 0.03, 0.03)
                c.fill()
                c.rectangle(hx, H - 11, hw, 4)
                c.set_source_rgb(0.26, 0.16, 0.09)
                c.fill()
            # screws
            for sx, sy in ((22, 22), (W - 22, 22), (22, H - 22), (W - 22, H - 22),
                           (W / 2, 300)):
                g = cairo.RadialGradient(sx - 2, sy - 2, 1, sx, sy, 7)
                g.add_color_stop_rgb(0, 0.75, 0.75, 0.74)
                g.add_color_stop_rgb(1, 0.30, 0.30, 0.30)
                c.arc(sx, sy, 6.5, 0, 2 * math.pi)
                c.set_source(g)
                c.fill()
                c.set_source_rgba(0, 0, 0, 0.7)
                c.set_line_width(1.3)
                c.move_to(sx - 4, sy)
                c.line_to(sx + 4, sy)
                c.move_to(sx, sy - 4)
                c.line_to(sx, sy + 4)
                c.stroke()
            # moulded rim
            shell_path(c)
            c.set_source_rgba(1, 1, 1, 0.10)
            c.set_line_width(2)
            c.stroke()

        shell = surface_draw(draw_shell)

        # -- label (paper), its print and its cut-out
        paper = np.ones((H, W, 3), np.float32) * np.array([0.93, 0.90, 0.82], np.float32)
        fibre = fractal_noise(rng, H, W, [5, 14])
        paper *= (0.985 + 0.018 * fibre)[..., None]
        label_mask = mask_draw(lambda c: (label_path(c), c.fill()))
        cut = mask_draw(lambda c: (cutout_path(c), c.fill()))
        self.label_mask = label_mask * (1 - cut)

        def draw_print(c):
            # three stripes
            for i, col in enumerate(((0.95, 0.70, 0.15), (0.92, 0.45, 0.12),
                                     (0.78, 0.16, 0.10))):
                c.rectangle(24, 220 + i * 10, W - 48, 8)
                c.set_source_rgb(*col)
                c.fill()
            # writing lines
            for y in (62, 92):
                c.rectangle(96, y, W - 192, 1.2)
                c.set_source_rgba(0.35, 0.33, 0.30, 0.8)
                c.fill()
            label(c, "A", 58, 52, 40, colour=(0.12, 0.11, 0.10), tracking=0.0,
                  engraved=False)
            label(c, "C60", W - 66, 50, 22, colour=(0.12, 0.11, 0.10), tracking=0.05,
                  engraved=False)
            label(c, "KALVORINE", W / 2, 28, 13, colour=(0.20, 0.19, 0.18),
                  tracking=0.45, engraved=False)
            label(c, "TYPE I  ·  NORMAL POSITION", W - 160, 264, 10,
                  colour=(0.30, 0.28, 0.26), tracking=0.15, engraved=False)
            # what the little switch on the label does
            sx = switch[0] + switch[2] / 2
            label(c, "STEREO", sx, switch[1] - 10, 11, colour=(0.12, 0.11, 0.10),
                  tracking=0.02, engraved=False)
            label(c, "MONO", sx, switch[1] + switch[3] + 10, 11,
                  colour=(0.12, 0.11, 0.10), tracking=0.02, engraved=False)
            label(c, "HIGH OUTPUT  ·  LOW NOISE", 160, 264, 10,
                  colour=(0.30, 0.28, 0.26), tracking=0.15, engraved=False)

        ink = surface_draw(draw_print)
        self.ink = ink
        self.paper = paper

        # -- inside the cut-out: dark window plastic, hub bosses, the tape
        # window's frame; the hub holes and the window itself stay open
        def draw_inner(c):
            cutout_path(c)
            c.set_source_rgb(0.09, 0.09, 0.10)
            c.fill()
            for rx, ry, rr in reels:
                g = cairo.RadialGradient(rx - 6, ry - 8, rr * 0.8, rx, ry, rr + 9)
                g.add_color_stop_rgb(0, 0.26, 0.26, 0.27)
                g.add_color_stop_rgb(1, 0.08, 0.08, 0.09)
                c.arc(rx, ry, rr + 8, 0, 2 * math.pi)
                c.set_source(g)
                c.fill()
            x, y, w, h = window
            rounded_rect(c, x - 5, y - 5, w + 10, h + 10, 5)
            c.set_source_rgb(0.20, 0.20, 0.21)
            c.fill()
            rounded_rect(c, x - 5, y - 5, w + 10, h + 10, 5)
            c.set_source_rgba(1, 1, 1, 0.18)
            c.set_line_width(1.0)
            c.stroke()
            # cut-out edge: the label's thickness catches the light below
            cutout_path(c)
            c.set_source_rgba(0, 0, 0, 0.6)
            c.set_line_width(2.5)
            c.stroke()

        inner = surface_draw(draw_inner)
        self.inner = inner
        self.cut = cut

        def draw_holes(c):
            for rx, ry, rr in reels:
                c.arc(rx, ry, rr - 3, 0, 2 * math.pi)
                c.fill()
            x, y, w, h = window
            c.rectangle(x, y, w, h)
            c.fill()

        self.holes = mask_draw(draw_holes)
        self.shell = shell
        label_shadow = blurred_mask(W, H, lambda c: (label_path(c), c.fill()), 2.5)
        self.label_shadow = mask_array(label_shadow).astype(np.float32) / 255.0

        # -- ageing: every blemish has an age at which it starts to show
        yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
        edge = np.minimum(np.minimum(xx, W - xx), np.minimum(yy, H - yy))
        near_edge = smoothstep(60.0, 0.0, edge)
        grime_field = blur(fractal_noise(rng, H, W, [70, 28, 12]), 4)
        self.grime_start = 1.15 - 0.65 * grime_field - 0.35 * near_edge
        self.grime_field = grime_field
        self.yellow_field = blur(fractal_noise(rng, H, W, [90, 30]), 6)

        scratch_time = Image.new("F", (W, H), 9.0)
        scratch_depth = Image.new("F", (W, H), 0.0)
        events = []
        for _ in range(90):
            t = 0.08 + 0.92 * float(rng.uniform(0, 1)) ** 0.8
            x0, y0 = float(rng.uniform(0, W)), float(rng.uniform(0, H))
            ang = float(rng.normal(0.15, 0.6))
            length = float(rng.uniform(12, 120))
            bend = float(rng.normal(0, 0.2))
            strength = float(rng.uniform(0.2, 0.6))
            pts = []
            for i in range(9):
                u = i / 8
                a = ang + bend * u
                pts.append((x0 + math.cos(a) * length * u, y0 + math.sin(a) * length * u))
            events.append((t, pts, strength, 1))
        for _ in range(320):
            t = float(rng.uniform(0.05, 1.0))
            x0, y0 = float(rng.uniform(0, W)), float(rng.uniform(0, H))
            rad = float(rng.uniform(0.4, 1.8))
            events.append((t, [(x0, y0)], float(rng.uniform(0.3, 0.9)), rad))
        # draw the latest first so the earliest blemish wins each pixel
        events.sort(key=lambda e: -e[0])
        dt, dd = ImageDraw.Draw(scratch_time), ImageDraw.Draw(scratch_depth)
        for t, pts, strength, width in events:
            if len(pts) > 1:
                dt.line(pts, fill=t, width=1)
                dd.line(pts, fill=strength, width=1)
            else:
                x0, y0 = pts[0]
                box = (x0 - width, y0 - width, x0 + width, y0 + width)
                dt.ellipse(box, fill=t)
                dd.ellipse(box, fill=-strength)     # specks are dark
        self.scratch_time = np.asarray(scratch_time, np.float32)
        self.scratch_depth = np.asarray(scratch_depth, np.float32)

        # coffee-ring stains on the label
        self.stains = []
        for cx, cy, rad, start in ((430, 70, 38, 0.50), (96, 150, 22, 0.68),
                                   (360, 246, 30, 0.86)):
            d = np.hypot(xx - cx, (yy - cy) * 1.08)
            wobble = 1 + 0.06 * (grime_field - 0.5)
            ring = np.exp(-((d - rad * wobble) / 2.2) ** 2) * 0.8
            fill = smoothstep(rad * 1.05, rad * 0.6, d) * 0.25
            self.stains.append((np.maximum(ring, fill), start))
        # label wear: the edges and the corners give first
        lx = np.minimum(xx - 24, W - 24 - xx)
        ly = np.minimum(yy - 15, 273 - yy)
        label_edge = np.minimum(lx, ly)
        self.label_wear = label_edge / 9.0 + 0.8 * blur(fractal_noise(rng, H, W, [14, 6]), 1)

    def frame(self, age):
        a = np.float32(age)
        W, H = CASSETTE_W, CASSETTE_H
        # paper yellows in blotches, print fades
        yellow = np.clip(a ** 1.3 * (0.6 + 0.7 * self.yellow_field), 0, 1)[..., None]
        aged_paper = self.paper * np.array([0.90, 0.80, 0.60], np.float32)
        paper = self.paper * (1 - yellow) + aged_paper * yellow
        ink_a = self.ink[..., 3:4] * (1 - 0.45 * a)
        ink_rgb = self.ink[..., :3] * (1 - 0.35 * a) + 0.35 * a * paper
        label_rgb = paper * (1 - ink_a) + ink_rgb * ink_a
        for ring, start in self.stains:
            s = np.clip((a - start) / 0.25, 0, 1)
            if s > 0:
                m = (ring * np.float32(s))[..., None]
                stained = label_rgb * np.array([0.78, 0.62, 0.42], np.float32)
                label_rgb = label_rgb * (1 - m) + stained * m
        th = 1.3 * a * a
        worn = smoothstep(th - 0.04, th + 0.04, self.label_wear)
        lab_a = self.label_mask * worn

        shell_rgb = self.shell[..., :3]
        cloud = 0.22 * a
        shell_rgb = shell_rgb * (1 - cloud) + np.float32(0.30) * cloud
        rgb = shell_rgb.copy()
        alpha = self.shell[..., 3].copy()
        # label drop shadow and paper
        sh = (self.label_shadow * 0.45 * (1 - self.cut))[..., None]
        rgb = rgb * (1 - sh)
        la = lab_a[..., None]
        rgb = rgb * (1 - la) + label_rgb * la
        ia = (self.inner[..., 3] * self.cut)[..., None]
        inner_rgb = self.inner[..., :3] * (1 - cloud) + np.float32(0.28) * cloud
        rgb = rgb * (1 - ia) + inner_rgb * ia

        # grime, scratches and specks
        g = smoothstep(0.0, 0.35, a - self.grime_start) * (0.25 + 0.35 * self.grime_field)
        g = g[..., None]
        rgb = rgb * (1 - g) + np.array([0.23, 0.19, 0.14], np.float32) * g
        s = np.clip((a - self.scratch_time) / 0.06, 0, 1) * self.scratch_depth
        light = np.clip(s, 0, 1)[..., None]
        dark = np.clip(-s, 0, 1)[..., None]
        rgb = rgb * (1 - light * 0.5) + np.float32(0.75) * light * 0.5
        rgb = rgb * (1 - dark * 0.7) + np.array([0.10, 0.08, 0.06], np.float32) * dark * 0.7
        # overall fading
        grey = rgb.mean(-1, keepdims=True)
        rgb = rgb * (1 - 0.25 * a) + grey * 0.25 * a

        alpha = alpha * (1 - self.holes)
        out = np.concatenate([rgb, alpha[..., None]], -1)
        img = (np.clip(out, 0, 1) * 255 + 0.5).astype(np.uint8)
        img[alpha == 0, :3] = 0
        return img


def stereo_switch(stereo):
    w, h = 27, 54
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    c = cairo.Context(s)
    rounded_rect(c, 1, 1, w - 2, h - 2, 5)
    c.set_source_rgb(0.07, 0.07, 0.08)
    c.fill()
    rounded_rect(c, 1, 1, w - 2, h - 2, 5)
    c.set_source_rgba(1, 1, 1, 0.15)
    c.set_line_width(1)
    c.stroke()
    y0 = 4 if stereo else h - 4 - 24
    drop_shadow(c, w, h, lambda cc: rounded_rect(cc, 4, y0, w - 8, 24, 3), 1.5, 0, 2, 0.8)
    g = cairo.LinearGradient(0, y0, 0, y0 + 24)
    g.add_color_stop_rgb(0, 0.86, 0.85, 0.82)
    g.add_color_stop_rgb(1, 0.58, 0.57, 0.54)
    rounded_rect(c, 4, y0, w - 8, 24, 3)
    c.set_source(g)
    c.fill()
    # stereo: two rings, mono: one
    c.set_source_rgb(0.15, 0.15, 0.16)
    c.set_line_width(1.6)
    cy = y0 + 12
    if stereo:
        for cx in (w / 2 - 3.2, w / 2 + 3.2):
            c.arc(cx, cy, 4.2, 0, 2 * math.pi)
            c.stroke()
    else:
        c.arc(w / 2, cy, 4.2, 0, 2 * math.pi)
        c.stroke()
    # lit mark in the free half of the slot
    my = h - 15 if stereo else 15
    c.arc(w / 2, my, 2.4, 0, 2 * math.pi)
    c.set_source_rgb(*(ACCENT if stereo else (0.35, 0.35, 0.36)))
    c.fill()
    return Image.fromarray(rgba_from_surface(s), "RGBA")


# ----------------------------------------------------------------------------
# Small controls

def arrow(direction, pressed):
    w, h = 13, 15
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    c = cairo.Context(s)
    if direction < 0:
        c.translate(w, 0)
        c.scale(-1, 1)
    c.move_to(2.5, 1.5)
    c.line_to(11.5, 7.5)
    c.line_to(2.5, 13.5)
    c.close_path()
    c.set_source_rgb(*(ACCENT if pressed else (0.62, 0.62, 0.62)))
    c.fill()
    return Image.fromarray(rgba_from_surface(s), "RGBA")


def counter_button(pressed):
    w, h = 36, 56
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    c = cairo.Context(s)
    rounded_rect(c, 0.5, 0.5, w - 1, h - 1, 5)
    c.set_source_rgb(0.03, 0.03, 0.035)
    c.fill()
    inset = 4.5 if pressed else 3.0
    bx, by, bw, bh = inset, inset + (1.5 if pressed else 0), w - 2 * inset, h - 2 * inset - 3
    if not pressed:
        drop_shadow(c, w, h, lambda cc: rounded_rect(cc, bx, by, bw, bh, 3), 1.5, 0, 3, 0.9)
    g = cairo.LinearGradient(0, by, 0, by + bh)
    top = 0.30 if not pressed else 0.20
    g.add_color_stop_rgb(0, top + 0.06, top + 0.06, top + 0.07)
    g.add_color_stop_rgb(0.1, top, top, top + 0.01)
    g.add_color_stop_rgb(1, top - 0.16, top - 0.16, top - 0.15)
    rounded_rect(c, bx, by, bw, bh, 3)
    c.set_source(g)
    c.fill()
    rounded_rect(c, bx + 0.5, by + 0.5, bw - 1, bh - 1, 3)
    c.set_source_rgba(1, 1, 1, 0.12 if not pressed else 0.05)
    c.set_line_width(1)
    c.stroke()
    # engraved zero on the key
    m, ox, oy = text_mask("0", 15, 0.0)
    c.set_source_rgba(0.85, 0.85, 0.84, 0.9 if not pressed else 0.6)
    c.mask_surface(m, round(w / 2 - ox), round(by + bh / 2 - oy))
    return Image.fromarray(rgba_from_surface(s), "RGBA")


def led(lit, w, scale_to_screen):
    """A round lamp lens in a bezel; both images show it at one size."""
    h = 64
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    c = cairo.Context(s)
    k = 1.0 / scale_to_screen      # screen size to this image's pixels
    cx, cy = w / 2, h / 2
    if lit:
        g = cairo.RadialGradient(cx, cy, 8 * k, cx, cy, 31 * k)
        g.add_color_stop_rgba(0, 1.0, 0.45, 0.12, 0.55)
        g.add_color_stop_rgba(1, 1.0, 0.30, 0.05, 0.0)
        c.arc(cx, cy, 31 * k, 0, 2 * math.pi)
        c.set_source(g)
        c.fill()
    drop_shadow(c, w, h, lambda cc: cc.arc(cx, cy + 2, 19 * k, 0, 2 * math.pi), 2, 0, 0, 0.8)
    g = cairo.LinearGradient(0, cy - 19 * k, 0, cy + 19 * k)
    g.add_color_stop_rgb(0, 0.55, 0.55, 0.56)
    g.add_color_stop_rgb(0.5, 0.22, 0.22, 0.23)
    g.add_color_stop_rgb(1, 0.42, 0.42, 0.43)
    c.arc(cx, cy, 18 * k, 0, 2 * math.pi)
    c.set_source(g)
    c.fill()
    c.arc(cx, cy, 13 * k, 0, 2 * math.pi)
    c.set_source_rgb(0.03, 0.03, 0.03)
    c.fill()
    g = cairo.RadialGradient(cx - 3 * k, cy - 4 * k, 1 * k, cx, cy, 12 * k)
    if lit:
        g.add_color_stop_rgb(0, 1.0, 0.93, 0.70)
        g.add_color_stop_rgb(0.35, 1.0, 0.55, 0.15)
        g.add_color_stop_rgb(1, 0.75, 0.18, 0.03)
    else:
        g.add_color_stop_rgb(0, 0.45, 0.20, 0.14)
        g.add_color_stop_rgb(0.4, 0.24, 0.08, 0.05)
        g.add_color_stop_rgb(1, 0.12, 0.04, 0.03)
    c.arc(cx, cy, 11.5 * k, 0, 2 * math.pi)
    c.set_source(g)
    c.fill()
    c.arc(cx - 3.5 * k, cy - 4.5 * k, 3.2 * k, 0, 2 * math.pi)
    c.set_source_rgba(1, 1, 1, 0.45 if lit else 0.25)
    c.fill()
    return Image.fromarray(rgba_from_surface(s), "RGBA")


def power_switch(on):
    w, h = 52, 88
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    c = cairo.Context(s)
    # slot plate
    rounded_rect(c, 12, 4, 28, 80, 6)
    c.set_source_rgb(0.03, 0.03, 0.035)
    c.fill()
    rounded_rect(c, 12.5, 4.5, 27, 79, 6)
    c.set_source_rgba(1, 1, 1, 0.10)
    c.set_line_width(1)
    c.stroke()
    y0 = 8 if on else 44
    drop_shadow(c, w, h, lambda cc: rounded_rect(cc, 8, y0, 36, 36, 4), 3, 0, 5, 0.9)
    g = cairo.LinearGradient(0, y0, 0, y0 + 36)
    g.add_color_stop_rgb(0, 0.42, 0.42, 0.43)
    g.add_color_stop_rgb(0.15, 0.26, 0.26, 0.27)
    g.add_color_stop_rgb(1, 0.08, 0.08, 0.09)
    rounded_rect(c, 8, y0, 36, 36, 4)
    c.set_source(g)
    c.fill()
    for i in range(5):
        yr = y0 + 8 + i * 4.5
        c.rectangle(13, yr, 26, 1.2)
        c.set_source_rgba(0, 0, 0, 0.5)
        c.fill()
        c.rectangle(13, yr + 1.2, 26, 0.8)
        c.set_source_rgba(1, 1, 1, 0.08)
        c.fill()
    # the lamp in the lever
    lx, ly = w / 2, y0 + 31
    c.rectangle(lx - 8, ly - 1.8, 16, 3.6)
    c.set_source_rgb(*((1.0, 0.35, 0.10) if on else (0.25, 0.08, 0.05)))
    c.fill()
    if on:
        g = cairo.RadialGradient(lx, ly, 1, lx, ly, 14)
        g.add_color_stop_rgba(0, 1.0, 0.5, 0.15, 0.5)
        g.add_color_stop_rgba(1, 1.0, 0.3, 0.05, 0.0)
        c.arc(lx, ly, 14, 0, 2 * math.pi)
        c.set_source(g)
        c.fill()
    return Image.fromarray(rgba_from_surface(s), "RGBA")


def texture_preset_name():
    """Alpha mask of wear: scratches, specks and rubbed patches."""
    w, h = 1001, 715
    rng = np.random.default_rng(5107)
    patches = fractal_noise(rng, h, w, [40, 14, 5])
    alpha = smoothstep(0.70, 0.92, patches) * 0.85
    speck = rng.random((h, w)).astype(np.float32)
    alpha = np.maximum(alpha, (speck > 0.985).astype(np.float32) * 0.9)
    img = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(img)
    for _ in range(700):
        x0, y0 = rng.uniform(0, w), rng.uniform(0, h)
        ang = rng.normal(0.0, 0.5)
        length = rng.uniform(8, 90)
        d.line((x0, y0, x0 + math.cos(ang) * length, y0 + math.sin(ang) * length),
               fill=int(rng.uniform(140, 255)), width=1)
    scratches = np.asarray(img.filter(ImageFilter.GaussianBlur(0.35)), np.float32) / 255.0
    alpha = np.maximum(alpha, scratches)
    rgba = np.zeros((h, w, 4), np.uint8)
    rgba[..., :3] = 40
    rgba[..., 3] = (np.clip(alpha, 0, 1) * 255 + 0.5).astype(np.uint8)
    return Image.fromarray(rgba, "RGBA")


# ----------------------------------------------------------------------------
# Background and sticker

def brushed_metal(rng, h, w):
    fine = rng.standard_normal((h, w + 240)).astype(np.float32)
    c = np.cumsum(fine, axis=1)
    streak = (c[:, 240:] - c[:, :-240]) / math.sqrt(240)
    short = np.cumsum(fine, axis=1)
    short = (short[:, 24:w + 24] - short[:, :w]) / math.sqrt(24)
    rows = np.convolve(rng.standard_normal(h + 8), np.ones(8) / 8, "same")[4:h + 4]
    return 0.6 * streak + 0.3 * short + 0.6 * rows[:, None].astype(np.float32)


def background():
    W, H = DECK_W, DECK_H
    rng = np.random.default_rng(1800)
    metal = brushed_metal(rng, H, W)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    tone = 0.150 + 0.0085 * metal + 0.028 * (1 - yy / H) - 0.02 * (xx / W - 0.5) ** 2
    sheen = np.exp(-((xx / W - 0.35 - yy / H * 0.5) / 0.25) ** 2) * 0.018
    tone = tone + sheen
    base = np.stack([tone * 0.97, tone * 0.985, tone * 1.02, np.ones_like(tone)], -1)
    s = surface_from_rgba(base)
    c = cairo.Context(s)

    # frame: bevelled outer edge and corner screws
    c.rectangle(0, 0, W, H)
    c.rectangle(6, 6, W - 12, H - 12)
    c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    c.set_source_rgba(0, 0, 0, 0.55)
    c.fill()
    c.set_fill_rule(cairo.FILL_RULE_WINDING)
    c.rectangle(6, 6, W - 12, 1.5)
    c.set_source_rgba(1, 1, 1, 0.14)
    c.fill()
    c.rectangle(6, H - 7.5, W - 12, 1.5)
    c.set_source_rgba(0, 0, 0, 0.5)
    c.fill()
    for sx, sy in ((30, 30), (W - 30, 30), (30, H - 30), (W - 30, H - 30)):
        screw(c, sx, sy, 9)

    # section grooves
    for gx in (783, 1094):
        c.rectangle(gx, 40, 1.5, H - 80)
        c.set_source_rgba(0, 0, 0, 0.6)
        c.fill()
        c.rectangle(gx + 1.5, 40, 1, H - 80)
        c.set_source_rgba(1, 1, 1, 0.06)
        c.fill()

    # cassette bay
    vx, vy, vw, vh = deck_rect("cassette")
    scale = min(vw / CASSETTE_W, vh / CASSETTE_H)
    cy0 = vy + (vh - CASSETTE_H * scale) / 2
    bay = (vx - 16, cy0 - 16, vw + 32, CASSETTE_H * scale + 32)
    recess(c, W, H, bay, 14, depth=0.07)
    # spindles and head block hinted at the back of the bay
    c.save()
    rounded_rect(c, *bay, 14)
    c.clip()
    g = cairo.LinearGradient(0, bay[1], 0, bay[1] + bay[3])
    g.add_color_stop_rgba(0, 1, 1, 1, 0.0)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.04)
    c.set_source(g)
    c.paint()
    c.restore()

    # preset display
    x0 = deck_rect("previous")[0]
    nx, ny, nw, nh = deck_rect("next")
    px, py, pw, ph = deck_rect("preset")
    disp = (x0 - 8, py - 7, nx + nw - x0 + 16, ph + 14)
    recess(c, W, H, disp, 7, depth=0.02, glass=True)
    label(c, "PRESET", disp[0] + 4 + text_width("PRESET", 14, 0.25) / 2, disp[1] - 16, 14,
          colour=LABEL_DIM, tracking=0.25)

    # VU meters
    for name, channel in (("meter_left", "L"), ("meter_right", "R")):
        mx, my, mw, mh = deck_rect(name)
        bezel = (mx - 11, my - 11, mw + 22, mh + 22)
        drop_shadow(c, W, H, lambda cc: rounded_rect(cc, *bezel, 9), 6, 0, 5, 0.7)
        g = cairo.LinearGradient(0, bezel[1], 0, bezel[1] + bezel[3])
        g.add_color_stop_rgb(0, 0.30, 0.30, 0.31)
        g.add_color_stop_rgb(0.5, 0.12, 0.12, 0.13)
        g.add_color_stop_rgb(1, 0.22, 0.22, 0.23)
        rounded_rect(c, *bezel, 9)
        c.set_source(g)
        c.fill()
        draw_vu_face(c, mx, my, channel)
        inner_shadow(c, W, H, lambda cc: cc.rectangle(mx, my, mw, mh), 5, 4, 0.8)
    label(c, "LEVEL", (deck_rect("meter_left")[0] + deck_rect("meter_right")[0]
                       + deck_rect("meter_right")[2]) / 2, 214, 14, colour=LABEL_DIM,
          tracking=0.35)

    # tape counter and its reset key
    cx_, cy_, cw_, ch_ = deck_rect("counter")
    rx = deck_rect("counter_reset")[0] + deck_rect("counter_reset")[2]
    rw = 0
    recess(c, W, H, (cx_ - 7, cy_ - 7, cw_ + 14, ch_ + 14), 4, depth=0.0)
    rx, ry, rw, rh = deck_rect("counter_reset")
    kscale = min(rw / 36, rh / 56)
    kw, kh = 36 * kscale, 56 * kscale
    recess(c, W, H, (rx + (rw - kw) / 2 - 4, ry + (rh - kh) / 2 - 4, kw + 8, kh + 8), 8,
           depth=0.0)
    label(c, "TAPE COUNTER", (cx_ + rx + rw) / 2, cy_ - 36, 14, colour=LABEL_DIM, tracking=0.25)
    label(c, "RESET", rx + rw / 2, ry + rh + 17, 13, colour=LABEL_DIM, tracking=0.2)

    # knobs: wells and scales
    knob_labels = {"time": "TIME", "feedback": "FEEDBACK", "noise": "NOISE",
                   "bad_cable": "BAD CABLE", "depth": "DEPTH", "rate": "RATE",
                   "jitter": "JITTER", "input": "INPUT", "output": "OUTPUT"}
    for strip_name, (name, size) in KNOB_STRIPS.items():
        for entry in ((name,) if name != "azimuth_x" else ("azimuth_x", "azimuth_y")):
            kx, ky, kw_, kh_ = deck_rect(entry)
            d = min(kw_, kh_)
            cx, cy = kx + kw_ / 2, ky + kh_ / 2
            radius = d / 2 * 0.86
            knob_well(c, W, H, cx, cy, radius, size)
            if entry in knob_labels:
                label(c, knob_labels[entry], cx, cy + radius + 34, 17)
    label(c, "X", deck_rect("azimuth_x")[0] + deck_rect("azimuth_x")[2] / 2,
          deck_rect("azimuth_x")[1] + 58, 15)
    label(c, "Y", deck_rect("azimuth_y")[0] + deck_rect("azimuth_y")[2] / 2,
          deck_rect("azimuth_y")[1] + 58, 15)
    ax = deck_rect("azimuth_x")
    label(c, "AZIMUTH", ax[0] - 78, ax[1] + ax[3] / 2, 15, colour=LABEL_DIM, tracking=0.25)

    # section titles
    label(c, "DELAY", 945, 345, 14, colour=ACCENT, tracking=0.35)
    label(c, "NOISE", 945, 545, 14, colour=ACCENT, tracking=0.35)
    label(c, "TAPE", 1441, 262, 14, colour=ACCENT, tracking=0.35)
    label(c, "WOW & FLUTTER", 1344, 513, 14, colour=ACCENT, tracking=0.35)

    # faders: slots and scales
    for name, text in zip(FADERS, ("AGE", "BIAS", "DIRT", "FREQ RESP")):
        fx, fy, fw, fh = deck_rect(name)
        sy = fh / FADER_H
        cx = fx + fw / 2
        top, bottom = fy + fader_cap_row(1.0) * sy, fy + fader_cap_row(0.0) * sy
        recess(c, W, H, (cx - 4.5, top - 16, 9, bottom - top + 32), 4.5, depth=0.0)
        for i in range(11):
            yv = fy + fader_cap_row(i / 10) * sy
            long_tick = i % 5 == 0
            for side in (-1, 1):
                x_in = cx + side * 33
                c.rectangle(min(x_in, x_in + side * (9 if long_tick else 5)), yv - 0.7,
                            9 if long_tick else 5, 1.4)
                c.set_source_rgba(*LABEL_DIM, 0.9)
                c.fill()
        for v, t in ((1.0, "10"), (0.5, "5"), (0.0, "0")):
            label(c, t, cx - 54, fy + fader_cap_row(v) * sy, 12, colour=LABEL_DIM,
                  tracking=0.0)
        label(c, text, cx, fy - 14, 16)

    # noise type lamps
    l0 = deck_rect("led_0")
    l2 = deck_rect("led_2")
    plate = (l0[0] - 6, l0[1] - 4, l2[0] + l2[2] - l0[0] + 12, l0[3] + 8)
    recess(c, W, H, plate, 12, depth=0.03)
    for i, numeral in enumerate(("I", "II", "III")):
        lx, ly, lw, lh = deck_rect("led_%d" % i)
        label(c, numeral, lx + lw / 2, ly + lh + 18, 15)
    label(c, "TYPE", plate[0] + plate[2] / 2, plate[1] - 14, 13, colour=LABEL_DIM,
          tracking=0.25)

    # power switch
    px, py, pw, ph = deck_rect("power")
    k = min(pw / 52, ph / 88)          # the switch picture fitted into its bounds
    sx, sy = px + (pw - 52 * k) / 2, py + (ph - 88 * k) / 2
    recess(c, W, H, (sx + 6 * k, sy, 40 * k, 88 * k), 9, depth=0.0)
    label(c, "POWER", px + pw / 2, py + ph + 12, 15)
    label(c, "ON", px + pw + 22, py + 26, 12, colour=LABEL_DIM, tracking=0.1)
    label(c, "OFF", px + pw + 24, py + ph - 28, 12, colour=LABEL_DIM, tracking=0.1)

    # soft vignette
    g = cairo.RadialGradient(W / 2, H / 2, H * 0.4, W / 2, H / 2, W * 0.62)
    g.add_color_stop_rgba(0, 0, 0, 0, 0)
    g.add_color_stop_rgba(1, 0, 0, 0, 0.35)
    c.set_source(g)
    c.paint()

    rgba = rgba_from_surface(s)
    return Image.fromarray(rgba[..., :3].copy(), "RGB")


def text_width(text, size, tracking):
    f = font(size)
    return sum(f.getlength(ch) for ch in text) + tracking * size * (len(text) - 1)


def screw(c, x, y, r):
    drop_shadow(c, DECK_W, DECK_H, lambda cc: cc.arc(x, y + 1.5, r, 0, 2 * math.pi), 2, 0, 0, 0.7)
    g = cairo.RadialGradient(x - r * 0.4, y - r * 0.5, 1, x, y, r)
    g.add_color_stop_rgb(0, 0.62, 0.62, 0.62)
    g.add_color_stop_rgb(1, 0.20, 0.20, 0.21)
    c.arc(x, y, r, 0, 2 * math.pi)
    c.set_source(g)
    c.fill()
    c.save()
    c.translate(x, y)
    c.rotate(0.5)
    c.rectangle(-r * 0.2, -r * 0.75, r * 0.4, r * 1.5)
    c.rectangle(-r * 0.75, -r * 0.2, r * 1.5, r * 0.4)
    c.set_source_rgba(0, 0, 0, 0.75)
    c.fill()
    c.restore()


def recess(c, W, H, rect, radius, depth=0.05, glass=False):
    """A dark well pressed into the panel, lit from above."""
    x, y, w, h = rect

    def path(cc):
        rounded_rect(cc, x, y, w, h, radius)

    # lower lip catches the light, upper lip is in shadow
    rounded_rect(c, x - 1.5, y - 1.5, w + 3, h + 3, radius + 1.5)
    g = cairo.LinearGradient(0, y - 2, 0, y + h + 2)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.6)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.16)
    c.set_source(g)
    c.fill()
    path(c)
    c.set_source_rgb(0.03 + depth, 0.03 + depth, 0.035 + depth)
    c.fill()
    inner_shadow(c, W, H, path, 5, 4, 0.9)
    if glass:
        g = cairo.LinearGradient(0, y, 0, y + h)
        g.add_color_stop_rgba(0, 1, 1, 1, 0.07)
        g.add_color_stop_rgba(0.45, 1, 1, 1, 0.02)
        g.add_color_stop_rgba(0.5, 1, 1, 1, 0.0)
        path(c)
        c.set_source(g)
        c.fill()


def knob_well(c, W, H, cx, cy, radius, frame_size):
    """The ring the knob sits in and its scale of eleven ticks."""
    big = frame_size > 40
    well = radius * (1.04 if big else 1.12)
    c.arc(cx, cy, well + 1.5, 0, 2 * math.pi)
    g = cairo.LinearGradient(0, cy - well, 0, cy + well)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.6)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.14)
    c.set_source(g)
    c.fill()
    c.arc(cx, cy, well, 0, 2 * math.pi)
    c.set_source_rgb(0.035, 0.035, 0.04)
    c.fill()
    if not big:
        # azimuth trimmers: both ends and the centre
        for v in (0.0, 0.5, 1.0):
            a = knob_value_angle(v)
            r0, r1 = well + 4, well + (10 if v == 0.5 else 8)
            c.move_to(cx + r0 * math.sin(a), cy - r0 * math.cos(a))
            c.line_to(cx + r1 * math.sin(a), cy - r1 * math.cos(a))
            c.set_line_width(1.6)
            c.set_source_rgba(*LABEL_DIM, 1.0)
            c.stroke()
        return
    for i in range(11):
        a = knob_value_angle(i / 10)
        major = i in (0, 5, 10)
        r0, r1 = well + 6, well + (15 if major else 11)
        c.move_to(cx + r0 * math.sin(a), cy - r0 * math.cos(a))
        c.line_to(cx + r1 * math.sin(a), cy - r1 * math.cos(a))
        c.set_line_width(2.0 if major else 1.4)
        c.set_source_rgba(*LABEL_DIM, 1.0)
        c.stroke()
    for v, t in ((0.0, "0"), (1.0, "10")):
        a = knob_value_angle(v)
        rr = well + 26
        label(c, t, cx + rr * math.sin(a), cy - rr * math.cos(a), 12, colour=LABEL_DIM,
              tracking=0.0)


def sticker():
    W, H = DECK_W, DECK_H
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
    c = cairo.Context(s)
    x0 = deck_rect("previous")[0] - 8
    # brand: letter-spaced wordmark over three stripes
    m, ox, oy = text_mask("KALVORINE", 60, 0.30)
    bx = round(x0 - 4)
    by = 150
    c.set_source_rgba(0, 0, 0, 0.55)
    c.mask_surface(m, bx + 1, round(by - oy) + 2)
    c.set_source_rgba(0.93, 0.91, 0.87, 0.96)
    c.mask_surface(m, bx, round(by - oy))
    for i, col in enumerate(((0.95, 0.70, 0.15), (0.92, 0.45, 0.12), (0.78, 0.16, 0.10))):
        c.rectangle(x0, 205 + i * 8, 748 - x0, 5)
        c.set_source_rgba(*col, 0.92)
        c.fill()
    line = "STEREO CASSETTE PROCESSOR"
    label(c, line, x0 + text_width(line, 14, 0.3) / 2, 190, 14, colour=(0.80, 0.79, 0.76), tracking=0.3, engraved=False, alpha=0.9)
    return Image.fromarray(rgba_from_surface(s), "RGBA")


# ----------------------------------------------------------------------------

def main(out):
    images = os.path.join(out, "images")
    cassette = os.path.join(out, "cassette")
    os.makedirs(images, exist_ok=True)
    os.makedirs(cassette, exist_ok=True)

    # PNG encoding runs outside the interpreter lock: two writers in parallel
    pool = ThreadPoolExecutor(max_workers=2)
    jobs = []

    def put(name, img):
        jobs.append(pool.submit(save_png, img, os.path.join(images, name)))

    for direction, side in ((-1, "left"), (1, "right")):
        put("arrow_%s_off.png" % side, arrow(direction, False))
        put("arrow_%s_on.png" % side, arrow(direction, True))
    put("button_counter_off.png", counter_button(False))
    put("button_counter_on.png", counter_button(True))
    put("cassette_mono.png", stereo_switch(False))
    put("cassette_stereo.png", stereo_switch(True))
    put("fader_power_off.png", power_switch(False))
    put("fader_power_on.png", power_switch(True))
    # Both lamp pictures are fitted into the same bounds at different
    # scales; draw the lamp so that it comes out the same size on screen.
    lw, lh = deck_rect("led_0")[2:]
    put("toggle_noise_off.png", led(False, 64, min(lw / 64, lh / 64)))
    put("toggle_noise_on.png", led(True, 60, min(lw / 60, lh / 64)))
    put("texture_preset_name.png", texture_preset_name())
    put("counter.png", counter_strip())
    put("arrow_vu_left.png", needle_strip())
    put("cassette_roller_left.png", reel_strip())
    put("cassette_tape.png", tape_strip())
    faders = fader_strip()
    for name in FADERS:
        put("fader_%s.png" % name, faders)

    styles = {}
    for strip_name, (_, size) in KNOB_STRIPS.items():
        accent = strip_name in ("knob_input", "knob_output")
        key = (size, accent)
        if key not in styles:
            pointer = ACCENT if accent else (0.05, 0.05, 0.05)
            styles[key] = knob_strip(size, pointer, 0.52 if size > 40 else 0.40)
        put(strip_name + ".png", styles[key])

    put("background.png", background())
    put("sticker.png", sticker())

    layers = CassetteLayers()
    for i in range(FRAMES):
        img = Image.fromarray(layers.frame(i / (FRAMES - 1)), "RGBA")
        jobs.append(pool.submit(save_png, img,
                                os.path.join(cassette, "cassetteAge%03d.png" % (i + 1))))

    for job in jobs:
        job.result()
    pool.shutdown()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_art.py <out>")
    main(sys.argv[1])
