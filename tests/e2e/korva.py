"""Drives the real KorvaEngine under Xvfb the way a user would.

Standard library only. A test file imports it from its own folder:

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import korva

    with korva.Session(self) as s:          # Xvfb + a fresh copy of the run folder
        s.start()                           # KorvaEngine, standard output read line by line
        s.wait_for_line("finish engine init")
        s.wait_for_frames()
        shot = s.screenshot("start")        # korva.Image, also saved as PNG
        s.key("F1"); s.click(100, 40); s.type_text("my scene 2")
        s.close_window(); self.assertEqual(s.wait_exit(), 0)

    korva.count(shot, box, korva.reddish)   # pixels in a box that a predicate picks

Environment (set by ctest): KORVA_RUN_DIR (the assembled run folder),
KORVA_SOURCE_DIR (the sources: a session's run folder starts with the shipped
projects folder, settings and window layout, whatever a user left in the
assembled one), KORVA_TEST_TOOLS (folder with the helper programs xclose, xframes, xwmstate),
KORVA_ARTIFACTS (optional: where screenshots and logs are kept; default
KORVA_TEST_TOOLS/e2e-artifacts).

Everything has a timeout, and the processes a session started (the program
with its children, Xvfb) are always ended when it closes.
"""

import os
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import zlib

SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 720

# Xvfb allocates a new buffer for every presented frame; with these malloc
# settings it reuses them, which takes presentation from ~50 to ~400 fps.
XVFB_GLIBC_TUNABLES = "glibc.malloc.mmap_threshold=16777216:glibc.malloc.trim_threshold=67108864"

# Generous: on a loaded two-core machine a software-rendered frame can take
# a second, and start-up under the validation layer much longer. A passing
# test never waits this long; only a failing one does.
DEFAULT_TIMEOUT = 120.0

# Frames the program must present after an input event before the harness
# takes it as seen. The main loop draws a frame and then polls the events,
# and what reaches the window lags one frame behind what was drawn: measured
# from outside, a key or button shows in the third frame presented after the
# event, never earlier and (unloaded) never later.
INPUT_FRAMES = 4
# Frames after the last input of an action (a click's release, a key's
# release, typed text) before its effects are taken as drawn: a window that
# the action opens is hidden for its first frame, and a line it logs is drawn
# by the output window in the frame after.
SETTLE_FRAMES = 8


class KorvaError(AssertionError):
    """A step of the harness failed (time-out, missing window, tool error)."""


def _env_path(name, default=None):
    value = os.environ.get(name)
    if value:
        return value
    if default is not None:
        return default
    raise KorvaError("environment variable %s is not set (run the tests through ctest)" % name)


def run_dir():
    return _env_path("KORVA_RUN_DIR")


def tools_dir():
    return _env_path("KORVA_TEST_TOOLS")


def source_dir():
    return _env_path("KORVA_SOURCE_DIR")


def artifacts_root():
    return _env_path("KORVA_ARTIFACTS", os.path.join(tools_dir(), "e2e-artifacts"))


# --------------------------------------------------------------------------
# Images


