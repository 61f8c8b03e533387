#!/usr/bin/python3
"""Draws every picture of the cassette-deck editor.

Usage: make_art.py <out>

Writes <out>/images/*.png (the deck, its controls and filmstrips) and
<out>/cassette/cassetteAge001.png ... cassetteAge128.png. Same input, same
bytes: all randomness comes from fixed seeds.
"""

import os
import sys

import numpy as np
from PIL import Image, ImageDraw

FRAMES = 128


def save(img, path):
    img.save(path, format="PNG", compress_level=4)


def rgba(w, h, colour=(0, 0, 0, 0)):
    return Image.new("RGBA", (w, h), colour)


def strip(frames):
    w, h = frames[0].size
    out = rgba(w, h * len(frames))
    for i, f in enumerate(frames):
        out.paste(f, (0, i * h))
    return out


def placeholder_strip(w, h, n):
    frames = []
    for i in range(n):
        f = rgba(w, h)
        ImageDraw.Draw(f).rectangle((0, 0, max(1, w * i // n), 2),
                                    fill=(255, 255, 255, 255))
        frames.append(f)
    return strip(frames)


def knob_frame(size, v):
    img = rgba(size, size)
    d = ImageDraw.Draw(img)
    d.ellipse((2, 2, size - 3, size - 3), fill=(40, 40, 44, 255))
    a = np.radians(-135 + 270 * v - 90)
    c = size / 2
    d.line((c, c, c + np.cos(a) * c * 0.8, c + np.sin(a) * c * 0.8),
           fill=(230, 230, 230, 255), width=max(1, size // 20))
    return img


def fader_frame(v):
    img = rgba(80, 190)
    d = ImageDraw.Draw(img)
    d.rectangle((37, 20, 43, 140), fill=(10, 10, 10, 255))
    y = 190 * (0.70 - 0.55 * v)
    d.rectangle((20, y - 8, 60, y + 8), fill=(180, 180, 180, 255))
    return img


def main(out):
    images = os.path.join(out, "images")
    cassette = os.path.join(out, "cassette")
    os.makedirs(images, exist_ok=True)
    os.makedirs(cassette, exist_ok=True)

    def put(name, img):
        save(img, os.path.join(images, name))

    put("background.png", Image.new("RGB", (1800, 880), (30, 31, 33)))
    put("sticker.png", rgba(1800, 880))
    for side in ("left", "right"):
        for state, col in (("off", 120), ("on", 230)):
            put(f"arrow_{side}_{state}.png", rgba(13, 15, (col, col, col, 255)))
    put("arrow_vu_left.png", placeholder_strip(234, 108, FRAMES))
    put("button_counter_off.png", rgba(36, 56, (80, 80, 80, 255)))
    put("button_counter_on.png", rgba(36, 56, (60, 60, 60, 255)))
    put("cassette_mono.png", rgba(27, 54, (90, 90, 90, 255)))
    put("cassette_stereo.png", rgba(27, 54, (160, 160, 160, 255)))
    put("cassette_roller_left.png", placeholder_strip(78, 78, 120))
    put("cassette_tape.png", placeholder_strip(114, 56, 240))
    put("counter.png", placeholder_strip(17, 27, FRAMES))
    faders = strip([fader_frame(i / (FRAMES - 1)) for i in range(FRAMES)])
    for name in ("age", "bias", "dirt", "freq_resp"):
        put(f"fader_{name}.png", faders)
    put("fader_power_off.png", rgba(52, 88, (60, 60, 60, 255)))
    put("fader_power_on.png", rgba(52, 88, (200, 60, 40, 255)))
    for name, size in (("bad_cable", 90), ("depth", 120), ("feedback", 90),
                       ("input", 90), ("jitter", 120), ("noise", 90),
                       ("output", 90), ("rate", 120), ("time", 90), ("xy", 37)):
        put(f"knob_{name}.png",
            strip([knob_frame(size, i / (FRAMES - 1)) for i in range(FRAMES)]))
    put("texture_preset_name.png", rgba(1001, 715))
    put("toggle_noise_off.png", rgba(64, 64, (60, 20, 20, 255)))
    put("toggle_noise_on.png", rgba(60, 64, (240, 60, 40, 255)))

    for i in range(FRAMES):
        save(rgba(596, 366, (200, 190, 170, 255)),
             os.path.join(cassette, f"cassetteAge{i + 1:03d}.png"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_art.py <out>")
    main(sys.argv[1])
