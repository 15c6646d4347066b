#!/usr/bin/env python3
"""The syntax tier's coverage check over small made-up builds: it must fail when the Windows build
compiles a unit the tier does not check, or when it finds too few units to mean anything."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_syntax.py")


class CoverageTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.folder.name, "source")
        self.dev = os.path.join(self.folder.name, "dev")
        self.windows = os.path.join(self.folder.name, "windows")
        for name in ("app/main.cpp", "app/core/a.cpp", "app/core/windows_only.cpp",
                     "engine/qt/qt_binary_messenger.cpp", "engine/qt/qt_engine_base.cpp",
                     "engine/windows/windows_engine.cpp", "host/windows/main.cpp"):
            path = os.path.join(self.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()

    def tearDown(self):
        self.folder.cleanup()

    def database(self, build, names, flags=""):
        os.makedirs(build, exist_ok=True)
        entries = [{"directory": build, "file": os.path.join(self.root, name),
                    "command": f"g++ {flags} -c {os.path.join(self.root, name)}"} for name in names]
        with open(os.path.join(build, "compile_commands.json"), "w") as handle:
            json.dump(entries, handle)

    def check(self, *extra):
        return subprocess.run(
            [sys.executable, SCRIPT, "--root", self.root, "--dev-build", self.dev,
             "--windows-build", self.windows, "--coverage-only", "--minimum-units", "4",
             "--minimum-app-units", "2", *extra],
            capture_output=True, text=True)

    def test_every_windows_unit_checked_passes(self):
        shared = ["engine/qt/qt_binary_messenger.cpp", "engine/qt/qt_engine_base.cpp"]
        self.database(self.dev, ["app/main.cpp", "app/core/a.cpp"] + shared)
        self.database(self.windows, ["app/main.cpp", "app/core/a.cpp", "host/windows/main.cpp",
                                     "engine/windows/windows_engine.cpp"] + shared)
        done = self.check()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("6 units cover the Windows build", done.stdout)

    def test_an_app_unit_missing_from_the_dev_build_fails(self):
        shared = ["engine/qt/qt_binary_messenger.cpp", "engine/qt/qt_engine_base.cpp"]
        self.database(self.dev, ["app/main.cpp", "app/core/a.cpp"] + shared)
        self.database(self.windows, ["app/main.cpp", "app/core/a.cpp", "app/core/windows_only.cpp",
                                     "host/windows/main.cpp"] + shared)
        done = self.check()
        self.assertEqual(done.returncode, 1)
        self.assertIn("app/core/windows_only.cpp is built for Windows but not checked", done.stderr)

    def test_too_few_units_fail(self):
        shared = ["engine/qt/qt_binary_messenger.cpp", "engine/qt/qt_engine_base.cpp"]
        self.database(self.dev, ["app/main.cpp"] + shared)
        self.database(self.windows, ["app/main.cpp"] + shared)
        done = self.check()
        self.assertEqual(done.returncode, 1)
        self.assertIn("1 of app/", done.stderr)
        # The whole build's floor, not only the small one these cases use.
        done = subprocess.run(
            [sys.executable, SCRIPT, "--root", self.root, "--dev-build", self.dev,
             "--windows-build", self.windows, "--coverage-only"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)


if __name__ == "__main__":
    unittest.main()
