#!/usr/bin/python3
"""Benchmarks of the release build against the bare Qt Quick floor (bench/floor), printed as one
table. scripts/bench builds what this needs and runs it inside a private session bus with a
keyring of its own; see README.md, "Performance".

Every start-up and memory figure is taken in app/floor pairs, alternating which goes first, so
that load from other processes on a shared machine falls on both. Each figure is the median of
the runs, with the minimum and maximum beside it. Only the standard library is used, with libX11
through ctypes to minimize and unmap the window as a window manager would.
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import secrets
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
SPLASH_MS = 2000  # the splash screen's fixed wait before it routes on
SECRET_SCHEMA = "com.tavrin.vpn.SecureStorage"
SOFTWARE_LINE = "Qt Quick's software renderer"  # the app's line when it chooses that renderer


class BenchError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# /proc


def proc_status(pid, field):
    """A "VmHWM:"-style field of /proc/<pid>/status, in KiB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    raise BenchError(f"{field} not in /proc/{pid}/status")


def cpu_ticks(pid):
    """User and system time of the process and all its threads, in clock ticks."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15)


def cpu_percent(pid, seconds):
    """Share of one core the process used over `seconds` of wall time."""
    start_ticks, start = cpu_ticks(pid), time.monotonic()
    time.sleep(seconds)
    ticks, elapsed = cpu_ticks(pid) - start_ticks, time.monotonic() - start
    return 100.0 * ticks / CLOCK_TICKS / elapsed


# ---------------------------------------------------------------------------------------------
# X11: find the process's window; minimize and unmap it as a window manager does


class X11:
    PROP_MODE_REPLACE = 0
    ICONIC, NORMAL = 3, 1

    def __init__(self, display):
        lib = ctypes.util.find_library("X11")
        if not lib:
            raise BenchError("libX11 is missing")
        x = self.x = ctypes.CDLL(lib)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_void_p, ctypes.c_int]
        for name in ("XMapWindow", "XUnmapWindow"):
            getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise BenchError(f"cannot open display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.net_wm_pid = x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        self.wm_state = x.XInternAtom(self.dpy, b"WM_STATE", 0)

    def _pid_of(self, window):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.x.XGetWindowProperty(self.dpy, window, self.net_wm_pid, 0, 1, 0, 6,  # CARDINAL
                                           ctypes.byref(kind), ctypes.byref(fmt),
                                           ctypes.byref(count), ctypes.byref(after),
                                           ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0] if count.value else None
        self.x.XFree(data)
        return pid

    def windows_of(self, pid):
        root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x.XQueryTree(self.dpy, self.root, ctypes.byref(root_ret), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(count))
        found = [children[i] for i in range(count.value) if self._pid_of(children[i]) == pid]
        if children:
            self.x.XFree(children)
        return found

    def _set_state(self, window, state):
        data = (ctypes.c_long * 2)(state, 0)
        self.x.XChangeProperty(self.dpy, window, self.wm_state, self.wm_state, 32,
                               self.PROP_MODE_REPLACE, data, 2)

    def minimize(self, window):
        self._set_state(window, self.ICONIC)
        self.x.XUnmapWindow(self.dpy, window)
        self.x.XSync(self.dpy, 0)

    def unmap(self, window):
        self.x.XUnmapWindow(self.dpy, window)
        self.x.XSync(self.dpy, 0)

    def restore(self, window):
        self._set_state(window, self.NORMAL)
        self.x.XMapWindow(self.dpy, window)
        self.x.XSync(self.dpy, 0)


# ---------------------------------------------------------------------------------------------
# Processes


class Program:
    """A started app or floor; its stderr is read on a thread, lines kept with their arrival."""

    def __init__(self, argv, env, start_ns):
        self.start_ns = start_ns
        self.lines = []
        self.marks = {}
        self.steps = {}  # the app's start-up steps ("startup-step" lines), in arrival order
        self._changed = threading.Condition()
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        start_new_session=True)
        threading.Thread(target=self._pump, daemon=True).start()

    @classmethod
    def start(cls, argv, env):
        # The same monotonic clock as the programs' "frame-presented" lines.
        return cls(argv, env, time.monotonic_ns())

    def _pump(self):
        for raw in self.process.stderr:
            line = raw.decode(errors="replace").rstrip("\n")
            with self._changed:
                self.lines.append(line)
                parts = line.split()
                if len(parts) == 3 and parts[0] == "frame-presented":
                    self.marks[parts[1]] = int(parts[2])
                elif len(parts) == 3 and parts[0] == "startup-step":
                    self.steps[parts[1]] = int(parts[2])
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    @property
    def pid(self):
        return self.process.pid

    def wait_mark(self, name, timeout):
        """Milliseconds from the process's start to its `name` frame."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while name not in self.marks:
                left = deadline - time.monotonic()
                if self.process.poll() is not None or left <= 0:
                    tail = " | ".join(self.lines[-8:])
                    raise BenchError(f"no '{name}' frame from {self.process.args[0]} "
                                     f"(exit {self.process.poll()}): {tail}")
                self._changed.wait(min(left, 0.2))
        return (self.marks[name] - self.start_ns) / 1e6

    def step_times(self):
        """Milliseconds from the process's start to each start-up step and frame seen so far."""
        with self._changed:
            moments = dict(self.steps)
            moments.update(("frame " + name, ns) for name, ns in self.marks.items())
        return {name: (ns - self.start_ns) / 1e6 for name, ns in moments.items()}

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


