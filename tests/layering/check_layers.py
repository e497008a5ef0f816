#!/usr/bin/env python3
"""Checks that every source file includes only from its own folder or a lower floor, and
that every library or program of a floor links only targets of its own folder or a lower one.

Floors, bottom to top. Folders on one floor do not include or link each other either:
features meet only through what the floors below them define.
"""
import os
import re
import sys
import tempfile

FLOORS = [
    ["platform"],
    ["wire"],
    ["audio", "video_engine", "directory_server"],
    ["core", "privacy"],
    ["call", "chat", "directory", "media", "settings"],
    ["app"],
]
FLOOR_OF = {folder: n for n, folders in enumerate(FLOORS) for folder in folders}
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
TARGET = re.compile(r"\badd_(?:library|executable)\(\s*([A-Za-z0-9_.+-]+)")
LINK = re.compile(r"\btarget_link_libraries\(\s*([A-Za-z0-9_.+-]+)([^)]*)\)")


def violations(root):
    """Yields (file, included header, why) for every include that breaks the floors."""
    for folder in sorted(FLOOR_OF):
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not SOURCE.search(name):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for header in INCLUDE.findall(text):
                    target = header.split("/", 1)[0]
                    if "/" not in header or target == folder:
                        continue
                    rel = os.path.relpath(path, root)
                    if target not in FLOOR_OF:
                        yield rel, header, "from a folder outside the floors"
                    elif FLOOR_OF[target] > FLOOR_OF[folder]:
                        yield rel, header, "from a higher floor"
                    elif FLOOR_OF[target] == FLOOR_OF[folder]:
                        yield rel, header, "from another folder of the same floor"


def cmake_files(root):
    """Yields (folder, path, text) for every CMakeLists.txt below a floor folder."""
    for folder in sorted(FLOOR_OF):
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            if "CMakeLists.txt" in files:
                path = os.path.join(dirpath, "CMakeLists.txt")
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield folder, path, f.read()


def link_violations(root):
    """Yields (file, linked target, why) for every CMake link that breaks the floors."""
    files = list(cmake_files(root))
    folder_of = {}
    for folder, _, text in files:
        for name in TARGET.findall(text):
            folder_of[name] = folder
    for folder, path, text in files:
        for name, linked in LINK.findall(text):
            if folder_of.get(name) != folder:
                continue
            for token in re.findall(r"[A-Za-z0-9_.+:-]+", linked):
                target = folder_of.get(token)
                if target is None or target == folder:
                    continue
                rel = os.path.relpath(path, root)
                if FLOOR_OF[target] > FLOOR_OF[folder]:
                    yield rel, f"{name} links {token}", "from a higher floor"
                elif FLOOR_OF[target] == FLOOR_OF[folder]:
                    yield rel, f"{name} links {token}", "from another folder of the same floor"


def check(root):
    found = [(rel, f'includes "{header}"', why) for rel, header, why in violations(root)]
    found += list(link_violations(root))
    for rel, what, why in found:
        print(f"{rel}: {what} {why}")
    return len(found)


def self_test():
    """The check must pass a tree that keeps the floors and fail each planted include or link."""
    with tempfile.TemporaryDirectory() as root:
        def write(rel, text):
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        write("platform/tcp.h", "#pragma once\n")
        write("core/ports.h", '#include "platform/tcp.h"\n')
        write("call/incoming.cpp", '#include "core/ports.h"\n#include "call/incoming.h"\n')
        write("app/main.cpp", '#include "call/incoming.h"\n#include <QApplication>\n')
        write("platform/CMakeLists.txt", "add_library(plx_platform STATIC tcp.h)\n")
        write("core/CMakeLists.txt", "add_library(plx_core STATIC ports.h)\n"
              "target_link_libraries(plx_core PUBLIC plx_platform Qt6::Core)\n")
        write("call/CMakeLists.txt", "add_library(plx_call STATIC incoming.cpp)\n"
              "target_link_libraries(plx_call PUBLIC plx_core)\n")
        write("app/CMakeLists.txt", "add_library(plx_shell STATIC main.cpp)\n"
              "target_link_libraries(plx_shell PUBLIC plx_core)\n")
        if check(root) != 0:
            print("self-test: a tree that keeps the floors was refused")
            return 1
        cases = [
            ("core/log.cpp", '#include "app/application.h"\n'),      # up two floors
            ("call/teardown.cpp", '#include "chat/frm_chat.h"\n'),   # sideways
            ("platform/x.cpp", '#include "extra/thing.h"\n'),        # unknown folder
            ("call/ring/CMakeLists.txt", "add_library(plx_ring STATIC ring.cpp)\n"
             "target_link_libraries(plx_ring\n  PUBLIC plx_core\n  PRIVATE plx_shell)\n"),  # links up
            ("chat/CMakeLists.txt", "add_library(plx_chat STATIC chat.cpp)\n"
             "target_link_libraries(plx_chat PUBLIC plx_call)\n"),                   # links sideways
        ]
        for rel, text in cases:
            write(rel, text)
            if check(root) == 0:
                print(f"self-test: the include or link in {rel} was not found")
                return 1
            os.remove(os.path.join(root, rel))
    print("self-test: passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        sys.exit(self_test())
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    n = check(root)
    print(f"{n} include(s) or link(s) against the floors")
    sys.exit(1 if n else 0)
