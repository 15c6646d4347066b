"""Drives the real application through its accessibility tree (AT-SPI).

Each journey is a script that calls `run_journey(main)`. The harness starts, each with a bounded
wait and each stopped again however the journey ends: a virtual display (Xvfb), a private session
bus with an unlocked keyring (tests/support/run_with_keyring.sh) and the accessibility bus on it,
the devserver on the build's port, and the bundle's `tavrin_vpn` with the tunnel simulator in a
home folder of the journey's own. Every wait is for a state, bounded; a failure leaves a screenshot
and a dump of the accessibility tree in the build folder. A journey that cannot run here exits
with 77, which CTest reports as skipped.
"""

import argparse
import ctypes
import json
import os
import re
import secrets
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

SKIP_CODE = 77
DEFAULT_WAIT = 20.0
POLL = 0.05
APP_NAME = "Tavrin VPN"
E_MAIL = "e2e.journey@tavrin.test"

pyatspi = None  # imported once the accessibility bus is up


class Skip(Exception):
    """The journey cannot run here; the message says why."""


class JourneyFailure(AssertionError):
    pass


def _die_with_parent():
    # A child of the harness ends when the harness does, even if the harness is killed outright.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setsid()


def _kill_group(process, grace=5.0):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(grace)


def wait_until(what, predicate, timeout=DEFAULT_WAIT):
    """Polls `predicate` until it returns something truthy; fails naming `what` after `timeout`."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # a node that went away while being read
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise JourneyFailure(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(POLL)


def _find_at_spi_launcher():
    for candidate in ("/usr/libexec/at-spi-bus-launcher",
                      "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def check_prerequisites(args):
    """Raises Skip naming what is missing for the journeys to run on this machine."""
    missing = [tool for tool in ("Xvfb", "dbus-run-session", "dbus-send", "gnome-keyring-daemon")
               if shutil.which(tool) is None]
    if missing:
        raise Skip("not installed: " + ", ".join(missing) + " (scripts/packages/e2e.txt)")
    if _find_at_spi_launcher() is None:
        raise Skip("no at-spi-bus-launcher (package at-spi2-core)")
    try:
        import pyatspi as _  # noqa: F401  (only whether it imports)
    except ImportError:
        raise Skip(f"{sys.executable} cannot import pyatspi (package python3-pyatspi)")
    if args.port <= 0:
        raise Skip("this build's backend is not the devserver on loopback (use the dev preset)")
    for path in (args.app, args.devserver):
        if not os.access(path, os.X_OK):
            raise Skip(f"{path} is not built")


class Node:
    """A short description of an accessible object, for messages."""

    @staticmethod
    def describe(node):
        try:
            extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            where = f" at ({extents.x},{extents.y} {extents.width}x{extents.height})"
        except Exception:
            where = ""
        try:
            return f"[{node.getRoleName()}] {node.name!r}{where}"
        except Exception:
            return "[gone]"


class Harness:
    def __init__(self, args, name):
        self.args = args
        self.name = name
        self.artifacts = os.path.join(args.artifacts, name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.root = tempfile.mkdtemp(prefix=f"tavrin-e2e-{name}-")
        self.home = os.path.join(self.root, "home")
        self.console_path = os.path.join(self.artifacts, "console.txt")
        self.devserver_log = os.path.join(self.artifacts, "devserver.txt")
        self.display = None
        self.app = None
        self.audit_offenders = []
        self.audited = []
        self.notices = []  # (time.monotonic(), text) of each notice seen
        self._notice_showing = None
        self.seen_secrets = set()
        self._processes = []
        self._xvfb = None
        self._devserver = None
        self._admin_token = None
        self._devserver_lines = []
        self._devserver_lock = threading.Lock()
        self._screenshot_count = 0

    # --- the environment -------------------------------------------------------------------------

    def _spawn(self, argv, **kwargs):
        process = subprocess.Popen(argv, preexec_fn=_die_with_parent, **kwargs)
        self._processes.append(process)
        return process

    def start_display(self):
        read_end, write_end = os.pipe()
        self._xvfb = self._spawn(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(remaining, 0))
            if not ready:
                raise Skip("Xvfb did not report a display within 15 s")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Skip(f"Xvfb could not start (exit {self._xvfb.wait()})")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.display

    def start_accessibility_bus(self):
        global pyatspi
        # Whatever the session bus starts on demand (the registry that also synthesizes key
        # presses) must see the virtual display too.
        subprocess.run(["dbus-update-activation-environment", f"DISPLAY={self.display}"],
                       check=False, timeout=10, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self._spawn([_find_at_spi_launcher(), "--launch-immediately"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def bus_up():
            reply = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.a11y.Bus"], capture_output=True, text=True, timeout=5)
            return "boolean true" in reply.stdout

        try:
            wait_until("the accessibility bus", bus_up, timeout=15)
        except JourneyFailure as error:
            raise Skip(f"AT-SPI is unavailable: {error}")
        import pyatspi as module
        pyatspi = module

    def start_devserver(self):
        port = self.args.port
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # As the devserver listens: connections of an earlier run waiting to close do not count.
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            raise JourneyFailure(
                f"port {port} on 127.0.0.1 is taken: this build's app talks to the devserver on it, "
                "so nothing else may listen there during the journeys (a scripts/run left running?)")
        finally:
            probe.close()
        log = open(self.devserver_log, "w")
        # The admin side answers only callers with this run's token.
        self._admin_token = secrets.token_urlsafe(24)
        self._devserver = self._spawn([self.args.devserver, "--port", str(port)],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                      env=dict(os.environ,
                                               TAVRIN_DEVSERVER_ADMIN_TOKEN=self._admin_token))

        def pump():
            for line in self._devserver.stdout:
                log.write(line)
                log.flush()
                with self._devserver_lock:
                    self._devserver_lines.append(line.rstrip("\n"))

        threading.Thread(target=pump, daemon=True).start()

        def listening():
            if self._devserver.poll() is not None:
                raise JourneyFailure(f"the devserver ended with {self._devserver.returncode}: "
                                     + " | ".join(self.devserver_lines()))
            return any("listening on" in line for line in self.devserver_lines())

        wait_until("the devserver to listen", listening, timeout=15)

    def devserver_lines(self):
        with self._devserver_lock:
            return list(self._devserver_lines)

    def admin(self, path, body=None):
        """Calls the devserver's admin side: GET without a body, POST with one."""
        url = f"http://127.0.0.1:{self.args.port}/admin{path}"
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(url, data=data, method="GET" if data is None else "POST",
                                         headers={"Content-Type": "application/json",
                                                  "X-Devserver-Token": self._admin_token})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read() or b"null")

    def latest_email_code(self, after=0):
        """The newest code the devserver printed for an e-mail request, past line `after`."""
        def code():
            for line in reversed(self.devserver_lines()[after:]):
                match = re.search(r"e-mail code: (\d+)", line)
                if match:
                    return match.group(1)
            return None
        return wait_until("the devserver to print an e-mail code", code)

    # --- the application -------------------------------------------------------------------------

    def diagnostics_log(self):
        return os.path.join(self.home, "state", "tavrin-vpn", "morvekvpn-diagnostics.log")

    def start_app(self, simulation=""):
        """Starts the app (again) in this journey's home folder; waits for its window."""
        self.stop_app()
        for sub in ("config", "data", "cache", "state", "runtime"):
            os.makedirs(os.path.join(self.home, sub), mode=0o700, exist_ok=True)
        env = dict(os.environ)
        for variable in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LOCALAPPDATA", "LANGUAGE",
                         "LC_ALL", "LC_MESSAGES"):
            env.pop(variable, None)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "DISPLAY": self.display,
            "LANG": "en_US.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "TAVRIN_TUNNEL_DRIVER": "simulator",
            "TAVRIN_TUNNEL_SIMULATION": simulation,
        })
        console = open(self.console_path, "a")
        console.write(f"--- start (simulation {simulation!r})\n")
        console.flush()
        self.app = self._spawn([self.args.app], cwd=self.home, env=env, stdout=console,
                               stderr=subprocess.STDOUT)
        pid = self.app.pid

        def window():
            if self.app.poll() is not None:
                raise JourneyFailure(f"the app ended with {self.app.returncode} while starting")
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                candidate = desktop.getChildAtIndex(i)
                if candidate is not None and candidate.get_process_id() == pid:
                    for j in range(candidate.childCount):
                        frame = candidate.getChildAtIndex(j)
                        if frame is not None and frame.getRoleName() == "frame":
                            return frame
            return None

        self.window = wait_until("the app's window on the accessibility bus", window, timeout=30)
        return self.window

    def stop_app(self):
        if self.app is not None:
            _kill_group(self.app, grace=15)
            self.app = None

    def app_exit_code(self):
        return None if self.app is None else self.app.poll()

    # --- the accessibility tree ------------------------------------------------------------------

    def nodes(self, root=None, showing_only=True):
        """Every node below the window, depth first; hidden subtrees are left out."""
        stack = [root or self.window]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            try:
                if showing_only and node is not (root or self.window):
                    if not node.getState().contains(pyatspi.STATE_SHOWING):
                        continue
                children = [node.getChildAtIndex(i) for i in range(node.childCount)]
            except Exception:
                continue
            yield node
            stack.extend(reversed(children))

    @staticmethod
    def _matches(node, role, name):
        if role is not None and node.getRoleName() != role:
            return False
        if name is None:
            return True
        if callable(name):
            return bool(name(node.name))
        if isinstance(name, re.Pattern):
            return bool(name.search(node.name or ""))
        return node.name == name

    def find_all(self, role=None, name=None, root=None):
        self.record_notices()
        return [node for node in self.nodes(root) if self._matches(node, role, name)]

    def record_notices(self):
        """Notes each notice (an alert beside the pages) when it appears. Every lookup calls
        this, so a notice showing for its few seconds while the journey waits is seen."""
        showing = None
        try:
            for i in range(self.window.childCount):
                child = self.window.getChildAtIndex(i)
                if (child is not None and child.getRoleName() == "alert" and child.name
                        and child.getState().contains(pyatspi.STATE_SHOWING)):
                    showing = child.name
        except Exception:
            return
        if showing is not None and showing != self._notice_showing:
            self.notices.append((time.monotonic(), showing))
            print(f"notice: {showing}")
        self._notice_showing = showing

    def notices_since(self, moment):
        self.record_notices()
        return [text for when, text in self.notices if when >= moment]

    def wait_notice(self, pattern, since, timeout=DEFAULT_WAIT):
        """Waits for a notice matching the regular expression `pattern` shown after `since`."""
        expression = re.compile(pattern)
        return wait_until(f"a notice matching {pattern!r}", lambda: next(
            (text for text in self.notices_since(since) if expression.search(text)), None),
            timeout)

    def find(self, role=None, name=None, root=None):
        found = self.find_all(role, name, root)
        return found[0] if found else None

    def wait_for(self, role=None, name=None, timeout=DEFAULT_WAIT, root=None):
        what = f"[{role or '*'}] {name.pattern if isinstance(name, re.Pattern) else name!r}"
        return wait_until(what + " on screen", lambda: self.find(role, name, root), timeout)

    def wait_gone(self, role=None, name=None, timeout=DEFAULT_WAIT):
        what = f"[{role or '*'}] {name!r} to go away"
        return wait_until(what, lambda: self.find(role, name) is None, timeout)

    def wait_hidden(self, node, timeout=DEFAULT_WAIT):
        """Waits until `node` no longer shows (its page has slid away) or is gone."""
        def hidden():
            try:
                return not node.getState().contains(pyatspi.STATE_SHOWING)
            except Exception:
                return True
        return wait_until(f"{Node.describe(node)} to leave the screen", hidden, timeout)

    def wait_text(self, text, timeout=DEFAULT_WAIT):
        """Waits for a showing node whose name or text contains `text`."""
        def present():
            for node in self.nodes():
                if text in (node.name or "") or text in self.read_text(node):
                    return node
            return None
        return wait_until(f"the text {text!r}", present, timeout)

    @staticmethod
    def read_text(node):
        try:
            text = node.queryText()
            return text.getText(0, text.characterCount) or ""
        except (NotImplementedError, Exception):
            return ""

    @staticmethod
    def extents(node):
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    @staticmethod
    def is_focused(node):
        return node.getState().contains(pyatspi.STATE_FOCUSED)

    def press(self, node):
        """Activates a node through its accessible action, as an assistive tool would."""
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for wanted in ("press", "Press", "activate", "click", "toggle", "Toggle"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        if not names:
            raise JourneyFailure(f"{Node.describe(node)} has no action to press")
        action.doAction(0)

    def focus(self, node):
        node.queryComponent().grabFocus()
        wait_until(f"focus on {Node.describe(node)}", lambda: self.is_focused(node), timeout=5)

    def key(self, keysym_name, times=1):
        """Presses a key on the (virtual) keyboard: "Tab", "Return", "space", "BackSpace"..."""
        keysym = _KEYSYMS[keysym_name]
        for _ in range(times):
            pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)

    def key_combo(self, modifier, keysym_name):
        """Presses a key with a modifier held ("Alt", "Left"), the modifier locked around it."""
        mask = MODIFIERS[modifier]
        pyatspi.Registry.generateKeyboardEvent(mask, None, pyatspi.KEY_LOCKMODIFIERS)
        try:
            pyatspi.Registry.generateKeyboardEvent(_KEYSYMS[keysym_name], None, pyatspi.KEY_SYM)
        finally:
            pyatspi.Registry.generateKeyboardEvent(mask, None, pyatspi.KEY_UNLOCKMODIFIERS)

    def request_count(self, path):
        """How often the devserver has been asked for `path` ("/backend/vpn-servers")."""
        return self.admin("/state").get("requestCounts", {}).get(path, 0)

    def focused(self):
        """The node with the keyboard focus, or None. Qt Quick reports the focus scopes around
        the focused item (a page, a list) as focused too: the deepest one is meant."""
        best, best_depth = None, -1
        stack = [(self.window, 0)]
        while stack:
            node, depth = stack.pop()
            try:
                state = node.getState()
                if node is not self.window and not state.contains(pyatspi.STATE_SHOWING):
                    continue
                if state.contains(pyatspi.STATE_FOCUSED) and depth > best_depth:
                    best, best_depth = node, depth
                stack.extend((node.getChildAtIndex(i), depth + 1) for i in range(node.childCount))
            except Exception:
                continue
        return best

    def _same(self, a, b):
        try:
            return a is not None and b is not None and a.path == b.path
        except Exception:
            return False

    def tab_to(self, role, name, max_tabs=25):
        """Presses Tab until the node is focused; fails if focus stops moving or never gets there.
        A Tab that lands while a page is still sliding in may find no focus chain yet: one that
        moves nothing is pressed again, a few times at most."""
        self.wait_for(role, name)
        unmoved = 0
        for _ in range(max_tabs):
            current = self.focused()
            if current is not None and self._matches(current, role, name):
                return current
            self.key("Tab")
            try:
                wait_until("focus to move", lambda: not self._same(self.focused(), current) or
                           (current is None and self.focused() is not None), timeout=2)
            except JourneyFailure:
                unmoved += 1
                if unmoved == 3:
                    raise JourneyFailure("Tab moved the focus nowhere from " +
                                         (Node.describe(current) if current else "nothing"))
        raise JourneyFailure(f"Tab never reached [{role}] {name!r} in {max_tabs} presses")

    def type_text(self, node, text):
        """Focuses `node` and types `text` into it with the keyboard."""
        self.focus(node)
        self.type_keys(node, text)

    def type_keys(self, node, text):
        """Types `text` on the keyboard into `node`, which has the focus already."""
        # One key at a time, each waited for: a key the keymap lacks is mapped for its press only.
        for count in range(1, len(text) + 1):
            pyatspi.Registry.generateKeyboardEvent(_keysym_of(text[count - 1]), None,
                                                   pyatspi.KEY_SYM)
            wait_until(f"{text[:count]!r} in {Node.describe(node)}",
                       lambda: text[:count] in self.read_text(node), timeout=5)

    def move_pointer_into_window(self):
        # Without a window manager X sends the keys to the window under the pointer.
        x, y, width, height = self.extents(self.window)
        pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, pyatspi.MOUSE_ABS)
        wait_until("the window to be active",
                   lambda: self.window.getState().contains(pyatspi.STATE_ACTIVE), timeout=10)

    def dump_tree(self):
        lines = []
        stack = [(self.window, 0)] if getattr(self, "window", None) is not None else []
        while stack:
            node, depth = stack.pop()
            try:
                state = node.getState()
                flags = "".join(flag for flag, s in (("F", pyatspi.STATE_FOCUSABLE),
                                                     ("f", pyatspi.STATE_FOCUSED),
                                                     ("S", pyatspi.STATE_SHOWING)) if state.contains(s))
                lines.append("  " * depth + Node.describe(node) + " " + flags)
                stack.extend((node.getChildAtIndex(i), depth + 1)
                             for i in reversed(range(node.childCount)))
            except Exception:
                continue
        return "\n".join(lines)

    def screenshot(self, label):
        self._screenshot_count += 1
        path = os.path.join(self.artifacts, f"{self._screenshot_count:02d}-{label}.png")
        try:
            from PIL import ImageGrab
            image = ImageGrab.grab(xdisplay=self.display)
            try:  # the window alone, when it is still there
                x, y, width, height = self.extents(self.window)
                if width > 0 and height > 0:
                    image = image.crop((x, y, x + width, y + height))
            except Exception:
                pass
            image.save(path)
        except Exception as error:
            print(f"screenshot {label} failed: {error!r}", file=sys.stderr)
            return None
        return path

    # --- checks ----------------------------------------------------------------------------------

    def audit(self, screen):
        """Every showing node a person can focus or act on has a role and a non-empty name."""
        self.audited.append(screen)
        for node in self.nodes():
            try:
                state = node.getState()
                focusable = state.contains(pyatspi.STATE_FOCUSABLE)
                try:
                    actionable = node.queryAction().nActions > 0
                except NotImplementedError:
                    actionable = False
                if not (focusable or actionable):
                    continue
                role = node.getRoleName()
                unnamed = not (node.name or "").strip()
                roleless = role in ("unknown", "invalid", "filler", "redundant object")
                if unnamed or roleless:
                    self.audit_offenders.append(f"{screen}: {Node.describe(node)}"
                                                + (" without a name" if unnamed else "")
                                                + (" without a role" if roleless else ""))
            except Exception:
                continue  # a node that went away during the walk

    def secrets(self):
        """What must never be written anywhere: taken from the devserver's admin side."""
        known = self.admin("/secrets")
        found = {E_MAIL}
        found.update(known.get("accessTokens", []))
        found.update(known.get("refreshTokens", []))
        found.update(known.get("emailCodes", []))
        found.update(server.get("password", "") for server in known.get("servers", []))
        return {secret for secret in found if secret}

    def scan_for_secrets(self):
        """Fails if any secret is in the console output, the diagnostics log or any file the app
        wrote under its home (preferences, config, data, cache)."""
        secrets = self.secrets()
        files = [self.console_path, self.diagnostics_log()]
        for folder, _, names in os.walk(self.home):
            files.extend(os.path.join(folder, name) for name in names)
        leaks = []
        scanned = 0
        for path in files:
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            scanned += 1
            with open(path, "rb") as handle:
                content = handle.read()
            for secret in secrets:
                pattern = re.escape(secret.encode())
                if secret.isdigit():  # a code must not match inside a longer number
                    pattern = rb"(?<!\d)" + pattern + rb"(?!\d)"
                if re.search(pattern, content):
                    kind = "e-mail address" if secret == E_MAIL else f"secret {secret[:4]}…"
                    leaks.append(f"{os.path.relpath(path, self.root)}: {kind}")
        print(f"secrets scan: {len(secrets)} secrets, {scanned} files")
        if not os.path.isfile(self.diagnostics_log()):
            raise JourneyFailure("the app wrote no diagnostics log to scan")
        if leaks:
            raise JourneyFailure("secrets written where they must not be:\n  " + "\n  ".join(leaks))

    def close(self, failed):
        if failed:
            try:
                if self.app is not None and getattr(self, "window", None) is not None:
                    with open(os.path.join(self.artifacts, "tree.txt"), "w") as tree:
                        tree.write(self.dump_tree())
            except Exception:
                pass
            if self.display:
                shot = self.screenshot("failure")
                if shot:
                    print(f"screenshot: {shot}", file=sys.stderr)
        self.stop_app()
        for process in reversed(self._processes):
            _kill_group(process)
        shutil.rmtree(self.root, ignore_errors=True)


