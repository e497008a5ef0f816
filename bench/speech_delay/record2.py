#!/usr/bin/env python3
"""Records two sound servers' sources side by side on one clock.

Usage: record2.py [--rate N] SERVER_A SOURCE_A OUT_A SERVER_B SOURCE_B OUT_B [STAMPS]
Records 16-bit mono at N samples/s (8000 unless given; the sources' own rate, so that the
server resamples nothing) from both until SIGINT or SIGTERM, then writes the two
WAV files cut so that their first samples were taken at the same moment. Two recorders
started one after the other begin a few to some tens of milliseconds apart, and that
difference would go straight into every delay measured between the files.

Each read is stamped with the monotonic clock and the stream's latency: the sample read
last was taken `latency` before the stamp, so the first sample was taken n/rate earlier
still. The median over all reads is each file's start. STAMPS, if given, receives the
common start (seconds of CLOCK_MONOTONIC, the clock the programs under test use too).
"""
import ctypes
import signal
import statistics
import sys
import threading
import time
import wave

RATE = 8000
CHUNK = RATE // 100  # samples a read: 10 ms


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class BufferAttr(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint32) for n in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]


pa = ctypes.CDLL("libpulse-simple.so.0")
pa.pa_simple_new.restype = ctypes.c_void_p
pa.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p,
                             ctypes.POINTER(SampleSpec), ctypes.c_void_p, ctypes.POINTER(BufferAttr),
                             ctypes.POINTER(ctypes.c_int)]
pa.pa_simple_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
pa.pa_simple_get_latency.restype = ctypes.c_uint64
pa.pa_simple_get_latency.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
pa.pa_simple_free.argtypes = [ctypes.c_void_p]

PA_STREAM_RECORD = 2
PA_SAMPLE_S16LE = 3
stop = threading.Event()


class Recorder(threading.Thread):
    def __init__(self, server, source):
        super().__init__(daemon=True)
        spec = SampleSpec(PA_SAMPLE_S16LE, RATE, 1)
        attr = BufferAttr(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, CHUNK * 2)
        err = ctypes.c_int(0)
        self.s = pa.pa_simple_new(server.encode(), b"plx-speech-bench", PA_STREAM_RECORD, source.encode(),
                                  b"record", ctypes.byref(spec), None, ctypes.byref(attr), ctypes.byref(err))
        if not self.s:
            sys.exit("record2: cannot record %s from %s (error %d)" % (source, server, err.value))
        self.data = bytearray()
        self.starts = []

    def run(self):
        buf = ctypes.create_string_buffer(CHUNK * 2)
        err = ctypes.c_int(0)
        while not stop.is_set():
            if pa.pa_simple_read(self.s, buf, CHUNK * 2, ctypes.byref(err)) < 0:
                break
            now = time.clock_gettime(time.CLOCK_MONOTONIC)
            latency = pa.pa_simple_get_latency(self.s, ctypes.byref(err)) / 1e6
            self.data += buf.raw
            self.starts.append(now - latency - len(self.data) / 2 / RATE)

    def start_time(self):
        return statistics.median(self.starts) if self.starts else None


def write(path, data):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(data))


def main():
    global RATE, CHUNK
    if len(sys.argv) > 2 and sys.argv[1] == "--rate":
        RATE = int(sys.argv[2])
        CHUNK = RATE // 100
        del sys.argv[1:3]
    if len(sys.argv) not in (7, 8):
        sys.exit(__doc__)
    a = Recorder(sys.argv[1], sys.argv[2])
    b = Recorder(sys.argv[4], sys.argv[5])
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    a.start()
    b.start()
    while not stop.is_set():
        stop.wait(0.2)
    a.join(1)
    b.join(1)
    ta, tb = a.start_time(), b.start_time()
    if ta is None or tb is None:
        sys.exit("record2: nothing recorded")
    # The file that began earlier loses its head, so both begin at the later start.
    cut = round(abs(tb - ta) * RATE) * 2
    da, db = (a.data[cut:], b.data) if tb > ta else (a.data, b.data[cut:])
    write(sys.argv[3], da)
    write(sys.argv[6], db)
    if len(sys.argv) == 8:
        with open(sys.argv[7], "w") as f:
            f.write("%.6f\n" % max(ta, tb))
    print("record2: starts %.1f ms apart" % ((tb - ta) * 1000), file=sys.stderr)
    # A reader still inside pa_simple_read owns the stream: freeing it under that read
    # hangs. The process is ending, so only the joined ones are freed.
    for r in (a, b):
        if not r.is_alive():
            pa.pa_simple_free(r.s)


if __name__ == "__main__":
    main()