class Image:
    """An RGB screenshot: width, height and bytes (3 per pixel, rows top down)."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return (self.data[i], self.data[i + 1], self.data[i + 2])

    def region(self, x0, y0, x1, y1):
        """Pixels of the rectangle [x0, x1) x [y0, y1), clipped to the image."""
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.width, x1), min(self.height, y1)
        for y in range(y0, y1):
            row = y * self.width * 3
            for x in range(x0, x1):
                i = row + x * 3
                yield (self.data[i], self.data[i + 1], self.data[i + 2])

    def histogram(self, box=None):
        """{(r, g, b): count} over the whole image or box (x0, y0, x1, y1)."""
        counts = {}
        if box is None:
            d = self.data
            for i in range(0, len(d), 3):
                key = (d[i], d[i + 1], d[i + 2])
                counts[key] = counts.get(key, 0) + 1
        else:
            for p in self.region(*box):
                counts[p] = counts.get(p, 0) + 1
        return counts

    def count_near(self, color, tolerance=2, box=None):
        """Number of pixels within `tolerance` of `color` in every channel."""
        total = 0
        for c, n in self.histogram(box).items():
            if all(abs(c[k] - color[k]) <= tolerance for k in range(3)):
                total += n
        return total

    def fraction_near(self, color, tolerance=2, box=None):
        if box is None:
            area = self.width * self.height
        else:
            area = max(0, min(self.width, box[2]) - max(0, box[0])) * max(
                0, min(self.height, box[3]) - max(0, box[1]))
        return self.count_near(color, tolerance, box) / float(area or 1)

    def differs_from(self, other, box=None):
        """Number of pixels that differ from `other` (same size) in box."""
        if (self.width, self.height) != (other.width, other.height):
            return self.width * self.height
        box = box or (0, 0, self.width, self.height)
        return sum(1 for a, b in zip(self.region(*box), other.region(*box)) if a != b)

    def save_png(self, path):
        raw = bytearray()
        stride = self.width * 3
        for y in range(self.height):
            raw.append(0)
            raw += self.data[y * stride:(y + 1) * stride]

        def chunk(kind, body):
            out = struct.pack(">I", len(body)) + kind + body
            return out + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(
            b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def count(shot, box, predicate):
    """Number of pixels in box (x0, y0, x1, y1) for which predicate holds."""
    return sum(1 for p in shot.region(*box) if predicate(p))


def reddish(p):
    """A pixel of text drawn in the editor's errorColor (0.7, 0.0, 0.3)."""
    return p[0] > 110 and p[1] < 60 and p[2] > 30 and p[0] > 2 * p[2]


def parse_ppm(blob):
    """A binary PPM (P6, maxval 255) as an Image."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while blob[pos:pos + 1].isspace():
            pos += 1
        if blob[pos:pos + 1] == b"#":
            while blob[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not blob[pos:pos + 1].isspace():
            pos += 1
        fields.append(blob[start:pos])
    pos += 1  # the single whitespace byte after maxval
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise KorvaError("unexpected screenshot format %r" % fields[:1])
    width, height = int(fields[1]), int(fields[2])
    data = blob[pos:pos + width * height * 3]
    if len(data) != width * height * 3:
        raise KorvaError("truncated screenshot")
    return Image(width, height, data)


# --------------------------------------------------------------------------
# Xvfb


class Xvfb:
    """One X server on a free display number, 1280x720x24."""

    def __init__(self, width=SCREEN_WIDTH, height=SCREEN_HEIGHT):
        self.width = width
        self.height = height
        self.proc = None
        self.display = None

    def start(self, timeout=60.0):
        read_fd, write_fd = os.pipe()
        env = dict(os.environ)
        env["GLIBC_TUNABLES"] = XVFB_GLIBC_TUNABLES
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env, start_new_session=True)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + timeout
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline:
                    raise KorvaError("Xvfb did not report a display within %.0f s" % timeout)
                chunk = os.read(read_fd, 16)
                if not chunk:
                    raise KorvaError("Xvfb ended before reporting its display")
                number += chunk
        finally:
            os.close(read_fd)
        self.display = ":" + number.decode().strip()
        return self.display

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.proc = None


# --------------------------------------------------------------------------
# The program


class LineReader(threading.Thread):
    """Collects a pipe's lines as they come, for wait_for_line."""

    def __init__(self, stream, echo_prefix=None):
        super().__init__(daemon=True)
        self.stream = stream
        self.lines = []
        self.partial = ""
        self.closed = False
        self.cond = threading.Condition()
        self.echo_prefix = echo_prefix

    def run(self):
        buf = b""
        while True:
            chunk = self.stream.read1(65536) if hasattr(self.stream, "read1") else self.stream.read(1)
            if not chunk:
                break
            buf += chunk
            *complete, buf = buf.split(b"\n")
            with self.cond:
                for raw in complete:
                    line = raw.decode("utf-8", "replace").rstrip("\r")
                    self.lines.append(line)
                    if self.echo_prefix is not None:
                        print(self.echo_prefix + line, flush=True)
                self.partial = buf.decode("utf-8", "replace")
                self.cond.notify_all()
        with self.cond:
            if buf:
                # Text written without a line end (the main loop's error
                # messages) still counts as the last line.
                self.lines.append(buf.decode("utf-8", "replace"))
                self.partial = ""
            self.closed = True
            self.cond.notify_all()

    def snapshot(self):
        with self.cond:
            return list(self.lines)


