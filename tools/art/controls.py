"""The controls' pictures: knob and fader filmstrips, switches, buttons,
lamps and the preset label's wear texture."""

import math

import cairo
import numpy as np
from PIL import Image, ImageDraw, ImageFilter

from .drawing import ACCENT, blurred_mask, drop_shadow, rounded_rect, text_mask
from .layout import FADER_H, FADER_W, FRAMES, fader_cap_row, knob_value_angle
from .raster import (canvas, downsample, fractal_noise, picture, premultiplied_to_rgba8,
                     rgba_from_surface, smoothstep, stack_frames)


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
        s, c = canvas(FADER_W * ss, FADER_H * ss)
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


# Small controls

def arrow(direction, pressed):
    w, h = 13, 15
    s, c = canvas(w, h)
    if direction < 0:
        c.translate(w, 0)
        c.scale(-1, 1)
    c.move_to(2.5, 1.5)
    c.line_to(11.5, 7.5)
    c.line_to(2.5, 13.5)
    c.close_path()
    c.set_source_rgb(*(ACCENT if pressed else (0.62, 0.62, 0.62)))
    c.fill()
    return picture(s)


def counter_button(pressed):
    w, h = 36, 56
    s, c = canvas(w, h)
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
    return picture(s)


def led(lit, w, scale_to_screen):
    """A round lamp lens in a bezel; both images show it at one size."""
    h = 64
    s, c = canvas(w, h)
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
    return picture(s)


def power_switch(on):
    w, h = 52, 88
    s, c = canvas(w, h)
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
    return picture(s)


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
