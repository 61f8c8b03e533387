"""Drawing on cairo: rounded paths, shadows and the deck's lettering."""

import math
import os

import cairo
import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

from .raster import mask_array, mask_surface

FONT_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                         "resources", "assets", "fonts", "Montserrat-SemiBold.ttf")

LABEL = (0.80, 0.80, 0.79)
LABEL_DIM = (0.55, 0.55, 0.55)
ACCENT = (0.93, 0.50, 0.19)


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


def text_width(text, size, tracking):
    f = font(size)
    return sum(f.getlength(ch) for ch in text) + tracking * size * (len(text) - 1)
