#!/usr/bin/env python3
"""Start-up, first answer and exit of the real program with an empty and with a 100 MB
plx.log, in a private network namespace (loopback only). Prints, for each run: seconds
from start to the main window (second stage), seconds from then to the answer of a call
request (auto-accept), VmRSS at the answer, and seconds from SIGTERM to exit.

    bench/big_log_startup.py build-rel/bin/parlix20 [megabytes]
"""
import os, signal, socket, subprocess, sys, tempfile, time

INI = ("[Personal]\r\nName=Bob\r\nEMail=bob@example.org\r\nLocation=Paris\r\nComment=bench\r\n"
       "ShowOnList=True\r\nDirAddress=127.0.0.1\r\nDirPort=2010\r\n[Calling]\r\nAutoAccept=True\r\n")
LINE = b"19/12/2026 12:00:00: Sent busy to :Eve, Nowhere 10.0.0.66\r\n"


def drive(path, command):
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(30)
        s.connect(path)
        s.sendall(command.encode() + b"\n")
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        s.close()
        return data.decode(errors="replace").strip()
    except OSError:
        return ""


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def run(program, megabytes):
    with tempfile.TemporaryDirectory() as root:
        work, config, run_dir = root + "/work", root + "/config/parlix", root + "/run"
        for d in (work, config, run_dir):
            os.makedirs(d)
        os.chmod(run_dir, 0o700)
        with open(config + "/plx.ini", "w", newline="") as f:
            f.write(INI)
        with open(root + "/asound.conf", "w") as f:
            f.write("pcm.!default { type null }\n")
        with open(work + "/plx.log", "wb") as f:
            block = LINE * (1048576 // len(LINE))
            for _ in range(megabytes):
                f.write(block)
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=root + "/config", XDG_RUNTIME_DIR=run_dir,
                   QT_QPA_PLATFORM="offscreen", PLX_UI_DRIVER=root + "/driver", PLXENG_SOURCE="none",
                   ALSA_CONFIG_PATH=root + "/asound.conf", JACK_NO_START_SERVER="1")
        start = time.monotonic()
        p = subprocess.Popen([program], cwd=work, env=env, stderr=subprocess.DEVNULL)
        while drive(root + "/driver", "visible frmMain") != "OK 1":
            if p.poll() is not None or time.monotonic() - start > 300:
                p.kill()
                return None
            time.sleep(0.05)
        shown = time.monotonic()
        c = socket.create_connection(("127.0.0.1", 2000))
        c.settimeout(300)
        asked = time.monotonic()
        c.sendall(b"RQC;Ann;Boston;9:05;")
        got = b""
        while b"RRS;YES;" not in got:
            chunk = c.recv(100)
            if not chunk:
                break
            got += chunk
        answered = time.monotonic()
        rss = rss_kb(p.pid)
        c.close()
        stop = time.monotonic()
        p.send_signal(signal.SIGTERM)
        code = p.wait(timeout=300)
        ended = time.monotonic()
        return dict(start_to_window=shown - start, answer=answered - asked, rss_mb=rss / 1024.0,
                    exit=ended - stop, status=code)


def main():
    program = os.path.abspath(sys.argv[1])
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    if os.environ.get("PLX_BENCH_INSIDE") != "1":
        env = dict(os.environ, PLX_BENCH_INSIDE="1")
        sys.exit(subprocess.call(["unshare", "-rn", sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env=env))
    subprocess.check_call(["ip", "link", "set", "lo", "up"])
    for mb in (0, megabytes):
        r = run(program, mb)
        if r is None:
            print(f"{mb:4d} MB log: no main window within 300 s")
            continue
        print(f"{mb:4d} MB log: window after {r['start_to_window']:.2f} s, answer {r['answer']*1000:.0f} ms, "
              f"RSS {r['rss_mb']:.0f} MB, exit {r['exit']:.2f} s, status {r['status']}")


if __name__ == "__main__":
    main()
