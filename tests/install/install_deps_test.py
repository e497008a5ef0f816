#!/usr/bin/env python3
"""The package lists of scripts/install-deps.sh: building needs no test daemon, and the
test path (scripts/test.sh, .ci/run) still gets everything the tests start."""
import re
import subprocess
import sys
from pathlib import Path

top = Path(sys.argv[1])
script = top / "scripts" / "install-deps.sh"


def listed(*flags):
    out = subprocess.run(["bash", str(script), "--list", *flags], check=True, capture_output=True, text=True)
    return set(out.stdout.split())


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


build, run, test = listed(), listed("--run"), listed("--test")
# Programs the tests start or compare against, and the package each comes from.
needed_by_tests = {
    "redis-server": "redis-server", "miniupnpd": "miniupnpd-nftables", "pulseaudio": "pulseaudio",
    "nft": "nftables", "wirefilter": "vde-wirefilter", "vde_switch": "vde-switch", "dbus-daemon": "dbus-daemon",
    "Xvfb": "xvfb", "toast": "libgsm-tools", "sox": "sox", "appstreamcli": "appstream",
    "desktop-file-validate": "desktop-file-utils", "xprop": "x11-utils", "gtest": "libgtest-dev", "clang": "clang",
}
for program, package in needed_by_tests.items():
    check(package in test, f"--test lacks {package} ({program})")
    check(package not in build, f"building installs {package} ({program}), which only the tests need")
check(build <= run <= test, "--run must hold the build list and --test the run list")
for package in ("qt6-base-dev", "libgsm1-dev", "portaudio19-dev", "cmake", "dpkg-dev", "file"):
    check(package in build, f"building lacks {package}")

# Each entry point asks for its own list.
def calls(path, flags):
    text = (top / path).read_text()
    found = re.findall(r"install-deps\.sh\"?([^\n]*)", text)
    return any(line.split() == flags for line in found)

check(calls("scripts/test.sh", ["--test"]), "scripts/test.sh must install with --test")
check(calls("scripts/run.sh", ["--run"]), "scripts/run.sh must install with --run")
check("scripts/test.sh" in (top / ".ci" / "run").read_text(), ".ci/run must run scripts/test.sh")
readme = (top / "README.md").read_text()
check("bash scripts/install-deps.sh\n" in readme, "the README's install paths install the build list")
check(subprocess.run(["bash", str(script), "--bogus"], capture_output=True).returncode == 2, "an unknown flag is refused")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
