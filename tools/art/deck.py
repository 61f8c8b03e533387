"""The deck's two full-window pictures: the background with everything printed
or pressed into the panel, and the sticker drawn over it."""

import math

import cairo
import numpy as np
from PIL import Image

from .drawing import (ACCENT, LABEL_DIM, drop_shadow, inner_shadow, label,
                      rounded_rect, text_mask, text_width)
from .layout import (CASSETTE_H, CASSETTE_W, DECK_H, DECK_W, FADER_H, FADER_STRIPS,
                     KNOB_STRIPS, deck_rect, fader_cap_row, knob_value_angle)
from .meters import draw_vu_face
from .raster import canvas, picture, rgba_from_surface, surface_from_rgba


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
    vx, vy, vw, vh = deck_rect("cassetteView")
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
    x0 = deck_rect("previousPresetButton")[0]
    nx, ny, nw, nh = deck_rect("nextPresetButton")
    px, py, pw, ph = deck_rect("presetButton")
    disp = (x0 - 8, py - 7, nx + nw - x0 + 16, ph + 14)
    recess(c, W, H, disp, 7, depth=0.02, glass=True)
    label(c, "PRESET", disp[0] + 4 + text_width("PRESET", 14, 0.25) / 2, disp[1] - 16, 14,
          colour=LABEL_DIM, tracking=0.25)

    # VU meters
    for name, channel in (("meterLeft", "L"), ("meterRight", "R")):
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
    label(c, "LEVEL", (deck_rect("meterLeft")[0] + deck_rect("meterRight")[0]
                       + deck_rect("meterRight")[2]) / 2, 214, 14, colour=LABEL_DIM,
          tracking=0.35)

    # tape counter and its reset key
    cx_, cy_, cw_, ch_ = deck_rect("counterDisplay")
    recess(c, W, H, (cx_ - 7, cy_ - 7, cw_ + 14, ch_ + 14), 4, depth=0.0)
    rx, ry, rw, rh = deck_rect("counterResetButton")
    kscale = min(rw / 36, rh / 56)
    kw, kh = 36 * kscale, 56 * kscale
    recess(c, W, H, (rx + (rw - kw) / 2 - 4, ry + (rh - kh) / 2 - 4, kw + 8, kh + 8), 8,
           depth=0.0)
    label(c, "TAPE COUNTER", (cx_ + rx + rw) / 2, cy_ - 36, 14, colour=LABEL_DIM, tracking=0.25)
    label(c, "RESET", rx + rw / 2, ry + rh + 17, 13, colour=LABEL_DIM, tracking=0.2)

    # knobs: wells and scales
    knob_labels = {"delayTimeKnob": "TIME", "delayFeedbackKnob": "FEEDBACK",
                   "noiseKnob": "NOISE", "badCableKnob": "BAD CABLE", "depthKnob": "DEPTH",
                   "rateKnob": "RATE", "jitterKnob": "JITTER", "inputKnob": "INPUT",
                   "outputKnob": "OUTPUT"}
    for strip_name, (name, size) in KNOB_STRIPS.items():
        for entry in ((name,) if name != "azimuthXKnob" else ("azimuthXKnob", "azimuthYKnob")):
            kx, ky, kw_, kh_ = deck_rect(entry)
            d = min(kw_, kh_)
            cx, cy = kx + kw_ / 2, ky + kh_ / 2
            radius = d / 2 * 0.86
            knob_well(c, W, H, cx, cy, radius, size)
            if entry in knob_labels:
                label(c, knob_labels[entry], cx, cy + radius + 34, 17)
    label(c, "X", deck_rect("azimuthXKnob")[0] + deck_rect("azimuthXKnob")[2] / 2,
          deck_rect("azimuthXKnob")[1] + 58, 15)
    label(c, "Y", deck_rect("azimuthYKnob")[0] + deck_rect("azimuthYKnob")[2] / 2,
          deck_rect("azimuthYKnob")[1] + 58, 15)
    ax = deck_rect("azimuthXKnob")
    label(c, "AZIMUTH", ax[0] - 78, ax[1] + ax[3] / 2, 15, colour=LABEL_DIM, tracking=0.25)

    # section titles
    label(c, "DELAY", 945, 345, 14, colour=ACCENT, tracking=0.35)
    label(c, "NOISE", 945, 545, 14, colour=ACCENT, tracking=0.35)
    label(c, "TAPE", 1441, 262, 14, colour=ACCENT, tracking=0.35)
    label(c, "WOW & FLUTTER", 1344, 513, 14, colour=ACCENT, tracking=0.35)

    # faders: slots and scales
    for name, text in zip(FADER_STRIPS.values(), ("AGE", "BIAS", "DIRT", "FREQ RESP")):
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
    l0 = deck_rect("noiseTypeLeds[0]")
    l2 = deck_rect("noiseTypeLeds[2]")
    plate = (l0[0] - 6, l0[1] - 4, l2[0] + l2[2] - l0[0] + 12, l0[3] + 8)
    recess(c, W, H, plate, 12, depth=0.03)
    for i, numeral in enumerate(("I", "II", "III")):
        lx, ly, lw, lh = deck_rect("noiseTypeLeds[%d]" % i)
        label(c, numeral, lx + lw / 2, ly + lh + 18, 15)
    label(c, "TYPE", plate[0] + plate[2] / 2, plate[1] - 14, 13, colour=LABEL_DIM,
          tracking=0.25)

    # power switch
    px, py, pw, ph = deck_rect("powerSwitch")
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
    s, c = canvas(W, H)
    x0 = deck_rect("previousPresetButton")[0] - 8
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
    return picture(s)
