#!/usr/bin/env python3
"""Writes the factory preset files (one folder per catalogue).

Each file is the binary value-tree stream that juce::ValueTree::writeToStream
produces for a root "parameters" with seventeen "PARAM" children ("id", then
"value"). Values are the float nearest to the listed two-decimal value, widened
to a double; a trailing "*" stores the next float below that one instead.
"Noise type" is a 32-bit integer, or the double 0.0 where written "0d".

Usage: make_presets.py [output folder]   (default: resources/assets/presets)
"""

import math
import os
import re
import struct
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))


def stored_ids():
    """The identifiers a preset stores, read from the header the plug-in is
    built from: every parameter but "Power", in ascending byte order."""
    with open(os.path.join(HERE, "..", "parameters", "KVParameterId.h"), encoding="utf-8") as f:
        header = f.read()
    constants = dict(re.findall(r'inline constexpr const char\* (\w+) = "([^"]+)";', header))
    listed = re.search(r"all\[\] = \{([^}]*)\}", header)
    assert listed and sorted(listed.group(1).replace(",", " ").split()) == sorted(constants), \
        "every identifier constant and no other in KVParameterId::all"
    return sorted((value for name, value in constants.items() if name != "POWER"), key=lambda s: s.encode("utf-8"))


IDS = stored_ids()

