"""The cassette: its reels and tape pack filmstrips, the ageing frames and the
stereo switch on its label."""

import math

import cairo
import numpy as np
from PIL import Image, ImageDraw

from .drawing import ACCENT, blurred_mask, drop_shadow, label, rounded_rect
from .layout import CASSETTE_H, CASSETTE_W, REEL_FRAMES, TAPE_FRAMES, view_rect
from .raster import (blur, canvas, downsample, fractal_noise, mask_array, picture,
                     rgba_from_surface, smoothstep, stack_frames)


# The cassette picture and where its reels and tape window lie.

def cassette_geometry():
    """Reel centres, reel radius and tape window in cassette-picture pixels.

    The cassette view fits the picture into its bounds keeping the aspect
    ratio, but places the reels and the tape at fractions of its own size;
    the default window size tells where those fall on the picture."""
    _, _, vw, vh = view_rect("cassetteView")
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
    stereo = view_rect("stereoSwitch")
    cx, cy = view_rect("cassetteView")[:2]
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
        s, c = canvas(size, size)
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
            s, c = canvas(W, H)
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
    s, c = canvas(w, h)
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
    return picture(s)
