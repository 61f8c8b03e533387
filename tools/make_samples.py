#!/usr/bin/python3
"""Synthesises the noise and bad-cable loops.

Usage: make_samples.py <out>    write the loops into <out>
       make_samples.py --list   print their file names, writing nothing

Writes <out>/noise_1.flac, noise_2.flac, noise_3.flac (stereo, 44.1 kHz,
24-bit tape hiss of three characters) and <out>/bad_cable.flac (stereo,
44.1 kHz, 16-bit crackle, clicks, dropouts, hum and buzz, silent between
events). Every file is a seamless loop: the hiss is shaped in the frequency
domain over the exact loop length, so it is periodic, and any modulation
completes a whole number of cycles per loop; the bad-cable events never
straddle the loop point. Same input, same bytes: all randomness comes from
fixed seeds.
"""

import os
import sys

import numpy as np
import soundfile as sf

RATE = 44100
MAINS_HZ = 50.0


def frames(seconds):
    return int(round(seconds * RATE))


def db(value):
    return 10.0 ** (value / 20.0)


# ---------------------------------------------------------------- filters
# Magnitude responses evaluated on the FFT bins (no phase: the noise is
# random-phase anyway, and a zero-phase shape keeps the result periodic).

def highpass(f, corner, order):
    r = f / corner
    return r ** order / np.sqrt(1.0 + r ** (2 * order))


def lowpass(f, corner, order):
    return 1.0 / np.sqrt(1.0 + (f / corner) ** (2 * order))


def tilt(f, pivot, db_per_octave, lo=20.0, hi=20000.0):
    octaves = np.log2(np.clip(f, lo, hi) / pivot)
    return db(db_per_octave * octaves)


def bell(f, centre, gain_db, octaves_wide):
    distance = np.log2(np.maximum(f, 1.0) / centre) / octaves_wide
    return db(gain_db * np.exp(-0.5 * distance ** 2))


def shaped(rng, n, shape):
    """Periodic noise of length n with the given magnitude shape: Gaussian
    white noise drawn directly as its spectrum, coloured, transformed back."""
    bins = n // 2 + 1
    spectrum = rng.standard_normal(bins) + 1j * rng.standard_normal(bins)
    spectrum *= shape * np.sqrt(n / 2.0)
    spectrum[0] = 0.0
    return np.fft.irfft(spectrum, n)


def periodic_hz(n, approx_hz):
    """The nearest frequency that completes whole cycles over n samples."""
    cycles = max(1, int(round(approx_hz * n / RATE)))
    return cycles * RATE / n


def stereo_pair(rng, n, shape, correlation):
    common = shaped(rng, n, shape)
    left = shaped(rng, n, shape)
    right = shaped(rng, n, shape)
    a = np.sqrt(correlation)
    b = np.sqrt(1.0 - correlation)
    return np.stack([a * common + b * left, a * common + b * right])


def normalise_rms(x, rms_db):
    return x * (db(rms_db) / np.sqrt(np.mean(x ** 2)))


# ------------------------------------------------------------------ hiss

def hiss_type_1(n):
    """Warm ferric hiss: darker tilt, soft top, slow breathing."""
    rng = np.random.default_rng(1101)
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    shape = (highpass(f, 35.0, 2) * tilt(f, 1000.0, -1.5)
             * bell(f, 180.0, 3.0, 1.2) * lowpass(f, 9000.0, 2))
    x = stereo_pair(rng, n, shape, 0.35)
    t = np.arange(n) / RATE
    breathe = (1.0 + 0.06 * np.sin(2 * np.pi * periodic_hz(n, 0.41) * t)
               + 0.03 * np.sin(2 * np.pi * periodic_hz(n, 0.13) * t + 1.0))
    return normalise_rms(x * breathe, -28.0)


def hiss_type_2(n):
    """Chrome hiss: bright, fine and steady, wide stereo."""
    rng = np.random.default_rng(2202)
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    shape = (highpass(f, 120.0, 2) * tilt(f, 2000.0, 2.0, 300.0, 7000.0)
             * bell(f, 7500.0, 2.0, 0.8) * lowpass(f, 15500.0, 4))
    x = stereo_pair(rng, n, shape, 0.05)
    return normalise_rms(x, -30.0)