_KEYSYMS = {"Tab": 0xFF09, "Return": 0xFF0D, "space": 0x20, "BackSpace": 0xFF08,
            "Escape": 0xFF1B, "ISO_Left_Tab": 0xFE20, "Down": 0xFF54, "Up": 0xFF52,
            "Shift_L": 0xFFE1, "Left": 0xFF51, "F5": 0xFFC2, "Menu": 0xFF67, "q": 0x71, "r": 0x72}
# X modifier masks, locked around a key for a combination.
MODIFIERS = {"Shift": 1, "Control": 4, "Alt": 8}


def _keysym_of(character):
    # Latin-1 characters are their own keysym; the rest are 0x01000000 + code point.
    code = ord(character)
    return code if 0x20 <= code <= 0xFF else 0x01000000 + code


def _parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--devserver", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--source", required=True, help="the repository's root")
    parser.add_argument("--artifacts", required=True, help="where screenshots and logs go")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    return parser.parse_args()


def require_screens(args, *files):
    """Skips when a screen the journey walks through is not in this tree yet."""
    missing = [name for name in files
               if not os.path.isfile(os.path.join(args.source, "app", "ui", "screens", name))]
    if missing:
        raise Skip("screens not built yet: " + ", ".join(missing))


def run_journey(main, screens=()):
    """Runs `main(harness)`; the process's exit code is the result (0, 1, or 77 for skipped)."""
    args = _parse_arguments()
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    started = time.monotonic()
    try:
        check_prerequisites(args)
        if not args.inside:
            # Again inside a private session bus with an unlocked keyring of its own.
            keyring = os.path.join(args.source, "tests", "support", "run_with_keyring.sh")
            os.execv(keyring, [keyring, sys.executable, *sys.argv, "--inside"])
    except Skip as reason:
        print(f"SKIP: {reason}")
        sys.exit(SKIP_CODE)

    harness = Harness(args, name)
    failed = True
    code = 1
    try:
        harness.start_display()
        harness.start_accessibility_bus()
        harness.start_devserver()
        main(harness)
        failed = False
        code = 0
    except Skip as reason:
        failed = False
        print(f"SKIP: {reason}")
        code = SKIP_CODE
    except Exception as error:
        traceback.print_exc()
        print(f"FAIL: {error}", file=sys.stderr)
    finally:
        if harness.audit_offenders:
            print("accessibility audit: nodes without a name or a role:", file=sys.stderr)
            for offender in harness.audit_offenders:
                print("  " + offender, file=sys.stderr)
            code, failed = 1, True
        elif harness.audited:
            print("accessibility audit passed on: " + ", ".join(harness.audited))
        harness.close(failed)
    print(f"{name}: {time.monotonic() - started:.1f} s")
    sys.exit(code)
