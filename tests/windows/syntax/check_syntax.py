#!/usr/bin/env python3
"""Compiles every Qt-dependent translation unit of the Windows build for the Windows target.

Debian has no Qt built for Windows, so this code cannot be linked here; compiling it with
mingw-w64 (-fsyntax-only) against Debian's Qt and QCoro headers still catches misused Qt and Win32
APIs, missing includes and POSIX-only calls in the _WIN32 branches.

The units and their flags come from the Linux dev build (build/dev): its compile_commands.json
lists app/ and the files generated for it (moc outputs, QML type registrations, resources), and
its generated folders (moc headers, build_config.h) are where those flags point. Moc output is
the same on every platform. New app/ files appear in the list once the dev build is configured
again, which scripts/test does before this runs. The Windows engine (engine/windows) is not part
of the Linux build; its files are globbed and get the flags of the Qt engine's messenger. The Qt
engine's sources the Windows build shares (messenger, engine base) are checked with it.
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import time

COMPILER = "x86_64-w64-mingw32-g++-posix"
# What Qt's own CMake package adds to every target on Windows.
WINDOWS_DEFINES = ["-DUNICODE", "-D_UNICODE", "-DWIN32", "-DWIN64"]


def keep_flags(arguments, root, dev):
    """The -I, -isystem and -D flags of a Linux command, adapted to the Windows target."""
    flags = []
    i = 0
    while i < len(arguments):
        arg = arguments[i]
        value = None
        for prefix in ("-isystem", "-I", "-D"):
            if arg == prefix and i + 1 < len(arguments):
                value = (prefix, arguments[i + 1])
                i += 1
                break
            if arg.startswith(prefix) and arg != prefix and not (prefix == "-I" and arg.startswith("-isystem")):
                value = (prefix, arg[len(prefix):])
                break
        i += 1
        if value is None:
            continue
        prefix, text = value
        # Qt's platform settings for Linux; the Windows ones take their place.
        if prefix != "-D" and text.endswith("/mkspecs/linux-g++"):
            text = text[: -len("linux-g++")] + "win32-g++"
        flags += [prefix, text]
    return flags


def units(root, dev):
    with open(os.path.join(dev, "compile_commands.json")) as handle:
        database = json.load(handle)
    app_sources = os.path.join(root, "app") + os.sep
    app_generated = os.path.join(dev, "app") + os.sep
    messenger = os.path.join(root, "engine", "qt", "qt_binary_messenger.cpp")
    # The Qt engine's sources the Windows engine compiles as well.
    shared = {messenger, os.path.join(root, "engine", "qt", "qt_engine_base.cpp")}
    selected = []
    messenger_flags = None
    for entry in database:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        flags = keep_flags(arguments[1:], root, dev)
        if path == messenger:
            messenger_flags = flags
        if path.startswith(app_sources) or path.startswith(app_generated) or path in shared:
            selected.append((path, flags))
    if messenger_flags is None:
        sys.exit("check_syntax: the dev build lists no engine/qt/qt_binary_messenger.cpp")
    engine_windows = os.path.join(root, "engine", "windows")
    for name in sorted(os.listdir(engine_windows) if os.path.isdir(engine_windows) else []):
        if name.endswith(".cpp"):
            selected.append((os.path.join(engine_windows, name),
                             messenger_flags + ["-I", os.path.join(engine_windows, "include")]))
    return selected


def compile_unit(unit, directory, extra):
    path, flags = unit
    command = [COMPILER, "-std=c++20", "-fsyntax-only"] + WINDOWS_DEFINES + extra + flags + [path]
    started = time.monotonic()
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return path, done.returncode, done.stderr, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--dev-build", required=True)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--list", action="store_true", help="print the units and stop")
    options = parser.parse_args()
    root = os.path.abspath(options.root)
    dev = os.path.abspath(options.dev_build)

    selected = units(root, dev)
    if options.list:
        for path, _ in selected:
            print(os.path.relpath(path, root))
        print(f"{len(selected)} units")
        return 0

    started = time.monotonic()
    failures = []
    warned = []
    # The canary: a misspelt member must fail, or the tier checks nothing.
    canary = os.path.join(root, "tests", "windows", "syntax", "canary_must_fail.cpp")
    jobs = [(canary, selected[-1][1])] + selected
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        results = list(pool.map(lambda unit: compile_unit(unit, dev, []), jobs))
    for path, status, errors, _ in results:
        if path == canary:
            if status == 0 or "bogus" not in errors:
                failures.append((path, "the canary compiled: the tier would let errors through\n"))
            continue
        if status != 0:
            failures.append((path, errors))
        elif errors.strip():
            warned.append((path, errors))
    for path, errors in warned:
        print(f"check_syntax: warnings in {os.path.relpath(path, root)}:\n{errors}")
    for path, errors in failures:
        print(f"check_syntax: FAILED {os.path.relpath(path, root)}:\n{errors}", file=sys.stderr)
    elapsed = time.monotonic() - started
    print(f"check_syntax: {len(selected) - len([f for f in failures if f[0] != canary])} of "
          f"{len(selected)} units compile for Windows ({elapsed:.0f} s, {options.jobs} jobs)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
