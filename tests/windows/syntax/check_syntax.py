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

The Windows build's own list decides what must be covered: --windows-build names the whole tree
configured for Windows (scripts/test-windows does it with stand-ins for Qt's packages), whose
compile_commands.json holds every unit the Windows build compiles, with that build's flags.
 - Every app/ unit there must be among the units above; one that is not (a new file the dev build
   has not been configured for, a Windows-only file) fails the tier, as does a selection under the
   floor, so the tier cannot pass while checking nothing.
 - Its units without Qt (the host's tavrin_vpn sources, the tunnel plugin, the plugin DLLs and the
   engine core) are compiled with the Windows build's own flags: the DLLs' export definitions and
   the host's import of them are the ones the product is built with.
What the tier cannot catch: it is GCC with libstdc++, not MSVC with the Microsoft STL, so MSVC's
own diagnostics, its conformance differences and includes that libstdc++ happens to provide
transitively pass here and fail there (see the README's Windows section).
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
# The fewest units a healthy run compiles, and the fewest of them from app/: far fewer means the
# units were not found (an empty or foreign compile database), not that the code shrank.
MINIMUM_UNITS = 120
MINIMUM_APP_UNITS = 55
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


def read_database(build):
    """(path, arguments) of every entry of a build's compile_commands.json."""
    with open(os.path.join(build, "compile_commands.json")) as handle:
        database = json.load(handle)
    entries = []
    for entry in database:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        entries.append((path, arguments))
    return entries


def is_below(path, folder):
    return path.startswith(os.path.join(folder, ""))


def units(root, dev):
    app_sources = os.path.join(root, "app")
    app_generated = os.path.join(dev, "app")
    messenger = os.path.join(root, "engine", "qt", "qt_binary_messenger.cpp")
    # The Qt engine's sources the Windows engine compiles as well.
    shared = {messenger, os.path.join(root, "engine", "qt", "qt_engine_base.cpp")}
    selected = []
    messenger_flags = None
    for path, arguments in read_database(dev):
        flags = keep_flags(arguments[1:], root, dev)
        if path == messenger:
            messenger_flags = flags
        if is_below(path, app_sources) or is_below(path, app_generated) or path in shared:
            selected.append((path, flags))
    if messenger_flags is None:
        sys.exit("check_syntax: the dev build lists no engine/qt/qt_binary_messenger.cpp")
    engine_windows = os.path.join(root, "engine", "windows")
    for name in sorted(os.listdir(engine_windows) if os.path.isdir(engine_windows) else []):
        if name.endswith(".cpp"):
            selected.append((os.path.join(engine_windows, name),
                             messenger_flags + ["-I", os.path.join(engine_windows, "include")]))
    return selected


def windows_units(root, windows_build, selected):
    """The Windows build's units against the selection: (units to add with the Windows build's
    flags, app/ units the selection lacks)."""
    chosen = {path for path, _ in selected}
    app = os.path.join(root, "app")
    qt_engine = {os.path.join(root, "engine", "qt"), os.path.join(root, "engine", "windows")}
    added = []
    missing = []
    for path, arguments in read_database(windows_build):
        if not is_below(path, root) or is_below(path, windows_build):
            continue  # generated by that build, which has no Qt to generate them with
        if not path.endswith((".cpp", ".cc", ".c")):
            continue
        if is_below(path, app):
            if path not in chosen:
                missing.append(path)
        elif any(is_below(path, folder) for folder in qt_engine):
            if path not in chosen:
                missing.append(path)
        elif path not in chosen:
            added.append((path, keep_flags(arguments[1:], root, windows_build)))
            chosen.add(path)
    return added, missing


def coverage_failures(root, selected, missing, minimum_units=MINIMUM_UNITS,
                      minimum_app_units=MINIMUM_APP_UNITS):
    """Why the selection cannot stand for the Windows build; empty when it can."""
    failures = []
    for path in sorted(missing):
        failures.append(f"{os.path.relpath(path, root)} is built for Windows but not checked here: "
                        "configure the dev build again (cmake --preset dev) so that it lists it")
    app = os.path.join(root, "app")
    app_count = sum(1 for path, _ in selected if is_below(path, app))
    if len(selected) < minimum_units or app_count < minimum_app_units:
        failures.append(f"only {len(selected)} units ({app_count} of app/) were found, fewer than "
                        f"the {minimum_units} ({minimum_app_units} of app/) a whole build has")
    return failures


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
    parser.add_argument("--windows-build", required=True,
                        help="the whole tree configured for Windows, with compile_commands.json")
    parser.add_argument("--list", action="store_true", help="print the units and stop")
    parser.add_argument("--coverage-only", action="store_true",
                        help="check which units would be compiled, and compile none")
    parser.add_argument("--minimum-units", type=int, default=MINIMUM_UNITS)
    parser.add_argument("--minimum-app-units", type=int, default=MINIMUM_APP_UNITS)
    options = parser.parse_args()
    root = os.path.abspath(options.root)
    dev = os.path.abspath(options.dev_build)
    windows_build = os.path.abspath(options.windows_build)

    selected = units(root, dev)
    added, missing = windows_units(root, windows_build, selected)
    selected += added
    uncovered = coverage_failures(root, selected, missing, options.minimum_units,
                                  options.minimum_app_units)
    for failure in uncovered:
        print(f"check_syntax: {failure}", file=sys.stderr)
    if uncovered:
        return 1
    if options.coverage_only:
        print(f"check_syntax: {len(selected)} units cover the Windows build")
        return 0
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
    engine_flags = next(flags for path, flags in selected
                        if is_below(path, os.path.join(root, "engine", "windows")))
    jobs = [(canary, engine_flags)] + selected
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
