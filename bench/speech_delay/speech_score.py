#!/usr/bin/python3
"""Scores speech that went through a call against the speech that was sent.

Usage: speech_score.py SENT.wav HEARD.wav CEILING.wav [START END]
SENT is the caller's microphone, HEARD the callee's speaker (one clock, as record2.py cuts
them), CEILING the sent speech passed offline through the same coder (what the chain could
give at best); all three at one rate, which sets the scale (8000 or 16000 samples/s: frames,
envelopes and the pitch range are in time, the scored band up to 0.475 of the rate, so
3800 Hz at 8000; PLX_SCORE_TOP_HZ sets another top). START END (seconds of SENT) bound the speech; without them all of SENT.
Prints key=value pairs for the chain (heard) and the ceiling:
  lsd_db      log-spectral distance of speech frames after alignment (dB, lower is better)
  cents_med   median |pitch deviation| of frames voiced in both (cents)
  off15       share of those frames more than 15 cents off (%)
  voiced      how many frames were voiced in both
  lag_ms      the median delay of heard against sent (the speech's mouth-to-ear delay)
PLX_SCORE_FRAMES=1 also prints, to stderr, each frame voiced in both: where it is in SENT
and in HEARD (seconds of the files), the sent fundamental and the deviation in cents.
Alignment: each 0.5 s piece of the sent speech is found in the heard by correlation of
envelopes (10 ms RMS every 2 ms), within 60 ms of the last piece when that matches well,
else anywhere up to 1.5 s later, so playback that lengthens and shortens the sound (and so
moves it) is followed piece by piece; each frame is then placed by cross-correlation of its samples
within 10 ms of its piece's lag.
"""
import os
import sys
import wave

import numpy as np

RATE = 8000        # set from the files by set_rate; the sizes below are at 8000
FRAME = 256        # 32 ms spectral frames
HOP = 128
PITCH_FRAME = 400  # 50 ms pitch frames
PIECE = 4000       # 0.5 s alignment pieces
ENV = 80           # 10 ms envelope window
STEP = 16          # 2 ms envelope step
TOP_HZ = 3800.0    # the scored band's top


def set_rate(rate):
    global RATE, FRAME, HOP, PITCH_FRAME, PIECE, ENV, STEP, TOP_HZ
    RATE = rate
    FRAME = rate * 32 // 1000
    HOP = FRAME // 2
    PITCH_FRAME = rate // 20
    PIECE = rate // 2
    ENV = rate // 100
    STEP = rate // 500
    TOP_HZ = float(os.environ.get("PLX_SCORE_TOP_HZ") or rate * 19 / 40)


def load(path, rate=None):
    w = wave.open(path)
    if w.getsampwidth() != 2 or w.getnchannels() != 1 or w.getframerate() not in (8000, 16000) \
            or rate not in (None, w.getframerate()):
        sys.exit("speech_score: %s is not 16-bit mono at %s Hz" % (path, rate or "8000 or 16000"))
    return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64), w.getframerate()


def xcorr_lag(a, b, lo, hi):
    """The lag (samples, lo..hi) at which b best matches a: b[i + lag] ~ a[i]."""
    best, best_lag = -np.inf, lo
    n = len(a)
    size = 1
    while size < n + hi - lo + n:
        size *= 2
    seg_start = max(0, lo)
    seg = b[seg_start: seg_start + n + hi - lo]
    if len(seg) < n:
        return None, 0.0
    fa = np.fft.rfft(a, size)
    fb = np.fft.rfft(seg, size)
    c = np.fft.irfft(fb * np.conj(fa), size)[: len(seg) - n + 1]
    # Normalise by the energy of each window of b.
    e = np.sqrt(np.convolve(seg ** 2, np.ones(n), "valid") * np.sum(a ** 2)) + 1e-9
    r = c[: len(e)] / e[: len(c)]
    k = int(np.argmax(r))
    best, best_lag = r[k], seg_start + k
    return best_lag, best


