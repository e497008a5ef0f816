#!/usr/bin/python3
"""A screen reader's view of parlix20: every control found by its name over AT-SPI.

    atspi_names_test.py PARLIX20

Run in a private network namespace (the program listens on its call ports). Starts an X
server, a session bus, the accessibility bus and parlix20 with accessibility on, opens the
windows through the program's UI driver hook, and reads the accessible tree the way a
screen reader does (pyatspi). Everything started here is stopped by its process id.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import plx_desktop  # noqa: E402
from plx_desktop import ask  # noqa: E402

# Controls a user must be able to find by name, window by window (caption, role, name).
EXPECTED = [
    ("Parlix", "push button", "Call"),
    ("Parlix", "push button", "HangUp"),
    ("Parlix", "check box", "Text Chat"),  # two-state buttons are told as check boxes
    ("Parlix", "check box", "Self View"),
    ("Parlix", "check box", "Toggle Video"),
    ("Parlix", "push button", "Toggle Audio"),
    ("Parlix", "image", "Connection lamp, click to hang up"),
    ("Parlix", "image", "Call minutes, tens"),
    ("Parlix", "image", "Call minutes, units"),
    ("Parlix", "image", "Call seconds, tens"),
    ("Parlix", "image", "Call seconds, units"),
    ("Parlix", "image", "Microphone lamp"),
    ("Parlix", "image", "Camera lamp"),
    ("Parlix", "image", "Speaker lamp"),
    ("Parlix", None, "Incoming video, right-click for the zoom menu"),
    ("Parlix Properties", "text", "Name:"),
    ("Parlix Properties", "text", "Number of Seconds for Auto-Decline (minumum 10)"),
    ("Parlix Properties", "slider", "Microphone:"),
    ("Parlix Properties", "slider", "Speaker:"),
    ("Parlix Properties", "check box", "Auto Accept Incoming Calls"),
    ("Text Chat", "text", "Conversation"),
    ("Text Chat", "text", "Press ENTER to send text"),
    ("Text Chat", "push button", "Close"),
    ("Parlix Log", "list", "Activity"),
    ("Parlix Log", "push button", "Clear Log"),
    ("Parlix Connection", "text", "Email or IP Address:"),
    ("Parlix Connection", "combo box", "User Directory"),
    ("Parlix Connection", "tree", "User Listing"),
    ("Data Rates", "label", "Input Frame Rate:"),
]

# Roles of controls: each must have a name (a combo box: a label relation).
CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "text", "slider", "combo box",
                 "list", "table", "tree", "tree table", "image", "progress bar", "spin button", "page tab list"}

PROFILE = """[Personal]
Name=Ann
DirAddress=
[Windows]
RememberWin=True
SelfViewOn=True
ChatToolOn=True
DataRatesOn=True
[Network]
OpenRouterPorts=False
"""



class Processes:
    def __init__(self):
        self.started = []

    def start(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.started.append(p)
        return p

    def stop(self):
        for p in reversed(self.started):
            if p.poll() is None:
                children = children_of(p.pid)
                plx_desktop.stop(p)
                # What it started for us (the accessibility bus and registry), by their ids.
                for pid in children:
                    try:
                        os.kill(pid, signal.SIGTERM)
                    except ProcessLookupError:
                        pass


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
                found.extend(children_of(int(entry)))
        except (OSError, IndexError, ValueError):
            pass
    return found


def spoken_name(node, pyatspi):
    name = (node.name or "").strip()
    role = node.getRoleName()
    if role == "combo box":
        # A combo box's name is its text; what names it comes as a "labelled by" relation.
        for rel in node.getRelationSet():
            if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(rel.getNTargets()):
                    label = (rel.getTarget(i).name or "").strip()
                    if label:
                        return label
        return ""
    return name


def walk(node, inside_combo=False, depth=0):
    """Each node with whether a combo box holds it (its list and text are told by it)."""
    yield node, inside_combo
    if depth > 40:
        return
    inside = inside_combo or node.getRoleName() == "combo box"
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, inside, depth + 1)


def main():
    parlix = os.path.abspath(sys.argv[1])
    import pyatspi  # noqa: E402  (after the buses exist is not needed: it connects lazily)

    work = tempfile.mkdtemp(prefix="plx-atspi-")
    procs = Processes()
    failures = []
    try:
        run = os.path.join(work, "run")
        os.makedirs(run, mode=0o700)
        os.makedirs(os.path.join(work, "config", "parlix"))
        with open(os.path.join(work, "config", "parlix", "plx.ini"), "w") as f:
            f.write(PROFILE)
        _, display = plx_desktop.start_xvfb("1280x1024x24", procs.start)
        env = dict(os.environ, DISPLAY=display, HOME=work, XDG_RUNTIME_DIR=run,
                   XDG_CONFIG_HOME=os.path.join(work, "config"), QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", NO_AT_BRIDGE="0",
                   PLX_UI_DRIVER=os.path.join(run, "driver"), PLXENG_SOURCE="none")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        bus = procs.start(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                           "--address=unix:path=" + os.path.join(run, "bus")],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        procs.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"], env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        procs.start([parlix], env=env, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while ask(env["PLX_UI_DRIVER"], "visible frmMain") != "OK 1":
            if time.monotonic() > deadline:
                print("FAIL: the main window did not come up")
                return 1
            time.sleep(0.3)
        for action in ("Menu_ViewLog", "Menu_FileCall"):
            ask(env["PLX_UI_DRIVER"], "trigger frmMain/" + action)
        time.sleep(2.0)

        # The screen reader's side: this process talks to the same session bus.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = env["DISPLAY"]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        app = None
        deadline = time.monotonic() + 20
        while app is None and time.monotonic() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name in ("parlix20", "parlix"):
                    app = a
            if app is None:
                time.sleep(0.5)
        if app is None:
            desktop = pyatspi.Registry.getDesktop(0)
            names = [desktop.getChildAtIndex(i).name for i in range(desktop.childCount)]
            print("FAIL: parlix20 is not on the accessibility bus (there: %s)" % names)
            return 1

        found = set()
        unnamed = []
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is None:
                continue
            caption = window.name or ""
            for node, inside_combo in walk(window):
                role = node.getRoleName()
                name = spoken_name(node, pyatspi)
                found.add((caption, role, name))
                found.add((caption, None, name))
                if os.environ.get("PLX_ATSPI_DUMP"):
                    print("  %s | %s | %r" % (caption, role, name))
                showing = node.getState().contains(pyatspi.STATE_SHOWING)
                if role in CONTROL_ROLES and not name and showing and not inside_combo:
                    unnamed.append("%s: a %s without a name" % (caption, role))
        for caption, role, name in EXPECTED:
            if (caption, role, name) not in found:
                failures.append("%s: no %s named %r" % (caption, role or "control", name))
        failures.extend(unnamed)
        seen = sum(1 for c in found if c[1] in CONTROL_ROLES)
        print("%d named controls read over AT-SPI" % seen)
        ask(env["PLX_UI_DRIVER"], "trigger frmMain/Menu_FileQuit")
        time.sleep(1.0)
    finally:
        procs.stop()
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