def _matches(line, text, exact):
    return line == text if exact else text in line


class Session:
    """Xvfb, a private copy of the run folder and one KorvaEngine process.

    Use as a context manager; `test` (a unittest.TestCase) names the artifact
    folder. Pass display=False to start the program without any X server,
    engine=PATH to run that build of KorvaEngine in place of the run
    folder's, and driver=FOLDER to run it on the Vulkan driver that
    scripts/fetch-rt-lavapipe.sh left in FOLDER instead of the machine's own.
    """

    def __init__(self, test=None, name=None, display=True, validation=False, engine=None, driver=None,
                 screen=(SCREEN_WIDTH, SCREEN_HEIGHT)):
        self.screen = screen
        self.name = name or (test.id().split(".", 1)[-1] if test is not None else "session")
        self.want_display = display
        self.engine = engine
        self.validation = validation
        self.driver = driver
        self.xvfb = None
        self.display = None
        self.workdir = None
        self.proc = None
        self.out = None
        self.err = None
        self.wid = None
        self.exit_code = None
        self.validation_log = None
        self.artifacts = os.path.join(artifacts_root(), self.name.replace("/", "_"))
        self._shots = 0

    # ---- set-up and tear-down ------------------------------------------------

    def __enter__(self):
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts, exist_ok=True)
        self.tmp = tempfile.mkdtemp(prefix="korva-e2e-")
        self.workdir = os.path.join(self.tmp, "run")
        shutil.copytree(run_dir(), self.workdir, symlinks=True)
        self._as_shipped()
        if self.engine:
            shutil.copy2(self.engine, self.path("KorvaEngine"))
        if self.want_display:
            self.xvfb = Xvfb(*self.screen)
            self.display = self.xvfb.start()
        return self

    def _as_shipped(self):
        """What a user leaves in the run folder (projects, preferences, the
        window layout) would steer the tests: every session starts from the
        shipped files instead."""
        shutil.rmtree(self.path("Projects"), ignore_errors=True)
        os.makedirs(self.path("Projects", "assets"))
        for name in ("imgui.ini", os.path.join("Settings", "settings.xml")):
            target = self.path(name)
            if os.path.exists(target):
                os.remove(target)
            shipped = os.path.join(source_dir(), "assets", name)
            if os.path.exists(shipped):
                shutil.copy(shipped, target)

    def __exit__(self, exc_type, exc, tb):
        try:
            self.kill()
            self._save_logs()
        finally:
            if self.xvfb:
                self.xvfb.stop()
            shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def path(self, *parts):
        """A path inside the program's working directory (the run-folder copy)."""
        return os.path.join(self.workdir, *parts)

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VK_", "DISPLAY", "XAUTHORITY"))}
        env["HOME"] = self.tmp  # nothing the program writes lands in the real home
        if self.display:
            env["DISPLAY"] = self.display
        if self.driver:
            env["VK_ICD_FILENAMES"] = os.path.join(self.driver, "lvp_icd.json")
            libs = os.path.join(self.driver, "lib")
            env["LD_LIBRARY_PATH"] = os.pathsep.join(p for p in (libs, env.get("LD_LIBRARY_PATH")) if p)
        if self.validation:
            self.validation_log = os.path.join(self.tmp, "validation.txt")
            settings = os.path.join(self.tmp, "vk_layer_settings.txt")
            with open(settings, "w") as f:
                f.write("khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n")
                f.write("khronos_validation.log_filename = %s\n" % self.validation_log)
                f.write("khronos_validation.report_flags = error,warn,info\n")
            env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation"
            env["VK_LAYER_SETTINGS_PATH"] = settings
        return env

    def start(self, echo=True, folder=None, env=None):
        """Starts KorvaEngine in the working directory, reading its output.
        With `folder` (a path inside the working directory, such as an export
        folder), starts the `Game` there instead. `env` adds to or replaces
        variables of the program's environment (PATH, say)."""
        cwd = self.path(folder) if folder else self.workdir
        exe = os.path.join(cwd, "Game" if folder else "KorvaEngine")
        if not os.access(exe, os.X_OK):
            raise KorvaError("no program %s" % exe)
        program_env = self.env()
        program_env.update(env or {})
        self.wid = None  # a program started again has a window of its own
        self.proc = subprocess.Popen(
            [exe], cwd=cwd, env=program_env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        self.out = LineReader(self.proc.stdout, "[korva] " if echo else None)
        self.err = LineReader(self.proc.stderr, "[korva stderr] " if echo else None)
        self.out.start()
        self.err.start()
        return self

    def kill(self):
        """Ends the program and everything it started, if still running."""
        if self.proc is None:
            return
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        else:
            # Children left in the group (an outside program it started).
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        for reader in (self.out, self.err):
            if reader:
                reader.join(5)
        for stream in (self.proc.stdout, self.proc.stderr):
            if stream:
                stream.close()

    def _save_logs(self):
        try:
            with open(os.path.join(self.artifacts, "stdout.txt"), "w") as f:
                f.write("\n".join(self.lines()) + "\n")
            with open(os.path.join(self.artifacts, "stderr.txt"), "w") as f:
                f.write("\n".join(self.err.snapshot() if self.err else []) + "\n")
            if self.validation_log and os.path.exists(self.validation_log):
                shutil.copy(self.validation_log, os.path.join(self.artifacts, "validation.txt"))
        except OSError:
            pass

    # ---- standard output -------------------------------------------------------

    def lines(self):
        return self.out.snapshot() if self.out else []

    def count_lines(self, text, exact=True):
        return sum(1 for line in self.lines() if _matches(line, text, exact))

    def wait_for_line(self, text, timeout=DEFAULT_TIMEOUT, after=0, exact=False):
        """Index of the first output line from `after` on that holds `text`
        (equals it with exact=True). Fails on time-out or when the program
        ends without writing it."""
        deadline = time.monotonic() + timeout
        with self.out.cond:
            while True:
                for i in range(after, len(self.out.lines)):
                    if _matches(self.out.lines[i], text, exact):
                        return i
                if self.out.closed:
                    raise KorvaError("program ended (code %s) without writing %r; output:\n%s" % (
                        self.proc.poll(), text, "\n".join(self.out.lines[-30:])))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise KorvaError("no line %r within %.0f s; output:\n%s" % (
                        text, timeout, "\n".join(self.out.lines[-30:])))
                self.out.cond.wait(min(left, 0.5))

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The program's exit code; kills it and fails on time-out."""
        try:
            self.exit_code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise KorvaError("program still running %.0f s after it was asked to end" % timeout)
        self.out.join(10)
        self.err.join(10)
        return self.exit_code

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    # ---- X tools -----------------------------------------------------------------

    def _tool(self, args, timeout=60.0, check=True):
        env = dict(os.environ)
        env["DISPLAY"] = self.display or ""
        try:
            res = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 timeout=timeout)
        except subprocess.TimeoutExpired:
            raise KorvaError("%s timed out" % " ".join(args))
        if check and res.returncode != 0:
            raise KorvaError("%s failed (%d): %s" % (" ".join(args), res.returncode,
                                                      res.stderr.decode(errors="replace")))
        return res

    def _helper(self, name):
        path = os.path.join(tools_dir(), name)
        if not os.access(path, os.X_OK):
            raise KorvaError("helper %s is not built (%s)" % (name, path))
        return path

    def window(self, timeout=DEFAULT_TIMEOUT):
        """The id of the program's visible window (waits for it)."""
        if self.wid:
            return self.wid
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.running():
                raise KorvaError("program ended (code %s) before its window appeared" % self.proc.poll())
            res = self._tool(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                             check=False)
            ids = res.stdout.split()
            if ids:
                self.wid = ids[0].decode()
                return self.wid
            time.sleep(0.1)
        raise KorvaError("no window of the program within %.0f s" % timeout)

    def _windows_titled(self, title):
        res = self._tool(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], check=False)
        return [wid.decode() for wid in res.stdout.split()]

    def find_window(self, title, timeout=DEFAULT_TIMEOUT):
        """The id of a visible window with exactly this title, such as the
        window of a program that the program started (waits for it)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self._windows_titled(title)
            if ids:
                return ids[0]
            time.sleep(0.1)
        raise KorvaError("no window titled %r within %.0f s" % (title, timeout))

    def wait_window_gone(self, title, timeout=DEFAULT_TIMEOUT):
        """Waits until no visible window has this title."""
        deadline = time.monotonic() + timeout
        while self._windows_titled(title):
            if time.monotonic() > deadline:
                raise KorvaError("a window titled %r is still shown after %.0f s" % (title, timeout))
            time.sleep(0.1)

    def frames(self, seconds=1.0, stop_at=None, window=None):
        """Frames presented to the window (the program's, or `window`) during
        `seconds` (counted from outside); with stop_at, returns as soon as
        that many have come."""
        args = [self._helper("xframes"), window or self.window(), "%.3f" % seconds]
        if stop_at:
            args.append(str(stop_at))
        res = self._tool(args, timeout=seconds + 30)
        fields = res.stdout.decode().split()
        return int(fields[1])

    def frame_stats(self, seconds):
        """(frames, median ms, mean ms) between presented frames."""
        res = self._tool([self._helper("xframes"), self.window(), str(seconds)], timeout=seconds + 20)
        f = res.stdout.decode().split()
        return int(f[1]), float(f[3]), float(f[5])

    def wait_for_frames(self, minimum=SETTLE_FRAMES, timeout=DEFAULT_TIMEOUT, program_may_end=False,
                        window=None):
        """Waits until the program (or the owner of `window`) has presented
        `minimum` frames from now on, however long each takes; returns the
        count seen. Fails on time-out and, unless program_may_end, when the
        program ends first."""
        deadline = time.monotonic() + timeout
        seen = 0
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise KorvaError("only %d of %d frames presented within %.0f s"
                                 % (seen, minimum, timeout))
            # In short slices, so that a program that ends or stops drawing
            # is noticed without waiting out the whole time-out.
            seen += self.frames(min(left, 2.0), stop_at=minimum - seen, window=window)
            if seen >= minimum:
                return seen
            if not self.running():
                if program_may_end:
                    return seen
                raise KorvaError("program ended (code %s) while waiting for frames" % self.proc.poll())

    def _after_input(self, frames=INPUT_FRAMES):
        """Returns once the program has polled the input just sent (or has
        ended because of it); with SETTLE_FRAMES, once it has drawn its
        effects."""
        self.wait_for_frames(frames, program_may_end=True)

    def screenshot(self, label=None, whole_screen=False, window=None):
        """The program's window's pixels (or `window`'s, or the whole
        screen), saved as PNG under the artifacts folder when labelled."""
        target = "root" if whole_screen else (window or self.window())
        res = self._tool(["import", "-window", target, "-depth", "8", "ppm:-"], timeout=30)
        image = parse_ppm(res.stdout)
        self._shots += 1
        if label:
            image.save_png(os.path.join(self.artifacts, "%02d-%s.png" % (self._shots, label)))
        return image

    # ---- input ---------------------------------------------------------------------
    #
    # The program reads keys and buttons by polling their state once a frame
    # (and Dear ImGui reads the pointer's position when its frame starts), so
    # a press and release that both land between two frames, or a click whose
    # pointer has already moved on, is never seen. Every step below therefore
    # waits until the program has drawn frames with the new state before the
    # next one, however slow the frames are.

    def focus(self):
        self._tool(["xdotool", "windowfocus", "--sync", self.window()])

    def key(self, *keys):
        """Presses and releases each key combination in turn (xdotool names:
        "F1", "ctrl+n", "Control_L+s", "Delete"), each seen by the program."""
        for combo in keys:
            self.key_down(combo)
            self.key_up(combo)

    def key_down(self, key):
        self.focus()
        self._tool(["xdotool", "keydown", key])
        self._after_input()

    def key_up(self, key):
        self._tool(["xdotool", "keyup", key])
        self._after_input(SETTLE_FRAMES)

    def hold_key(self, key, seconds):
        """Holds a key (combination) down for at least `seconds` and at least
        the frames it takes the program to see it."""
        self.key_down(key)
        try:
            time.sleep(seconds)
        finally:
            self.key_up(key)

    def type_text(self, text, delay_ms=40):
        # Characters are queued by the program, not polled: none is lost
        # however quickly they come.
        self.focus()
        self._tool(["xdotool", "type", "--delay", str(delay_ms), "--", text])
        self._after_input(SETTLE_FRAMES)

    def move(self, x, y):
        """Moves the pointer to window coordinates (x, y)."""
        # No --sync: with --window it waits 15 s whenever the pointer is
        # already there (a second click on the same widget), which a loaded
        # machine stretched past the tool's time-out. xdotool's requests are
        # done by the time it exits, and the callers wait for frames anyway.
        self._tool(["xdotool", "mousemove", "--window", self.window(), str(x), str(y)])

    def click(self, x, y, button=1, settle=True):
        """Moves to (x, y) and clicks there; the program sees the hover, the
        press and the release each in their own frames. With settle=False
        the release is not waited for: for a click that covers the window
        (its frames can no longer be counted), the caller waits for what the
        click makes happen instead."""
        self.move(x, y)
        self._after_input()
        self.mouse_down(button)
        self.mouse_up(button, settle)

    def mouse_down(self, button=1):
        self._tool(["xdotool", "mousedown", str(button)])
        self._after_input()

    def mouse_up(self, button=1, settle=True):
        self._tool(["xdotool", "mouseup", str(button)])
        if settle:
            self._after_input(SETTLE_FRAMES)

    def drag(self, x0, y0, x1, y1, button=1, steps=10, step_delay=0.03):
        # The program follows the pointer through its motion events, which
        # queue up, so the steps need not wait for frames.
        self.move(x0, y0)
        self._after_input()
        self.mouse_down(button)
        try:
            for i in range(1, steps + 1):
                time.sleep(step_delay)
                self.move(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        finally:
            self.mouse_up(button)

    # ---- the window as a window manager would handle it ---------------------------

    def resize(self, width, height):
        self._tool(["xdotool", "windowsize", "--sync", self.window(), str(width), str(height)])

    def window_size(self):
        res = self._tool(["xdotool", "getwindowgeometry", self.window()])
        for line in res.stdout.decode().splitlines():
            line = line.strip()
            if line.startswith("Geometry:"):
                w, h = line.split()[1].split("x")
                return int(w), int(h)
        raise KorvaError("no geometry for window %s" % self.window())

    def title(self):
        res = self._tool(["xdotool", "getwindowname", self.window()])
        return res.stdout.decode().rstrip("\n")

    def iconify(self):
        """Minimises the window (what a window manager does: WM_STATE Iconic, unmap)."""
        self._tool([self._helper("xwmstate"), "iconify", self.window()])

    def restore(self):
        self._tool([self._helper("xwmstate"), "restore", self.window()])

    def close_window(self, window=None):
        """Presses the close button (WM_DELETE_WINDOW) of the program's window or of `window`."""
        self._tool([self._helper("xclose"), window or self.window()])

    # ---- validation layer -------------------------------------------------------------

    def validation_messages(self):
        if not self.validation_log or not os.path.exists(self.validation_log):
            return ""
        with open(self.validation_log, errors="replace") as f:
            return f.read()