def smooth_envelope(x):
    """RMS over 10 ms every 2 ms: fine enough to follow, too coarse to see pitch periods."""
    n = (len(x) - ENV) // STEP
    if n <= 0:
        return np.zeros(0)
    power = np.convolve(x ** 2, np.ones(ENV) / ENV, "valid")[::STEP][:n]
    return np.sqrt(power)


def sliding_corr(piece, other):
    """Correlation coefficient of piece with every window of other of its length."""
    n = len(piece)
    if len(other) < n:
        return np.zeros(0)
    p = (piece - piece.mean()) / (piece.std() + 1e-9)
    dot = np.correlate(other, p, "valid")
    c1 = np.concatenate(([0.0], np.cumsum(other)))
    c2 = np.concatenate(([0.0], np.cumsum(other ** 2)))
    mean = (c1[n:] - c1[:-n]) / n
    var = np.maximum((c2[n:] - c2[:-n]) / n - mean ** 2, 1e-9)
    return dot / (n * np.sqrt(var))


def align(sent, heard, longest=1.5):
    """Per piece of sent: (start, lag) with heard[start + lag] ~ sent[start]. Pieces are
    matched on their smooth envelopes, which a changed pitch leaves alike: within 60 ms of
    the last piece's lag when that matches well, else anywhere from 0 to `longest` seconds
    later when that matches very well (the first piece, or after a stretch that could not
    be followed)."""
    fs, fh = smooth_envelope(sent), smooth_envelope(heard)
    step = PIECE // STEP
    reach = int(longest * RATE / STEP)
    out = []
    for start in range(0, len(fs) - step, step):
        if np.sqrt(np.mean(sent[start * STEP: (start + step) * STEP] ** 2)) < 300:
            continue  # a pause: nothing to align on
        r = sliding_corr(fs[start: start + step], fh[start: start + step + reach])
        if len(r) == 0:
            continue
        if out:
            last = out[-1][1] // STEP
            lo, hi = max(0, last - 30), min(len(r), last + 31)
            if hi > lo and r[lo:hi].max() > 0.8:
                out.append((start * STEP, (lo + int(np.argmax(r[lo:hi]))) * STEP))
                continue
        k = int(np.argmax(r))
        if r[k] > 0.9:
            out.append((start * STEP, k * STEP))
    return out


def lag_at(pieces, i):
    starts = np.array([p[0] + PIECE / 2 for p in pieces])
    lags = np.array([p[1] for p in pieces])
    return int(round(np.interp(i, starts, lags)))


def refine(sent, heard, i, n, lag):
    """The lag of sent[i:i+n] in heard, within 10 ms of the piece's lag (lengthened or
    shortened blocks move the sound by up to a pitch period inside a piece)."""
    found, score = xcorr_lag(sent[i: i + n], heard, i + lag - ENV, i + lag + ENV)
    return found - i if found is not None and score > 0.3 else lag


def lsd(sent, heard, pieces):
    win = np.hanning(FRAME)
    loud = np.array([np.sum(sent[i: i + FRAME] ** 2) for i in range(0, len(sent) - FRAME, HOP)])
    floor = loud.max() * 10 ** -3.5  # frames within 35 dB of the loudest: speech
    band = slice(int(100 / RATE * FRAME), int(TOP_HZ / RATE * FRAME))
    d = []
    for k, i in enumerate(range(0, len(sent) - FRAME, HOP)):
        if loud[k] < floor:
            continue
        j = i + refine(sent, heard, i, FRAME, lag_at(pieces, i))
        if j < 0 or j + FRAME > len(heard):
            continue
        ps = np.abs(np.fft.rfft(sent[i: i + FRAME] * win)) ** 2
        ph = np.abs(np.fft.rfft(heard[j: j + FRAME] * win)) ** 2
        # Bins 30 dB below the frame's mean count as that floor: the distance is about the
        # speech's spectrum, not about how quiet the quietest bins are.
        eps = 1e-3 * ps.mean()
        diff = 10 * np.log10((ps[band] + eps) / (ph[band] + eps))
        d.append(np.sqrt(np.mean(diff ** 2)))
    return float(np.mean(d)) if d else float("nan")