def hiss_type_3(n):
    """Worn ferrichrome hiss: mid-forward grit, grainy, narrow, fluttering."""
    rng = np.random.default_rng(3303)
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    shape = (highpass(f, 60.0, 2) * bell(f, 2800.0, 6.0, 1.1)
             * lowpass(f, 11000.0, 3))
    x = stereo_pair(rng, n, shape, 0.6)

    # Grain: sparse tiny impulses through the same colour, circularly, so the
    # texture is as periodic as the hiss.
    grains = np.zeros((2, n))
    count = int(350 * n / RATE)
    where = rng.integers(0, n, count)
    size = rng.choice([-1.0, 1.0], count) * rng.uniform(0.3, 1.0, count)
    grains[0, where] = size
    grains[1, where] = size * rng.uniform(0.6, 1.0, count)
    grain_shape = shape * highpass(f, 1500.0, 1)
    grains = np.fft.irfft(np.fft.rfft(grains, axis=1) * grain_shape, n, axis=1)
    x = x / np.sqrt(np.mean(x ** 2)) + 0.4 * grains / np.sqrt(np.mean(grains ** 2))

    t = np.arange(n) / RATE
    flutter = (1.0 + 0.04 * np.sin(2 * np.pi * periodic_hz(n, 3.7) * t)
               + 0.08 * np.sin(2 * np.pi * periodic_hz(n, 0.23) * t + 2.0))
    return normalise_rms(x * flutter, -28.5)


# ------------------------------------------------------------- bad cable

def envelope(length, attack, release):
    env = np.ones(length)
    a = min(length, max(1, attack))
    r = min(length, max(1, release))
    env[:a] *= np.linspace(0.0, 1.0, a, endpoint=False)
    env[length - r:] *= np.linspace(1.0, 0.0, r)
    return env


def click_kernel(rng, length, decay_ms, ring_hz):
    t = np.arange(length) / RATE
    k = np.exp(-t / (decay_ms / 1000.0)) * np.cos(2 * np.pi * ring_hz * t + rng.uniform(0, 0.6))
    return k / np.max(np.abs(k))


def crackle(rng, length):
    """A burst of small random pops, as from a loose contact being wiggled."""
    out = np.zeros(length + 400)
    rate = rng.uniform(150.0, 1200.0)
    count = max(3, int(rate * length / RATE))
    where = np.sort(rng.integers(0, length, count))
    amps = np.minimum(rng.lognormal(-1.0, 0.5, count), 1.2) * rng.choice([-1.0, 1.0], count)
    for w, a in zip(where, amps):
        k = click_kernel(rng, 200, rng.uniform(0.05, 0.6), rng.uniform(2000, 9000))
        out[w:w + 200] += a * k
    out = out[:length]
    shape = np.sin(np.linspace(0.0, np.pi, length)) ** rng.uniform(0.3, 1.5)
    return 0.1 * out * shape


def clicks(rng, length):
    """One to three loud pops of a plug being knocked."""
    out = np.zeros(length)
    for _ in range(rng.integers(1, 4)):
        w = int(rng.integers(0, max(1, length - 900)))
        k = click_kernel(rng, 900, rng.uniform(0.8, 4.0), rng.uniform(80, 600))
        k[:3] += rng.choice([-1.0, 1.0]) * np.array([1.0, 0.7, 0.3])
        out[w:w + 900] += rng.uniform(0.1, 0.22) * k / np.max(np.abs(k))
    return out


def mains(length, phase, harmonics):
    t = np.arange(length) / RATE + phase
    out = np.zeros(length)
    for h, g in harmonics:
        out += g * np.sin(2 * np.pi * MAINS_HZ * h * t + 0.7 * h)
    return out


