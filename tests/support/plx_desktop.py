"""For the scripts that drive a running parlix20 on a display of their own: its UI driver
hook (PLX_UI_DRIVER), an X server that picks a free display number itself, and stopping
what was started by its process id."""
import os
import signal
import socket
import subprocess
import time


def ask(path, command, timeout=10.0):
    """The hook's answer line to one command; retried until the program listens or the
    time is up (then the last error is raised)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(timeout)
                s.connect(path)
                s.sendall((command + "\n").encode())
                data = b""
                while not data.endswith(b"\n"):
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                return data.decode().strip()
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def start_xvfb(screen, start=subprocess.Popen):
    """Xvfb with one screen ("1280x1024x24"), started through start(args, **kw); the process
    and its display (":N"), which the server chose and wrote on the descriptor given."""
    r, w = os.pipe()
    process = start(["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp"],
                    pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 64)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return process, ":" + number.decode().strip()


def stop(process):
    """SIGTERM to its own id; killed when it has not ended within 5 s."""
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
