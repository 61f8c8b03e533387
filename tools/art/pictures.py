"""Every picture file, by catalogue, and the writer that draws and saves them.

The build reads the file names when it is configured (make_art.py --list):
it configures again when this module or layout.py, which names the knob and
fader strips, changes."""

import functools
import os
from concurrent.futures import ThreadPoolExecutor

from PIL import Image

from .cassette import CassetteLayers, reel_strip, stereo_switch, tape_strip
from .controls import (arrow, counter_button, fader_strip, knob_strip, led,
                       power_switch, texture_preset_name)
from .deck import background, sticker
from .drawing import ACCENT
from .layout import FADER_STRIPS, FRAMES, KNOB_STRIPS, deck_rect
from .meters import counter_strip, needle_strip
from .raster import save_png


def deck_pictures():
    """The deck, its controls and filmstrips: (file names, drawing) pairs; a
    drawing that several files share is made once."""
    pictures = []
    for direction, side in ((-1, "left"), (1, "right")):
        pictures += [(["arrow_%s_off.png" % side], functools.partial(arrow, direction, False)),
                     (["arrow_%s_on.png" % side], functools.partial(arrow, direction, True))]
    # Both lamp pictures are fitted into the same bounds at different
    # scales; draw the lamp so that it comes out the same size on screen.
    lw, lh = deck_rect("noiseTypeLeds[0]")[2:]
    pictures += [
        (["button_counter_off.png"], functools.partial(counter_button, False)),
        (["button_counter_on.png"], functools.partial(counter_button, True)),
        (["cassette_mono.png"], functools.partial(stereo_switch, False)),
        (["cassette_stereo.png"], functools.partial(stereo_switch, True)),
        (["fader_power_off.png"], functools.partial(power_switch, False)),
        (["fader_power_on.png"], functools.partial(power_switch, True)),
        (["toggle_noise_off.png"], functools.partial(led, False, 64, min(lw / 64, lh / 64))),
        (["toggle_noise_on.png"], functools.partial(led, True, 60, min(lw / 60, lh / 64))),
        (["texture_preset_name.png"], texture_preset_name),
        (["counter.png"], counter_strip),
        (["arrow_vu_left.png"], needle_strip),
        (["cassette_roller_left.png"], reel_strip),
        (["cassette_tape.png"], tape_strip),
        ([name + ".png" for name in FADER_STRIPS], fader_strip),
    ]

    styles = {}
    for strip_name, (_, size) in KNOB_STRIPS.items():
        accent = strip_name in ("knob_input", "knob_output")
        styles.setdefault((size, accent), []).append(strip_name + ".png")
    for (size, accent), names in styles.items():
        pointer = ACCENT if accent else (0.05, 0.05, 0.05)
        pictures.append((names, functools.partial(knob_strip, size, pointer,
                                                  0.52 if size > 40 else 0.40)))

    pictures += [(["background.png"], background), (["sticker.png"], sticker)]
    return pictures


def cassette_pictures():
    """The ageing frames cassetteAge001.png to cassetteAge128.png, "Age" 0 to
    1, all drawn from one set of layers that the first frame builds."""
    layers = functools.lru_cache(maxsize=None)(CassetteLayers)

    def frame(i):
        return Image.fromarray(layers().frame(i / (FRAMES - 1)), "RGBA")

    return [(["cassetteAge%03d.png" % (i + 1)], functools.partial(frame, i))
            for i in range(FRAMES)]


CATALOGUES = {"images": deck_pictures, "cassette": cassette_pictures}


def write(pictures, folder):
    """Draws the pictures and saves each under its names in `folder`."""
    os.makedirs(folder, exist_ok=True)
    # PNG encoding runs outside the interpreter lock: two writers in parallel
    with ThreadPoolExecutor(max_workers=2) as pool:
        jobs = []
        for names, draw in pictures:
            img = draw()
            jobs += [pool.submit(save_png, img, os.path.join(folder, name)) for name in names]
        for job in jobs:
            job.result()
