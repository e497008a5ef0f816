#!/usr/bin/env python3
"""Pictures of every window of a running parlix20 at scale 1 and 2, for people to look at.

    scripts/screenshots.py OUTPUT_DIR [BUILD_DIR]

Starts, for each scale, an X server (Xvfb, a small screen for the scale), the openbox window
manager and parlix20 with a profile of its own in a temporary directory, opens the windows
through the program's UI driver hook and saves one PNG per window (frame included) and one
of the whole screen. Everything runs in a private network namespace with loopback only, and
the router is never asked. Needs xvfb, openbox, xdotool and imagemagick.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import plx_desktop  # noqa: E402

# Small screens: 1024 x 768 at scale 1, a 1920 x 1080 laptop panel at scale 2.
INCOMING_TITLE = r"Parlix Incoming Call\.\.\."
SCREENS = {1: "1024x768x24", 2: "1920x1080x24"}
PROFILE = """[Personal]
Name=Ann
Location=Boston
EMail=
DirAddress=
[Windows]
MoveAllWin=True
RememberWin=True
SelfViewOn=True
ChatToolOn=True
DataRatesOn=True
[Network]
OpenRouterPorts=False
"""


def in_private_namespace():
    if os.environ.get("PLX_SCREENSHOTS_NETNS") == "1":
        return
    # Loopback only: nothing the program does can reach another host.
    env = dict(os.environ, PLX_SCREENSHOTS_NETNS="1")
    cmd = ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable] + sys.argv
    sys.exit(subprocess.call(cmd, env=env))


class Driver:
    def __init__(self, path):
        self.path = path

    def ask(self, command, timeout=5.0):
        return plx_desktop.ask(self.path, command, timeout)

    def wait_visible(self, path, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if self.ask("visible " + path, timeout=1.0) == "OK 1":
                    return True
            except OSError:
                pass  # not listening yet
            time.sleep(0.2)
        return False


def window_id(env, title):
    for _ in range(50):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                             env=env, capture_output=True, text=True).stdout.split()
        if out:
            return out[-1]
        time.sleep(0.1)
    return None


def shoot(env, out, name, title=None):
    time.sleep(0.6)  # drawn and framed
    target = "root"
    if title:
        target = window_id(env, title)
        if target is None:
            print("  no window titled %r" % title)
            return
    args = ["import", "-window", target] + (["-frame"] if title else []) + [os.path.join(out, name + ".png")]
    subprocess.run(args, env=env, check=False)
    print("  " + name + ".png")


def key(env, title, keys):
    wid = window_id(env, title)
    if wid:
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=env, check=False)
        subprocess.run(["xdotool", "key", "--window", wid] + keys, env=env, check=False)


def run_scale(scale, build, out):
    work = tempfile.mkdtemp(prefix="plx-shots-")
    procs = []
    try:
        xserver, display = plx_desktop.start_xvfb(SCREENS[scale])
        procs.append(xserver)
        env = dict(os.environ, DISPLAY=display, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_RUNTIME_DIR=os.path.join(work, "run"), QT_SCALE_FACTOR=str(scale),
                   QT_QPA_PLATFORM="xcb", PLXENG_SOURCE="pattern",
                   PLX_UI_DRIVER=os.path.join(work, "run", "driver"))
        env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(os.path.join(work, "config", "parlix"))
        os.makedirs(os.path.join(work, "run"), mode=0o700)
        with open(os.path.join(work, "config", "parlix", "plx.ini"), "w") as f:
            f.write(PROFILE)
        procs.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        procs.append(subprocess.Popen([os.path.join(build, "bin", "parlix20")], env=env, cwd=work,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        d = Driver(env["PLX_UI_DRIVER"])
        if not d.wait_visible("frmMain"):
            print("  the main window did not come up")
            return
        prefix = "x%d_" % scale
        time.sleep(1.5)
        shoot(env, out, prefix + "00_desktop_first_run")
        shoot(env, out, prefix + "information", "Parlix Information")
        for tab in range(4):
            shoot(env, out, prefix + "options_tab%d" % tab, "Parlix Properties")
            key(env, "Parlix Properties", ["ctrl+Next"])
        d.ask("click frmMessage/cmdOK")
        d.ask("settext frmOptions/txtEmail ann@example.org")
        d.ask("click frmOptions/cmdClose")
        time.sleep(0.5)
        shoot(env, out, prefix + "01_desktop_tools")
        for name, title in (("main", "Parlix"), ("self_view", "Self View"), ("text_chat", "Text Chat"),
                            ("data_rates", "Data Rates")):
            shoot(env, out, prefix + name, title)
        d.ask("trigger frmMain/Menu_ViewLog")
        shoot(env, out, prefix + "log", "Parlix Log")
        shoot(env, out, prefix + "02_desktop_log")
        d.ask("click frmLog/cmdClear")
        shoot(env, out, prefix + "message_box_question", "Parlix")
        key(env, "Parlix", ["n"])
        # A caller on loopback: the incoming-call window rings until the connection closes.
        with socket.create_connection(("127.0.0.1", 2000), timeout=5) as caller:
            caller.sendall(b"RQC;Bob;Boston;10:00;")
            shoot(env, out, prefix + "incoming_call", INCOMING_TITLE)
        time.sleep(0.5)
        d.ask("trigger frmMain/Menu_FileCall")
        shoot(env, out, prefix + "connect", "Parlix Connection")
        d.ask("trigger frmMain/Menu_HelpAbout")
        shoot(env, out, prefix + "about", "About Parlix")
        shoot(env, out, prefix + "03_desktop_end")
        d.ask("trigger frmMain/Menu_FileQuit")
        for _ in range(50):
            if procs[-1].poll() is not None:
                break
            time.sleep(0.1)
    finally:
        for p in reversed(procs):
            plx_desktop.stop(p)
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    out = os.path.abspath(sys.argv[1])
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build-test/main")
    in_private_namespace()
    os.makedirs(out, exist_ok=True)
    for scale in (1, 2):
        print("scale %d" % scale)
        run_scale(scale, build, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
