"""Where everything lies: the deck's widget rectangles, read from the table
that the editor is laid out by, and the sizes of the pictures."""

import csv
import math
import os

import numpy as np

LAYOUT_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                           "editor", "KVDeckLayout.csv")

DECK_W, DECK_H = 1800, 880          # background and sticker
VIEW_W, VIEW_H = 1020, 500          # the editor's default size
FRAMES = 128
REEL_FRAMES = 120
TAPE_FRAMES = 240
CASSETTE_W, CASSETTE_H = 596, 366


def read_layout(path):
    """Widget rectangles (x, y, w, h) as fractions of the editor window, by
    the editor's member names; lines starting with # are comments."""
    with open(path, newline="") as f:
        rows = csv.DictReader(line for line in f if not line.startswith("#"))
        return {row["widget"]: tuple(float(row[k]) for k in "xywh") for row in rows}


LAYOUT = read_layout(LAYOUT_PATH)

KNOB_STRIPS = {   # strip name: (widget, frame size)
    "knob_time": ("delayTimeKnob", 90), "knob_feedback": ("delayFeedbackKnob", 90),
    "knob_noise": ("noiseKnob", 90), "knob_bad_cable": ("badCableKnob", 90),
    "knob_depth": ("depthKnob", 120), "knob_rate": ("rateKnob", 120),
    "knob_jitter": ("jitterKnob", 120), "knob_input": ("inputKnob", 90),
    "knob_output": ("outputKnob", 90), "knob_xy": ("azimuthXKnob", 37),
}
FADER_STRIPS = {  # strip name: widget
    "fader_age": "ageFader", "fader_bias": "biasFader",
    "fader_dirt": "dirtFader", "fader_freq_resp": "freqRespFader",
}
FADER_W, FADER_H = 80, 190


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
