#!/usr/bin/env python3
"""Writes the console's alert for a new customer request (data/Sounds/notify.wav).

Run from anywhere: python3 tools/sounds/make_alert.py. The file is committed, so this only needs
to run again after a change here. Two soft rising notes (E5, A5), 0.36 s in all, 22050 Hz mono
16-bit, with short fades so it never clicks; loud enough to notice, quiet enough not to startle.
"""
import math
import os
import struct
import wave

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "Sounds", "notify.wav")
RATE = 22050
NOTES = [(659.25, 0.15), (880.0, 0.21)]  # frequency (Hz), length (s)
PEAK = 0.35 * 32767


def note(freq, length):
    n = int(RATE * length)
    out = []
    for i in range(n):
        t = i / RATE
        attack = min(1.0, i / (0.008 * RATE))
        decay = math.exp(-5.0 * t / length)
        release = min(1.0, (n - i) / (0.02 * RATE))
        # A little of the octave above makes it sound like a chime rather than a beep.
        v = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        out.append(int(PEAK * attack * decay * release * v / 1.25))
    return out


def main():
    samples = []
    for freq, length in NOTES:
        samples += note(freq, length)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with wave.open(OUT, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples))


if __name__ == "__main__":
    main()