ADMIN_TOKEN_VARIABLE = "TAVRIN_DEVSERVER_ADMIN_TOKEN"
ADMIN_TOKEN_HEADER = "X-Devserver-Token"


class Devserver:
    def __init__(self, binary, port):
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            raise BenchError(f"port {port} on 127.0.0.1 is taken; the bench build's app talks to "
                             "the devserver there")
        finally:
            probe.close()
        self.port = port
        # The admin side answers only callers with this run's token.
        self.token = secrets.token_urlsafe(24)
        self.process = subprocess.Popen([binary, "--port", str(port)], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True,
                                        env=dict(os.environ, **{ADMIN_TOKEN_VARIABLE: self.token}))
        deadline = time.monotonic() + 15
        while True:
            try:
                self.admin("/state")
                return
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise BenchError("the devserver did not start")
                time.sleep(0.1)

    @property
    def base_url(self):
        return f"http://127.0.0.1:{self.port}"

    def admin(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"{self.base_url}/admin{path}", data=data,
                                         method="GET" if data is None else "POST",
                                         headers={"Content-Type": "application/json",
                                                  ADMIN_TOKEN_HEADER: self.token})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read() or b"null")

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Keyring:
    """The app's session in the private keyring scripts/bench runs us against."""

    def __init__(self):
        try:
            import gi  # Debian's python3-gi; only for the keyring

            gi.require_version("Secret", "1")
            from gi.repository import Secret
        except (ImportError, ValueError) as error:
            raise BenchError(f"the keyring needs python3-gi and gir1.2-secret-1: {error}")
        self.secret = Secret
        self.schema = Secret.Schema.new(SECRET_SCHEMA, Secret.SchemaFlags.NONE,
                                        {"key": Secret.SchemaAttributeType.STRING})

    def clear(self):
        while self.secret.password_clear_sync(self.schema, {}, None):
            pass

    def store_session(self, session):
        values = {
            "access_token_v1": session["access_token"],
            "access_expiration_time_v1": str(session["expires_at"]),
            "refresh_token_v1": session["refresh_token"],
            "refresh_expiration_time_v1": str(session["refresh_expires_at"]),
        }
        for key, value in values.items():
            self.secret.password_store_sync(self.schema, {"key": key},
                                            self.secret.COLLECTION_DEFAULT, "Tavrin VPN", value,
                                            None)