# folder, category, preset, root properties?, then the values in IDS order
PRESETS = [
    ("BASS", "808 BASS DIRT", False, "0.10* 0.00 0.50 0.00 0.08 0.00 0.00 0.03 0.32 0.30* 0.50 0.00 0.06 0 0.50 0.66* 1.00"),
    ("BASS", "808 BASS SATURATOR", False, "0.00 0.08 0.50 0.00 0.80* 0.00 0.00 0.12 1.00 0.00 0.50 0.49* 0.05* 1 0.50 0.81 1.00"),
    ("BASS", "808 BASS STEREO TRICK", False, "0.00 0.69 0.06 0.00 0.21 0.00 0.00 0.00 0.10* 0.65 0.50 0.00 0.00 0d 0.50 0.00 1.00"),
    ("BASS", "808 BASS TAPE WARMER", False, "0.00 0.00 0.50 0.00 0.22 0.00 0.00 0.00 0.12 0.00 0.50 0.00 0.02 1 0.50 0.00 1.00"),
    ("BASS", "BASS TAPE WARMER", True, "0.40* 0.00 0.50 0.00 0.27* 0.00 0.00 0.30* 0.03 0.15* 0.50 0.18* 0.02 1 0.50 0.12 1.00"),
    ("BUS_PROCESSING", "BUS CHEAP PLAYER", False, "0.27* 0.45 0.39 0.00 0.83 0.00 0.00 0.09* 0.00 0.24 0.50 0.89 0.16 0 0.50 0.72* 1.00"),
    ("BUS_PROCESSING", "BUS GRANDMA CASSETTE", False, "0.64 0.45 0.39 0.00 0.52 0.00 0.00 0.06 0.00 0.24 0.50 0.18* 0.22 0 0.50 0.47 1.00"),
    ("BUS_PROCESSING", "BUS MAGNETIC DEGRADE", False, "0.73* 0.77 0.36* 0.00 0.38 0.00 0.00 0.00 0.00 0.78 0.50 0.22 0.05* 0 0.50 0.00 1.00"),
    ("BUS_PROCESSING", "BUS VOLTAGE PROBLEM", False, "0.64 0.45 0.39 0.00 0.52 0.00 0.00 0.09* 0.00 0.24 0.50 0.72* 0.22 0 0.50 0.73* 1.00"),
    ("FX", "FX BROKEN CHAIN", False, "0.40* 0.95 1.00 0.33* 0.67* 0.68 0.53 0.07 0.69 0.44 0.50 0.47 0.81 2 0.50 0.86* 1.00"),
    ("FX", "FX CAFE RADIO", False, "0.81 0.00 0.50 0.00 0.78 0.00 0.00 0.00 0.00 0.00 0.50 0.00 0.15* 0 0.50 0.00 1.00"),
    ("FX", "FX CAFE TAPE", False, "0.71 0.72* 1.00 0.00 0.89 0.00 0.00 0.06 0.00 0.74 0.50 0.08 0.15* 0 0.50 0.60* 1.00"),
    ("FX", "FX DARK DISTO", False, "1.00 0.30* 1.00 0.00 0.50 0.00 0.00 0.32 0.62 0.00 0.50 0.67* 0.19 0 0.50 0.20* 1.00"),
    ("FX", "FX INTENSE JITTER GLIDE", False, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 1.00 0.00 0.29 0.50 1.00 0.00 0d 0.50 0.38 1.00"),
    ("FX", "FX INTENSE LFO GLIDE", False, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 0.80* 0.00 0.29 0.50 0.37 0.00 0d 0.50 0.63 1.00"),
    ("FX", "FX LFO DELAY MADNESS", False, "0.00 0.00 0.00 0.00 0.68 0.88 0.40* 0.70 0.00 0.00 0.50 0.00 0.07 0 0.50 0.62 1.00"),
    ("FX", "FX LOST CASSETTE", False, "1.00 0.58 0.44 0.00 0.56 0.00 0.00 0.13 0.24 0.49* 0.50 0.31 1.00 0 0.50 0.66* 1.00"),
    ("FX", "FX OVERDRIVE RECORD", False, "0.64 0.14 0.66* 0.00 0.26 0.00 0.00 0.09* 0.73* 0.52 0.50 0.37 0.16 0 0.50 0.38 1.00"),
    ("FX", "FX SHORT DELAYER", False, "0.16 0.68 1.00 0.00 0.50 0.68 0.33* 0.19 0.06 0.23* 0.50 0.56 0.15* 1 0.50 0.65 1.00"),
    ("FX", "FX VIBRATO", False, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 0.19 0.00 0.29 0.50 0.00 0.00 0d 0.50 1.00 1.00"),
    ("GUITAR", "GTR FAST VIBRATO AND DIRT", False, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 0.19 0.26 0.00 0.50 0.00 0.00 0d 0.50 1.00 1.00"),
    ("GUITAR", "GTR GLOOMY GUITAR", False, "0.26 0.14 0.66* 0.00 0.16 0.00 0.00 0.09* 0.00 0.27* 0.50 0.37 0.32 2 0.50 0.04 1.00"),
    ("GUITAR", "GTR HEAVY DRIVE", False, "0.39 0.00 0.50 0.00 0.48 0.00 0.00 0.40* 1.00 0.19 0.81 0.10* 0.05* 1 0.29 0.05* 1.00"),
    ("GUITAR", "GTR MID DRIVE", False, "0.58 0.00 0.50 0.00 0.45 0.00 0.00 0.40* 0.68 0.07 0.50 0.10* 0.05* 1 0.50 0.05* 1.00"),
    ("GUITAR", "GTR STEREO DIRT", True, "0.17 0.16 0.77 0.00 0.70 0.00 0.00 0.00 0.74 0.15* 0.50 0.00 0.00 0d 0.50 0.00 1.00"),
    ("GUITAR", "GTR STEREO DRIVE", False, "0.39 0.46* 0.77 0.00 0.54* 0.56 0.18* 0.20* 0.91* 0.19 0.81 0.30* 0.22 1 0.29 0.86* 1.00"),
    ("GUITAR", "GTR STEREO FUZZ", False, "0.62 0.41 0.62 0.00 0.79* 0.17 0.20* 0.20* 0.34 0.31 0.74 0.30* 0.22 1 0.30* 0.76 1.00"),
    ("KEYS", "COSY KEYS", False, "0.59 0.76 0.80* 0.00 0.39 0.00 0.00 0.11 0.00 0.24 0.50 0.28 0.01 0d 0.50 0.65 1.00"),
    ("KEYS", "LOFI BELLS", False, "0.34 0.00 0.50 0.00 0.50 0.00 0.00 0.56 0.00 0.00 0.50 0.35 0.23* 2 0.50 0.29 1.00"),
    ("KEYS", "LOFI KEYS", False, "0.28 0.16 0.00 0.00 0.33* 0.00 0.00 0.37 0.00 0.68 0.50 0.61 0.05* 1 0.50 0.23* 1.00"),
    ("KEYS", "PIANO GENTLE LFO", False, "0.22 0.02 0.59 0.00 0.60* 0.00 0.00 0.06 0.00 0.41 0.50 0.47 0.05* 1 0.50 0.68 1.00"),
    ("KEYS", "PIANO MID PRESENCE", True, "0.17 0.00 0.64 0.00 0.74 0.00 0.00 0.00 0.00 0.15* 0.50 0.00 0.00 0d 0.50 0.00 1.00"),
    ("KEYS", "PIANO RETRO MOVIE", False, "0.23* 0.00 0.50 0.00 0.53 0.00 0.00 0.04 0.25 0.82 0.50 0.75 0.24 0d 0.50 0.82 1.00"),
    ("MASTERING", "MASTER SUBTILE CASSETTE EQ", True, "0.15* 0.00 0.50 0.00 0.55 0.00 0.00 0.00 0.00 0.18* 0.50 0.00 0.41 1 0.50 0.00 1.00"),
    ("MASTERING", "MASTER TAPE NOISE", True, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 0.00 0.00 0.00 0.50 0.00 0.10* 0 0.50 0.00 1.00"),
    ("OTHER", "ACOUSTIC TO BOOM BAP DRUMS", False, "1.00 0.00 0.50 0.00 0.19 0.00 0.00 0.00 0.38 0.26 0.50 0.00 0.28 0 0.50 0.00 1.00"),
    ("OTHER", "AZIMUTH PHASING", True, "0.26 0.43* 1.00 0.00 0.64 0.00 0.00 0.05* 0.00 0.00 0.50 0.18* 0.11 0 0.50 0.75 1.00"),
    ("OTHER", "LOFI JITTER", False, "0.00 0.00 0.50 0.00 0.33* 0.00 0.00 0.26 0.00 0.45 0.50 0.90 0.00 0d 0.50 0.02 1.00"),
    ("OTHER", "OLD TAPE FLOW", False, "0.62 0.71 0.76 0.00 0.69 0.00 0.00 0.22 0.06 0.45 0.50 0.66* 0.09* 0d 0.50 0.42 1.00"),
    ("OTHER", "RETROWAVE TAPE", False, "0.72* 0.75 0.78 0.00 0.86* 0.00 0.00 0.13 0.04 0.54* 0.50 0.31 0.49* 1 0.50 0.66* 1.00"),
    ("OTHER", "TAPE PRESENCE", False, "0.31 0.00 0.50 0.00 0.61 0.00 0.00 0.03 0.04 0.31 0.50 0.48 0.15* 1 0.50 0.35 1.00"),
    ("SYNTHS", "LOFI PADS", False, "0.34 0.00 0.50 0.00 0.44 0.00 0.00 0.16 0.00 0.35 0.50 0.53 0.23* 2 0.50 0.60* 1.00"),
    ("SYNTHS", "PAD CHORDS V", False, "0.00 0.45 0.62 0.00 0.50 0.00 0.00 0.09* 0.00 0.45 0.50 0.28 0.11 0 0.50 0.65 1.00"),
    ("SYNTHS", "PAD CHORDS", False, "0.14 0.74 1.00 0.00 0.74 0.00 0.00 0.05* 0.04 0.72* 0.50 0.28 0.07 1 0.50 0.81 1.00"),
    ("SYNTHS", "RETROWAVE SAW ARPEGIO", False, "0.72* 0.00 0.71 0.00 0.65 0.00 0.00 0.13 0.00 0.18* 0.50 0.31 0.00 0d 0.50 0.66* 1.00"),
    ("DEFAULT", "DEFAULT", False, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 0.00 0.00 0.00 0.50 0.00 0.00 0d 0.50 0.00 1.00"),
]


def nearest_float(text):
    """The binary32 value nearest to the decimal text (ties to even), as a
    Python float; rounded from the exact fraction, so no double rounding."""
    exact = Fraction(text)
    if exact == 0:
        return 0.0
    exponent = math.floor(math.log2(exact))
    while Fraction(2) ** exponent > exact:
        exponent -= 1
    while Fraction(2) ** (exponent + 1) <= exact:
        exponent += 1
    ulp = Fraction(2) ** (exponent - 23)
    units = exact / ulp
    whole = math.floor(units)
    rest = units - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    value = float(whole * ulp)
    assert struct.unpack("<f", struct.pack("<f", value))[0] == value
    return value


def float_below(value):
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    assert value > 0.0
    return struct.unpack("<f", struct.pack("<I", bits - 1))[0]


def compressed_int(n):
    if n == 0:
        return b"\x00"
    magnitude = abs(n)
    body = b""
    while magnitude > 0:
        body += bytes([magnitude & 0xFF])
        magnitude >>= 8
    return bytes([len(body) | (0x80 if n < 0 else 0)]) + body


def string(text):
    return text.encode("utf-8") + b"\x00"


def string_value(text):
    payload = b"\x05" + string(text)
    return compressed_int(len(payload)) + payload


def double_value(value):
    payload = b"\x04" + struct.pack("<d", value)
    return compressed_int(len(payload)) + payload


def int_value(value):
    payload = b"\x01" + struct.pack("<i", value)
    return compressed_int(len(payload)) + payload


def encode_value(parameter_id, text):
    if parameter_id == "Noise type":
        if text.endswith("d"):
            return double_value(float(text[:-1]))
        return int_value(int(text))
    if text.endswith("*"):
        return double_value(float_below(nearest_float(text[:-1])))
    return double_value(nearest_float(text))


def preset_stream(with_root_properties, values):
    fields = values.split()
    assert len(fields) == len(IDS)
    out = string("parameters")
    if with_root_properties:
        out += compressed_int(2)
        out += string("selected_category") + string_value("")
        out += string("selected_preset") + string_value("")
    else:
        out += compressed_int(0)
    out += compressed_int(len(IDS))
    for parameter_id, text in zip(IDS, fields):
        out += string("PARAM") + compressed_int(2)
        out += string("id") + string_value(parameter_id)
        out += string("value") + encode_value(parameter_id, text)
        out += compressed_int(0)
    return out


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "resources", "assets", "presets")

    assert struct.pack("<d", float_below(nearest_float("0.10"))) == bytes.fromhex("00000080 9999B93F".replace(" ", ""))
    assert struct.pack("<d", nearest_float("0.10")) == bytes.fromhex("000000A09999B93F")

    for folder, name, with_root_properties, values in PRESETS:
        data = preset_stream(with_root_properties, values)
        os.makedirs(os.path.join(out_dir, folder), exist_ok=True)
        with open(os.path.join(out_dir, folder, name + ".kvpreset"), "wb") as f:
            f.write(data)
        print(f"{len(data):4d}  {folder}/{name}.kvpreset")


if __name__ == "__main__":
    main()