def f0(frame):
    """YIN: the fundamental (Hz) of a 50 ms frame, or 0 when it is not voiced."""
    x = frame - frame.mean()
    if np.sqrt(np.mean(x ** 2)) < 200:
        return 0.0
    lo, hi = RATE // 400, RATE // 60
    w = len(x) - hi
    dt = np.array([np.sum((x[:w] - x[t: t + w]) ** 2) for t in range(hi + 1)])
    cm = np.ones_like(dt)
    cm[1:] = dt[1:] * np.arange(1, hi + 1) / np.maximum(np.cumsum(dt[1:]), 1e-9)
    below = np.where(cm[lo:] < 0.15)[0]
    if len(below) == 0:
        return 0.0
    t = lo + below[0]
    while t + 1 <= hi and cm[t + 1] < cm[t]:
        t += 1
    if 1 <= t < hi:  # parabolic interpolation of the dip
        a, b, c = cm[t - 1], cm[t], cm[t + 1]
        den = a - 2 * b + c
        t = t + (0.5 * (a - c) / den if den > 0 else 0)
    return RATE / t


def pitch(sent, heard, pieces, label="", offset=0, heard_offset=0):
    frames = os.environ.get("PLX_SCORE_FRAMES") == "1"
    cents = []
    for i in range(0, len(sent) - PITCH_FRAME, PITCH_FRAME // 2):
        fs = f0(sent[i: i + PITCH_FRAME])
        if fs == 0:
            continue
        j = i + refine(sent, heard, i, PITCH_FRAME, lag_at(pieces, i))
        if j < 0 or j + PITCH_FRAME > len(heard):
            continue
        fh = f0(heard[j: j + PITCH_FRAME])
        if fh == 0:
            continue
        c = 1200 * np.log2(fh / fs)
        if abs(c) < 600:  # more is the tracker taking another harmonic, not the chain
            cents.append(c)
            if frames:
                print("%s frame sent %.3f s heard %.3f s f0 %.1f Hz %+.1f cents" % (
                    label, (offset + i) / RATE, (heard_offset + j) / RATE, fs, c), file=sys.stderr)
    cents = np.abs(np.array(cents))
    if len(cents) == 0:
        return float("nan"), float("nan"), 0
    return float(np.median(cents)), float(100 * np.mean(cents > 15)), len(cents)


def score(sent, other, label="", offset=0, other_offset=0):
    pieces = align(sent, other)
    if not pieces:
        return None
    cmed, off, n = pitch(sent, other, pieces, label, offset, other_offset)
    return {"lsd_db": lsd(sent, other, pieces), "cents_med": cmed, "off15": off, "voiced": n,
            "lag_ms": float(np.median([p[1] for p in pieces])) / RATE * 1000}


def main():
    if len(sys.argv) not in (4, 6):
        sys.exit(__doc__)
    sent, rate = load(sys.argv[1])
    set_rate(rate)
    heard, ceiling = (load(p, rate)[0] for p in sys.argv[2:4])
    a = 0
    if len(sys.argv) == 6:
        a, b = (int(float(v) * RATE) for v in sys.argv[4:6])
        # The heard side is searched from the same moment on; the ceiling starts with the speech.
        heard = heard[a:]
        sent = sent[a:b]
    fields = []
    for name, other in (("speech", heard), ("ceiling", ceiling)):
        s = score(sent, other, name, a, a if name == "speech" else 0)
        if s is None:
            fields.append("%s=none" % name)
            continue
        fields += ["%s_%s=%s" % (name, k, ("%.2f" % v) if isinstance(v, float) else v) for k, v in s.items()]
    print(" ".join(fields))


if __name__ == "__main__":
    main()