def session_fields(issued):
    """The devserver's session answer in the stored form: tokens and expiry in epoch ms."""
    def moment(value):
        if isinstance(value, (int, float)):
            return int(value)
        from datetime import datetime
        return int(datetime.fromisoformat(value.replace("Z", "+00:00")).timestamp() * 1000)

    flat = dict(issued.get("data", issued))
    def pick(*names):
        for name in names:
            if name in flat:
                return flat[name]
        raise BenchError(f"the devserver's session has none of {names}: {sorted(flat)}")

    return {
        "access_token": pick("access_token", "accessToken", "token"),
        "refresh_token": pick("refresh_token", "refreshToken"),
        "expires_at": moment(pick("expires_at", "expiresAt", "access_expires_at")),
        "refresh_expires_at": moment(pick("refresh_expires_at", "refreshExpiresAt")),
    }


# ---------------------------------------------------------------------------------------------
# Figures


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build_dir)
        self.app = os.path.join(self.build, "bundle", "tavrin_vpn")
        self.floor = os.path.join(self.build, "bench", "tavrin_floor")
        self.rows = []
        self.notes = []
        self.steps = {}  # start-up step name: ms from the start, one per main-screen run
        self.scratch = tempfile.mkdtemp(prefix="tavrin-bench-")
        self.display = None
        self.xvfb = None
        self.devserver = None
        self.keyring = None
        # The app picks Qt Quick's software renderer by itself where OpenGL is software only (it
        # says so on stderr); the floor then runs on the same renderer, so that the two compare.
        self.floor_backend = args.backend

    # -- set-up --------------------------------------------------------------------------------

    def start_display(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write)
        ready, _, _ = select.select([read], [], [], 15)
        number = os.read(read, 64).decode().strip() if ready else ""
        # Kept open while the server runs: it may write more, and a closed pipe would end it.
        self._display_pipe = read
        if not number:
            raise BenchError("Xvfb did not start")
        self.display = f":{number}"
        deadline = time.monotonic() + 10
        while True:  # the number is written a moment before connections are accepted
            try:
                self.x11 = X11(self.display)
                break
            except BenchError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def env(self, config_home, **extra):
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_QUICK_BACKEND", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", TAVRIN_FRAME_TIMESTAMPS="1",
                   XDG_CONFIG_HOME=config_home, TAVRIN_TUNNEL_DRIVER="simulator",
                   QT_ACCESSIBILITY="0")
        if self.args.backend:
            env["QT_QUICK_BACKEND"] = self.args.backend
        env.update(extra)
        return env

    def fresh_config(self):
        return tempfile.mkdtemp(dir=self.scratch)

    def start_floor(self):
        extra = {"QT_QUICK_BACKEND": self.floor_backend} if self.floor_backend else {}
        return Program.start([self.floor], self.env(self.fresh_config(), **extra))

    def note_backend(self, app):
        """Called once the app has drawn: the floor follows the renderer it chose."""
        if not self.args.backend and any(SOFTWARE_LINE in line for line in app.lines):
            self.floor_backend = "software"

    def start_app(self, signed_in, simulation="dial=1500ms"):
        self.keyring.clear()
        if signed_in:
            issued = self.devserver.admin("/session", {"email": "test@tavrin.test"})
            self.keyring.store_session(session_fields(issued))
        env = self.env(self.fresh_config(), TAVRIN_TUNNEL_SIMULATION=simulation)
        return Program.start([self.app], env)

    def pairs(self):
        """Which of app and floor goes first in each run: they alternate."""
        return [(i % 2 == 0) for i in range(self.args.runs)]

    # -- measurements --------------------------------------------------------------------------

    def first_frame(self):
        app_ms, floor_ms = [], []
        for app_first in self.pairs():
            for which in (["app", "floor"] if app_first else ["floor", "app"]):
                program = self.start_app(False) if which == "app" else self.start_floor()
                try:
                    (app_ms if which == "app" else floor_ms).append(
                        program.wait_mark("first-frame", 30))
                    if which == "app":
                        self.note_backend(program)
                finally:
                    program.stop()
        self.ratio_row("Start to first frame (fresh install, onboarding)", app_ms, floor_ms,
                       "ms", 1.0)

    def main_screen(self):
        """Start with a stored session to the interactive main screen, connected; then its memory
        and its idle CPU shown, minimized and unmapped."""
        app_ms, shown_ms, floor_ms = [], [], []
        peak, steady, floor_peak, floor_steady = [], [], [], []
        idle = {"shown": [], "minimized": [], "unmapped": []}
        floor_idle = []
        for app_first in self.pairs()[: self.args.idle_runs] if self.args.idle_only else self.pairs():
            order = ["app", "floor"] if app_first else ["floor", "app"]
            for which in order:
                if which == "floor":
                    floor = self.start_floor()
                    try:
                        floor_ms.append(floor.wait_mark("first-frame", 30))
                        time.sleep(self.args.settle)
                        floor_peak.append(proc_status(floor.pid, "VmHWM:") / 1024)
                        floor_steady.append(proc_status(floor.pid, "VmRSS:") / 1024)
                        if len(floor_idle) < self.args.idle_runs:
                            floor_idle.append(cpu_percent(floor.pid, self.args.idle))
                    finally:
                        floor.stop()
                    continue
                # The tunnel is up from the start, as one left up by an earlier run.
                app = self.start_app(True, simulation="up")
                try:
                    app_ms.append(app.wait_mark("main-screen", 60))
                    shown_ms.append(app.wait_mark("main-screen-shown", 1))
                    for name, ms in app.step_times().items():
                        self.steps.setdefault(name, []).append(ms)
                    self.note_backend(app)
                    time.sleep(self.args.settle)
                    peak.append(proc_status(app.pid, "VmHWM:") / 1024)
                    if len(idle["shown"]) < self.args.idle_runs:
                        self.idle_states(app, idle)
                    steady.append(proc_status(app.pid, "VmRSS:") / 1024)
                finally:
                    app.stop()
        self.ratio_row("Start with a stored session to the interactive main screen", app_ms,
                       floor_ms, "ms", 1.5)
        self.ratio_row(f"  the same without the splash's fixed {SPLASH_MS} ms wait",
                       [value - SPLASH_MS for value in app_ms], floor_ms, "ms", 1.5)
        self.ratio_row(f"  its first frame (the page transition starting), without the {SPLASH_MS} ms",
                       [value - SPLASH_MS for value in shown_ms], floor_ms, "ms", 1.5)
        self.ratio_row("Peak RSS, main screen (VmHWM)", peak, floor_peak, "MiB", 1.3)
        self.ratio_row("Steady RSS, main screen after the idle runs (VmRSS)", steady, floor_steady,
                       "MiB", None)
        seconds = self.args.idle
        self.absolute_row(f"CPU idle {seconds:g} s, main screen connected (% of a core)",
                          idle["shown"], "%", 1.0, floor_idle)
        self.absolute_row(f"CPU idle {seconds:g} s, minimized (% of a core)", idle["minimized"],
                          "%", 0.1, floor_idle)
        self.absolute_row(f"CPU idle {seconds:g} s, window unmapped (% of a core)",
                          idle["unmapped"], "%", 0.1, floor_idle)

    def idle_states(self, app, idle):
        windows = self.x11.windows_of(app.pid)
        if not windows:
            raise BenchError("the app's window was not found on the display")
        idle["shown"].append(cpu_percent(app.pid, self.args.idle))
        for state, act in (("minimized", self.x11.minimize), ("unmapped", self.x11.unmap)):
            for window in windows:
                act(window)
            time.sleep(1.0)  # the state change reaches the app and its last frame is drawn
            idle[state].append(cpu_percent(app.pid, self.args.idle))
            for window in windows:
                self.x11.restore(window)
            time.sleep(1.0)

    def tunnel(self):
        tool = os.path.join(self.build, "bench", "bench_tunnel")
        cycles = str(self.args.cycles)
        out = subprocess.run([tool, "--cycles", cycles, "--rounds", str(self.args.rounds)],
                             capture_output=True, text=True, timeout=900,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                             cwd=self.scratch)
        if out.returncode != 0:
            raise BenchError(f"bench_tunnel failed ({out.returncode}): {out.stderr[-500:]}")
        figures = {line["name"]: line for line in map(json.loads, out.stdout.splitlines())}
        trips = sorted(figures["state-round-trip"]["ms"])
        p99 = trips[min(len(trips) - 1, int(round(0.99 * (len(trips) - 1))))]
        self.rows.append(("Channel \"state\" round trip, median", fmt(statistics.median(trips), "ms", 3),
                          f"p99 {p99:.3f} ms, min {trips[0]:.3f}, max {trips[-1]:.3f}",
                          "< 1 ms", verdict(statistics.median(trips) < 1 and p99 < 1)))
        connect = figures["connect-overhead"]
        if "error" in connect:
            raise BenchError(connect["error"])
        overhead = connect["ms"]
        self.rows.append((f"Connect overhead (simulator, its {connect['dial_ms']} ms dial subtracted)",
                          fmt(statistics.median(overhead), "ms", 2), spread(overhead, "ms", 2),
                          "< 20 ms", verdict(statistics.median(overhead) < 20)))
        # The same connects with fsync a no-op: the rest is the client's own work, the difference
        # the two status lines the diagnostics log pushes to the disk on every connect.
        shim = os.path.join(self.build, "bench", "libbench_nofsync.so")
        own = subprocess.run([tool, "--rounds", "10", "--cycles", "0"], capture_output=True,
                             text=True, timeout=300, cwd=self.scratch,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen", LD_PRELOAD=shim))
        if own.returncode != 0:
            raise BenchError(f"bench_tunnel without fsync failed ({own.returncode}): "
                             f"{own.stderr[-500:]}")
        own_ms = next(line for line in map(json.loads, own.stdout.splitlines())
                      if line["name"] == "connect-overhead")["ms"]
        self.rows.append(("  the same with the diagnostics log's disk flushes taken out",
                          fmt(statistics.median(own_ms), "ms", 2), spread(own_ms, "ms", 2),
                          "", ""))
        run = figures["cycles"]
        growth = (run["rss_after_kib"] - run["rss_before_kib"]) / 1024
        in_step = run["out_of_step"] == 0 and run["misordered"] == 0
        self.rows.append((f"{run['cycles']} connect/disconnect cycles: RSS growth",
                          fmt(growth, "MiB", 2),
                          f"{run['seconds']:.1f} s; status out of step {run['out_of_step']} times, "
                          f"changes out of order {run['misordered']} of {run['changes']}",
                          "< 1 MiB, in step", verdict(growth < 1 and in_step)))

    def refresh(self):
        tool = os.path.join(self.build, "bench", "bench_refresh")
        out = subprocess.run([tool, "--base-url", self.devserver.base_url, "--rounds",
                              str(self.args.runs)], capture_output=True, text=True, timeout=300,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen",
                                      **{ADMIN_TOKEN_VARIABLE: self.devserver.token}),
                             cwd=self.scratch)
        if out.returncode != 0:
            raise BenchError(f"bench_refresh failed ({out.returncode}): {out.stderr[-500:]}")
        rounds = [json.loads(line) for line in out.stdout.splitlines()]
        refreshes = sorted({r["refreshes"] for r in rounds})
        succeeded = min(r["succeeded"] for r in rounds)
        ms = [r["ms"] for r in rounds]
        requests = rounds[0]["requests"]
        self.rows.append((f"{requests} authorised requests near token expiry: all finished",
                          fmt(statistics.median(ms), "ms", 1),
                          f"{spread(ms, 'ms', 1)}; refreshes per round {refreshes}, "
                          f"{succeeded}/{requests} succeeded",
                          "exactly 1 refresh", verdict(refreshes == [1] and succeeded == requests)))

    # -- table ---------------------------------------------------------------------------------

    def ratio_row(self, label, app, floor, unit, target):
        if not app or not floor:
            return
        a, f = statistics.median(app), statistics.median(floor)
        digits = 0 if unit == "ms" else 1
        self.rows.append((label, fmt(a, unit, digits),
                          f"{spread(app, unit, digits)}; floor {fmt(f, unit, digits)} "
                          f"({spread(floor, unit, digits)}); {a / f:.2f}× the floor",
                          f"≤ {target:.1f}× floor" if target else "",
                          verdict(a / f <= target) if target else ""))

    def absolute_row(self, label, values, unit, target, floor):
        if not values:
            return
        median = statistics.median(values)
        extra = f"; floor {statistics.median(floor):.2f} %" if floor else ""
        self.rows.append((label, fmt(median, unit, 2), spread(values, unit, 2) + extra,
                          f"≤ {target:g} %", verdict(median <= target)))

    def app_backend(self):
        if self.args.backend:
            return f"{self.args.backend} Qt Quick backend"
        return "software renderer, its own choice" if self.floor_backend else "default backend"

    def print_table(self, started):
        load = os.getloadavg()
        print()
        print(f"Tavrin VPN benchmarks: release build, {self.args.runs} runs "
              f"(app and floor alternately), idle windows {self.args.idle:g} s, "
              f"Xvfb (app: {self.app_backend()}; floor: {self.floor_backend or 'default'} "
              f"Qt Quick backend), "
              f"{os.cpu_count()} cores, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}, "
              f"{time.monotonic() - started:.0f} s")
        header = ("Figure", "Median", "Min–max and context", "Target", "")
        widths = [max(len(str(row[i])) for row in self.rows + [header]) for i in range(5)]
        line = lambda row: "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"
        print(line(header))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for row in self.rows:
            print(line(row))
        for note in self.notes:
            print(note)
        if self.steps:
            print()
            print("Start-up with a stored session, step by step (ms from the process's start, "
                  "median and min–max):")
            for name, values in sorted(self.steps.items(), key=lambda item: statistics.median(item[1])):
                print(f"  {name:<28} {statistics.median(values):8.0f}   "
                      f"{min(values):.0f}–{max(values):.0f}")

    def run(self):
        started = time.monotonic()
        wanted = self.args.only.split(",") if self.args.only else \
            ["first-frame", "main-screen", "tunnel", "refresh"]
        try:
            if {"first-frame", "main-screen"} & set(wanted):
                self.start_display()
                self.keyring = Keyring()
            if {"main-screen", "refresh", "first-frame"} & set(wanted):
                self.devserver = Devserver(os.path.join(self.build, "tools", "tavrin_devserver"),
                                           self.args.port)
            for name in wanted:
                print(f"bench: {name} ...", file=sys.stderr, flush=True)
                {"first-frame": self.first_frame, "main-screen": self.main_screen,
                 "tunnel": self.tunnel, "refresh": self.refresh}[name]()
        finally:
            if self.devserver:
                self.devserver.stop()
            if self.xvfb:
                self.xvfb.terminate()
                self.xvfb.wait()
            shutil.rmtree(self.scratch, ignore_errors=True)
        self.print_table(started)


