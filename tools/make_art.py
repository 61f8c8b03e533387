#!/usr/bin/python3
"""Draws every picture of the cassette-deck editor (the art package beside
this script holds the drawing code).

Usage: make_art.py <out>

Writes <out>/images/*.png (the deck, its controls and filmstrips) and
<out>/cassette/cassetteAge001.png ... cassetteAge128.png. Same input, same
bytes: every random choice comes from a fixed seed and the PNG writer runs
with fixed settings.
"""

import os
import sys

from art.pictures import CATALOGUES, write


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_art.py <out>")
    for name, pictures in CATALOGUES.items():
        write(pictures(), os.path.join(sys.argv[1], name))
