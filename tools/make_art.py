#!/usr/bin/python3
"""Draws the pictures of the cassette-deck editor (the art package beside
this script holds the drawing code).

Usage: make_art.py images|cassette <folder>   draw one catalogue into <folder>
       make_art.py --list images|cassette     print its file names, drawing nothing

"images" is the deck, its controls and filmstrips; "cassette" the ageing
frames cassetteAge001.png ... cassetteAge128.png. Same input, same bytes:
every random choice comes from a fixed seed and the PNG writer runs with
fixed settings. The build draws each catalogue with one rule and lists its
files with --list when it is configured.
"""

import sys

from art.pictures import CATALOGUES, write


def main(args):
    if len(args) == 2 and args[0] == "--list" and args[1] in CATALOGUES:
        for names, _ in CATALOGUES[args[1]]():
            print("\n".join(names))
    elif len(args) == 2 and args[0] in CATALOGUES:
        write(CATALOGUES[args[0]](), args[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