def fmt(value, unit, digits):
    return f"{value:.{digits}f} {unit}"


def spread(values, unit, digits):
    return f"{min(values):.{digits}f}–{max(values):.{digits}f} {unit}"


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--quick", action="store_true",
                        help="a few runs and 10-s idle windows (under 3 minutes once built)")
    parser.add_argument("--runs", type=int, help="app/floor pairs per figure (default 7, quick 3)")
    parser.add_argument("--idle", type=float, help="seconds per idle window (default 60, quick 10)")
    parser.add_argument("--idle-runs", type=int, help="runs that measure idle CPU (default 3, quick 1)")
    parser.add_argument("--cycles", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=2000, help="channel round trips")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds after the frame before memory is read")
    parser.add_argument("--port", type=int, default=8779, help="the bench build's devserver port")
    parser.add_argument("--backend", default="", help="QT_QUICK_BACKEND for app and floor")
    parser.add_argument("--only", help="comma-separated: first-frame,main-screen,tunnel,refresh")
    parser.add_argument("--idle-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.runs = args.runs or (3 if args.quick else 7)
    args.idle = args.idle or (10.0 if args.quick else 60.0)
    args.idle_runs = args.idle_runs or (1 if args.quick else 3)
    # A terminated run still stops its display, devserver and programs (the finally blocks).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        Bench(args).run()
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