def hum(rng, length):
    """Ground-loop hum: mains fundamental and a few low harmonics."""
    x = mains(length, rng.uniform(0, 1), [(1, 1.0), (2, 0.35), (3, 0.5), (5, 0.15)])
    return db(-27.0) * x * envelope(length, frames(0.02), frames(0.03))


def buzz(rng, length):
    """Shield lost: a clipped, harmonic-rich mains buzz, switched hard."""
    x = mains(length, rng.uniform(0, 1), [(h, 1.0 / h) for h in range(1, 40, 2)])
    x = np.tanh(3.0 * x)
    spectrum = np.fft.rfft(x)
    f = np.fft.rfftfreq(length, 1.0 / RATE)
    x = np.fft.irfft(spectrum * lowpass(f, 4500.0, 2), length)
    return db(-24.0) * x / np.max(np.abs(x)) * envelope(length, 8, 8)


def dropouts(rng, length):
    """Hum and hiss through a contact that keeps cutting out for a few ms."""
    x = mains(length, rng.uniform(0, 1), [(1, 1.0), (3, 0.4)]) * db(-30.0)
    x += rng.standard_normal(length) * db(-46.0)
    gate = np.ones(length)
    pos = int(rng.integers(frames(0.01), frames(0.05)))
    while pos < length:
        gap = int(rng.integers(frames(0.002), frames(0.03)))
        gate[pos:pos + gap] = 0.0
        pos += gap + int(rng.integers(frames(0.01), frames(0.12)))
    # Tiny ramps keep the gate from turning into full-scale steps.
    ramp = np.ones(24) / 24.0
    gate = np.convolve(gate, ramp, mode="same")
    return x * gate * envelope(length, frames(0.005), frames(0.005))


def bad_cable(n):
    rng = np.random.default_rng(4404)
    kinds = [
        (crackle, 0.08, 0.7),
        (clicks, 0.02, 0.04),
        (hum, 0.3, 1.6),
        (buzz, 0.1, 0.8),
        (dropouts, 0.3, 1.2),
    ]
    out = np.zeros((2, n))
    margin = frames(0.25)
    pos = frames(0.35)
    while True:
        kind, shortest, longest = kinds[int(rng.integers(0, len(kinds)))]
        length = frames(rng.uniform(shortest, longest))
        if pos + length > n - margin:
            break
        mono = kind(rng, length)
        pan = rng.uniform(-0.6, 0.6)
        out[0, pos:pos + length] += mono * np.sqrt(0.5 * (1.0 - pan)) * np.sqrt(2.0)
        out[1, pos:pos + length] += mono * np.sqrt(0.5 * (1.0 + pan)) * np.sqrt(2.0)
        # Silence between events, sometimes a cluster, sometimes a long rest.
        pos += length + frames(rng.choice([rng.uniform(0.05, 0.3), rng.uniform(0.4, 2.5)]))
    return out


# ----------------------------------------------------------------- output

def write(path, x, bits):
    scale = float(2 ** (bits - 1))
    q = np.clip(np.round(x * scale), -scale, scale - 1).astype(np.int32)
    if bits == 16:
        sf.write(path, q.T.astype(np.int16), RATE, subtype="PCM_16", format="FLAC")
    else:
        # libsndfile takes int32 as full-scale 32-bit and keeps the top 24 bits.
        sf.write(path, (q << 8).T, RATE, subtype="PCM_24", format="FLAC")


# file name, loop, seconds, bits
LOOPS = (
    ("noise_1.flac", hiss_type_1, 17.14, 24),
    ("noise_2.flac", hiss_type_2, 17.14, 24),
    ("noise_3.flac", hiss_type_3, 16.88, 24),
    ("bad_cable.flac", bad_cable, 38.25, 16),
)


def main(args):
    if args == ["--list"]:
        print("\n".join(name for name, *_ in LOOPS))
    elif len(args) == 1:
        os.makedirs(args[0], exist_ok=True)
        for name, loop, seconds, bits in LOOPS:
            write(os.path.join(args[0], name), loop(frames(seconds)), bits)
    else:
        sys.exit("usage: make_samples.py <out> | --list")


if __name__ == "__main__":
    main(sys.argv[1:])
