#!/usr/bin/python3
"""How the delay comes back after a stall: pairs the clicks of SENT.wav and HEARD.wav (as
plx_click_tool delays does: onsets where the 1 ms envelope first rises above a quarter of
the loudest after 0.3 s below it; each sent click with the first heard one within 1.28 s
after it) and prints, for the clicks sent AFTER seconds or later (the stall's end plus 5 s):
  settled_median_ms  their median delay
  settled_max_ms     the largest
  drift_ms_per_10s   the slope of their delays (a delay that grows while arrivals are steady)
and peak_ms, the largest delay of any click, and series_ms, every click's delay in order
(sent second:delay ms).
Usage: settle.py SENT.wav HEARD.wav AFTER
"""
import sys
import wave

import numpy as np


def onsets(path):
    w = wave.open(path)
    rate = w.getframerate()
    x = np.abs(np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.int32))
    step = rate // 1000
    env = x[: len(x) // step * step].reshape(-1, step).max(axis=1)
    threshold = 0.25 * env.max()
    out, below = [], 300
    for i, v in enumerate(env):
        if v > threshold:
            if below >= 300:
                out.append(i / 1000.0)
            below = 0
        else:
            below += 1
    return out


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sent, heard, after = onsets(sys.argv[1]), onsets(sys.argv[2]), float(sys.argv[3])
    pairs, r = [], 0
    for s in sent:
        while r < len(heard) and heard[r] < s:
            r += 1
        if r < len(heard) and heard[r] - s <= 1.28:
            pairs.append((s, heard[r] - s))
            r += 1
    series = "series_ms=" + ",".join("%.1f:%.0f" % (s, 1000 * d) for s, d in pairs)
    late = [(s, d) for s, d in pairs if s >= after]
    if len(late) < 3:
        print("settled=none peak_ms=%.0f %s" % (1000 * max((d for _, d in pairs), default=0), series))
        return
    t = np.array([s for s, _ in late])
    d = np.array([x for _, x in late]) * 1000
    slope = np.polyfit(t, d, 1)[0] * 10
    print("settled_clicks=%d settled_median_ms=%.0f settled_max_ms=%.0f drift_ms_per_10s=%.1f peak_ms=%.0f %s"
          % (len(late), np.median(d), d.max(), slope, 1000 * max(x for _, x in pairs), series))


if __name__ == "__main__":
    main()
