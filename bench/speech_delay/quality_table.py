#!/usr/bin/python3
"""Turns quality_suite.sh lines into the README's table (min / median / max over the runs).
Usage: quality_table.py PATH_LABEL < lines; one row per link and playback mode.
A row gives the clicks' median delay, the speech's log-spectral distance against the sent
speech beside that of the offline-coded ceiling, the share of voiced frames more than 15
cents off the sent pitch (chain and ceiling), the median pitch deviation, the underruns
after 2 s, the CPU of each copy while the clicks play (talk latched: caller / callee, % of
a core), and, from the stall runs, the largest delay after the stall, the median delay
from 5 s after it on, and its drift.
"""
import statistics
import sys


def fields(line):
    out = {}
    for word in line.split():
        if "=" in word:
            k, v = word.split("=", 1)
            out[k] = v
    # plx_click_tool's "clicks N min A median B max C"
    words = line.split()
    for key in ("min", "median", "max"):
        if key in words:
            i = words.index(key)
            out["click_" + key] = words[i + 1]
    return out


def spread(values, scale=1.0, fmt="%.0f"):
    v = sorted(float(x) * scale for x in values if x not in (None, "none", "nan"))
    if not v:
        return "–"
    return " / ".join(fmt % x for x in (v[0], statistics.median(v), v[-1]))


def main():
    label = sys.argv[1] if len(sys.argv) > 1 else "GSM"
    rows = {}
    for line in sys.stdin:
        f = fields(line)
        if "case" not in f or "link" not in f:
            continue
        rows.setdefault((f["link"], f["playback"]), {"speech": [], "stall": []})[f["case"]].append(f)
    print("| path | link | playback | delay median ms | spectral distance dB (ceiling) "
          "| voiced frames > 15 cents off % (ceiling) | median pitch deviation cents "
          "| underruns after 2 s | CPU caller / callee % | stall: peak ms | stall: delay from 5 s after ms | stall: drift ms/10 s |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for (link, playback), r in sorted(rows.items()):
        s, t = r["speech"], r["stall"]
        print("| %s | %s | %s | %s | %s (%s) | %s (%s) | %s | %s | %s ; %s | %s | %s | %s |" % (
            label, "80 ± 40 ms" if link == "jitter" else "clean", playback,
            spread([x.get("click_median") for x in s], 1000),
            spread([x.get("speech_lsd_db") for x in s], fmt="%.2f"),
            spread([x.get("ceiling_lsd_db") for x in s], fmt="%.2f"),
            spread([x.get("speech_off15") for x in s], fmt="%.1f"),
            spread([x.get("ceiling_off15") for x in s], fmt="%.1f"),
            spread([x.get("speech_cents_med") for x in s], fmt="%.1f"),
            spread([x.get("underruns_after_2s") for x in s]),
            spread([x.get("cpu_a") for x in s], fmt="%.1f"),
            spread([x.get("cpu_b") for x in s], fmt="%.1f"),
            spread([x.get("peak_ms") for x in t]),
            spread([x.get("settled_median_ms") for x in t]),
            spread([x.get("drift_ms_per_10s") for x in t], fmt="%.1f")))


if __name__ == "__main__":
    main()
