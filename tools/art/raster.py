"""Pixel arrays and cairo surfaces: noise fields, blurs, conversions between
straight and premultiplied RGBA, filmstrips and the PNG writer."""

import cairo
import numpy as np
from PIL import Image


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


def canvas(w, h):
    """A transparent ARGB32 surface and a cairo context drawing on it."""
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    return s, cairo.Context(s)


def picture(s):
    """The straight RGBA picture of a cairo ARGB32 surface."""
    return Image.fromarray(rgba_from_surface(s), "RGBA")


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
