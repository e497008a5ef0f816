#!/usr/bin/env python3
"""Writes the program's two sounds as 8 kHz 16-bit mono WAV files:
ringin.wav, a two-tone phone ring (about 1.5 s), and discon.wav, a short falling tone
(about 0.5 s). Usage: make_sounds.py [output directory] (default: data/)."""
import math
import os
import struct
import sys
import wave

RATE = 8000


def envelope(i, n, fade):
    """Short fades at both ends so the tones start and stop without a click."""
    return min(1.0, i / fade, (n - 1 - i) / fade)


def ring():
    samples = []
    # Two bursts of 440 Hz + 480 Hz, 0.6 s each, with a pause between them.
    for burst in (0.6, 0.6):
        n = int(burst * RATE)
        for i in range(n):
            t = i / RATE
            v = 0.5 * math.sin(2 * math.pi * 440 * t) + 0.5 * math.sin(2 * math.pi * 480 * t)
            # A 20 Hz warble, as a bell ringer makes.
            v *= 0.75 + 0.25 * math.sin(2 * math.pi * 20 * t)
            samples.append(0.6 * v * envelope(i, n, 80))
        samples.extend([0.0] * int(0.15 * RATE))
    return samples


def disconnect():
    n = int(0.5 * RATE)
    samples = []
    phase = 0.0
    for i in range(n):
        f = 880 - 560 * i / n  # 880 Hz falling to 320 Hz
        phase += 2 * math.pi * f / RATE
        samples.append(0.6 * math.sin(phase) * envelope(i, n, 80) * (1 - 0.5 * i / n))
    return samples


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(32767 * s))) for s in samples))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "ringin.wav"), ring())
    write(os.path.join(out, "discon.wav"), disconnect())


if __name__ == "__main__":
    main()
