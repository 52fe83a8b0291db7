"""The update check at start-up, the update window, the download that hands
over to Updater, and Updater itself.

KorvaEngine here is the test build that asks https://127.0.0.1:PORT/ (PORT
is this build folder's own, KORVA_UPDATE_TEST_PORT); the tests serve the
update service there over HTTPS with a certificate authority made for the
run, which they put in the run folder's ca-bundle.crt.
"""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
from releases import RELEASE_MARKER, built_release, zip_bytes  # noqa: E402
from update_service import Certificates, SilentServer, Trickle, UpdateService  # noqa: E402

PORT = int(os.environ.get("KORVA_UPDATE_TEST_PORT", "0"))
LOOPBACK_ENGINE = os.environ.get("KORVA_LOOPBACK_UPDATE_ENGINE")

FAILED_CHECK = "failed to check for updates! Network Error? Maybe github is down?"
MISSING_TEMP = "KorvaEngine updater couldn't find temp folder! Please run KorvaEngine first!"
CANNOT_KEEP_ENGINE = ("KorvaEngine updater couldn't keep a second name of KorvaEngine in temp/ (Not a directory), "
                      "so nothing was changed")

# Two lines of the same length in a monospaced font: drawn as plain text the
# percent signs take as much room as the letters; read as a format they
# would shrink to half (or crash on the %s).
CHANGELOG = b"AAAAAAAAAAAAAAAAAAAA\n%%%%%%%%%%%%%%%%%s##\n"
# "UPDATE AND TRANSFER PROJECTS": the button colour (0.3, 0.5, 0.3).
UPDATE_BUTTON = (77, 128, 77)
DARK_TITLE_BG = (20, 20, 23)

# How long start-up may take at most when the service does not answer or
# trickles: the version check's bound on the whole transfer (15 s), plus room
# for a loaded machine.
CHECK_BOUND = 25.0

# The install script the tests ship: records whether KorvaEngine was already
# gone when it ran, then fails, which must not change Updater's exit code.
INSTALL_SCRIPT = """#!/bin/sh
if [ -e KorvaEngine ]; then echo present; else echo gone; fi > script-ran
exit 3
"""


GOOD_ARCHIVE = zip_bytes([("release/readme.txt", b"KorvaEngine 20\n" * 50),
                          ("release/internal_update.sh", b"#!/bin/sh\n")])


def service_routes(archive=(200, GOOD_ARCHIVE)):
    return {"/KorvaVersion.txt": (200, b"20\n"),
            "/latestchangelog.txt": (200, CHANGELOG),
            "/Game%20Engine.zip": archive}


INSTALLED = "KorvaEngine update installed"
NOT_UPDATED = "KorvaEngine was not updated; the downloaded release stays in temp/tempEngineDownload.zip"
USERS_LAYOUT = "[Window][A window of the user's]\nPos=11,22\nSize=333,444\nCollapsed=0\n"


def tree_bytes(root, names):
    """{path relative to root: bytes} of every file at or under the names."""
    found = {}
    for name in names:
        start = os.path.join(root, name)
        if os.path.isfile(start):
            with open(start, "rb") as f:
                found[os.path.normpath(name)] = f.read()
            continue
        for folder, _, files in os.walk(start):
            for file in files:
                path = os.path.join(folder, file)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, root)] = f.read()
    return found


def end_group(process):
    """Ends what a program that has ended left running (its notice box)."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def box_of(shot, colour, tolerance=2):
    """Bounding box (x0, y0, x1, y1) of the pixels near `colour`, or None."""
    xs, ys = [], []
    for y in range(shot.height):
        row = y * shot.width * 3
        for x in range(shot.width):
            i = row + x * 3
            if all(abs(shot.data[i + k] - colour[k]) <= tolerance for k in range(3)):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1)


def changelog_green(p):
    """Text in the change log's colour (0.8, 1.0, 0.8), anti-aliased edges
    included; not the button (0.3, 0.5, 0.3) nor the (0.3, 1.0, 0.3) texts."""
    return p[1] > 120 and p[1] - p[0] > 20 and p[1] - p[2] > 20 and p[0] > 100


def line_extents(shot, predicate):
    """[(y0, y1, x0, x1)] of each run of rows holding pixels that `predicate`
    picks, top down."""
    rows = {}
    for y in range(shot.height):
        xs = [x for x in range(shot.width) if predicate(shot.pixel(x, y))]
        if xs:
            rows[y] = (min(xs), max(xs))
    lines = []
    for y in sorted(rows):
        if lines and lines[-1][1] == y:
            y0, _, x0, x1 = lines[-1]
            lines[-1] = (y0, y + 1, min(x0, rows[y][0]), max(x1, rows[y][1]))
        else:
            lines.append((y, y + 1, rows[y][0], rows[y][1]))
    return lines


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("%s not within %.0f s" % (what, timeout))
        time.sleep(0.1)


@unittest.skipUnless(PORT and LOOPBACK_ENGINE, "run through ctest")
class UpdateTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="korva-update-")
        cls.certs = Certificates(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def session(self, **kwargs):
        return korva.Session(self, engine=LOOPBACK_ENGINE, **kwargs)

    def prepare(self, s):
        """The test CA as the run folder's bundle, and the test's install script."""
        shutil.copy(self.certs.ca, s.path("ca-bundle.crt"))
        with open(s.path("internal_update.sh"), "w") as f:
            f.write(INSTALL_SCRIPT)

    def assert_update_window(self, shot):
        self.assertIsNotNone(box_of(shot, UPDATE_BUTTON), "no update button")
        # No title bar: the launcher (which has one) is not drawn.
        top = (0, 2, shot.width, 20)
        self.assertLess(shot.fraction_near(DARK_TITLE_BG, 1, top), 0.1, "a title bar along the top")

    def test_offered_update_shows_only_the_update_window_with_the_change_log(self):
        with self.session() as s, UpdateService(PORT, self.certs.server, service_routes()) as service:
            self.prepare(s)
            s.start()
            s.wait_for_line("got latest version from server: 20", exact=True)
            s.wait_for_frames()
            s.wait_for_frames()
            shot = s.screenshot("update-window")
            self.assert_update_window(shot)
            self.assertGreater(korva.count(shot, (0, 0, shot.width, 120), korva.reddish), 50,
                               "no IMPORTANT line in the error colour")

            # Long lines wrap inside the window: no text in its right padding
            # (8 pixels), where a line cut at the screen's edge would run on.
            button = box_of(shot, UPDATE_BUTTON)
            margin = (shot.width - 8, 0, shot.width, button[1])
            self.assertEqual(korva.count(shot, margin, lambda p: max(p) > 100), 0, "a line cut at the edge")

            # Below the button, whose white label blends into pale green too.
            lines = [l for l in line_extents(shot, changelog_green) if l[0] >= button[3]]
            self.assertEqual(len(lines), 2, "change log lines: %s" % lines)
            widths = [x1 - x0 for _, _, x0, x1 in lines]
            self.assertLess(abs(widths[0] - widths[1]), 10, "percent signs not shown as they are")
            # Fetched once, however many frames the window has drawn.
            self.assertEqual(service.requests, ["/KorvaVersion.txt", "/latestchangelog.txt"])

            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

    def test_no_update_when_the_service_is_unreachable_untrusted_silent_or_trickling(self):
        trickling = dict(service_routes(), **{"/KorvaVersion.txt": Trickle(in_headers=True)})
        # (label, the service, how long the check may hold start-up, whether
        # the service is one the program must not talk to)
        cases = [
            ("nothing listens", contextlib.nullcontext, 10.0, False),
            ("certificate of an authority outside the bundle",
             lambda: UpdateService(PORT, self.certs.stranger_server, service_routes()), 10.0, True),
            ("accepts the connection and never answers", lambda: SilentServer(PORT), CHECK_BOUND, False),
            ("answers one byte every 0.5 s", lambda: UpdateService(PORT, self.certs.server, trickling),
             CHECK_BOUND, False),
        ]
        for label, make_server, bound, untrusted in cases:
            with self.subTest(label), korva.Session(self, name="no-update " + label,
                                                     engine=LOOPBACK_ENGINE) as s, \
                    make_server() as server:
                self.prepare(s)
                started = time.monotonic()
                s.start()
                s.wait_for_line("Starting engine init", exact=True)
                self.assertLess(time.monotonic() - started, bound, "start-up waited too long")
                self.assertIn(FAILED_CHECK, s.lines())
                if untrusted:
                    self.assertEqual(server.requests, [], "a request went to an untrusted server")
                s.wait_for_frames()
                shot = s.screenshot("launcher")
                self.assertIsNone(box_of(shot, UPDATE_BUTTON), "update window shown")
                top = (0, 2, shot.width, 20)
                self.assertGreater(shot.fraction_near(DARK_TITLE_BG, 1, top), 0.5,
                                   "no launcher title bar along the top")
                s.close_window()
                self.assertEqual(s.wait_exit(), 0)

    def click_update(self, s):
        s.wait_for_frames()
        shot = s.screenshot("before-click")
        self.assert_update_window(shot)
        x0, y0, x1, y1 = box_of(shot, UPDATE_BUTTON)
        s.click((x0 + x1) // 2, (y0 + y1) // 2)

    def test_download_hands_over_to_updater_and_the_engine_ends_with_0(self):
        with self.session() as s, UpdateService(PORT, self.certs.server, service_routes()) as service:
            self.prepare(s)
            s.start()
            s.wait_for_line("got latest version from server: 20", exact=True)
            self.click_update(s)
            # The notice box (an X client the program started) keeps the
            # output pipe open: wait for the program itself, not its output.
            self.assertEqual(s.proc.wait(korva.DEFAULT_TIMEOUT), 0)
            lines = s.lines()
            self.assertIn("downloading... done", lines)
            self.assertIn("starting project install...", lines)
            self.assertIn("/Game%20Engine.zip", service.requests)
            with open(s.path("temp", "tempEngineDownload.zip"), "rb") as f:
                self.assertEqual(f.read(), GOOD_ARCHIVE)
            # Updater, started by the engine, deletes it once it has ended and
            # then runs the install script.
            wait_until(lambda: os.path.exists(s.path("script-ran")), 90, "install script run")
            with open(s.path("script-ran")) as f:
                self.assertEqual(f.read().strip(), "gone")

    def test_bad_archive_or_http_error_brings_the_button_back(self):
        cases = [
            ("not a ZIP archive", (200, b"<html>this is no archive</html>"),
             "the downloaded update is not a ZIP archive"),
            ("404", (404, b"404: Not Found"),
             "couldn't download the update: the server answered with HTTP status 404"),
            ("one byte every 0.5 s", Trickle(in_headers=False),
             "couldn't download the update: Timeout was reached"),
        ]
        for label, archive, message in cases:
            with self.subTest(label), korva.Session(self, name="bad-download " + label,
                                                     engine=LOOPBACK_ENGINE) as s, \
                    UpdateService(PORT, self.certs.server, service_routes(archive)):
                self.prepare(s)
                s.start()
                s.wait_for_line("got latest version from server: 20", exact=True)
                self.click_update(s)
                s.wait_for_line("downloading... done", exact=True)
                # Away from the button, which shows its hover colour otherwise.
                s.move(5, 700)
                deadline = time.monotonic() + korva.DEFAULT_TIMEOUT
                while box_of(s.screenshot(), UPDATE_BUTTON) is None:
                    self.assertLess(time.monotonic(), deadline, "the button did not come back")
                    s.wait_for_frames(2)
                s.screenshot("button-back")
                s.close_window()
                self.assertEqual(s.wait_exit(), 0)
                # Written without a line end: the next output follows on its line.
                self.assertTrue(any(l.startswith(message) and l != message for l in s.lines()),
                                "no %r without a line end in %s" % (message, s.lines()))
                self.assertNotIn("starting project install...", s.lines())
                self.assertFalse(os.path.exists(s.path("script-ran")), "Updater ran")

    # ---- installing the release ------------------------------------------------

    def users_files(self, s):
        """A project with its asset folder, preferences of the user's own and a
        window layout with a window the program does not have."""
        shutil.copy(s.path("Settings", "projecttemplate.xml"), s.path("Projects", "mine.xml"))
        os.makedirs(s.path("Projects", "assets", "mine.xml"))
        shutil.copy(s.path("box.obj"), s.path("Projects", "assets", "mine.xml", "box.obj"))
        with open(s.path("Settings", "settings.xml")) as f:
            settings = f.read()
        with open(s.path("Settings", "settings.xml"), "w") as f:
            f.write(settings.replace("<Camera ", "<Camera note=\"the user's\" ", 1))
        with open(s.path("imgui.ini"), "a") as f:
            f.write("\n" + USERS_LAYOUT)

    def test_the_update_installs_the_release_and_keeps_the_users_files(self):
        release = built_release()
        with self.session() as s, UpdateService(PORT, self.certs.server, service_routes((200, release))):
            # The install script is the run folder's own.
            shutil.copy(self.certs.ca, s.path("ca-bundle.crt"))
            self.users_files(s)
            kept = tree_bytes(s.path(), ["Projects", os.path.join("Settings", "settings.xml")])
            s.start()
            s.wait_for_line("got latest version from server: 20", exact=True)
            self.click_update(s)
            engine = s.proc
            self.assertEqual(engine.wait(korva.DEFAULT_TIMEOUT), 0)
            s.wait_for_line(INSTALLED, exact=True, timeout=90)
            end_group(engine)  # the notice box

            self.assertTrue(os.path.exists(s.path(RELEASE_MARKER)), "the release is not installed")
            self.assertFalse(os.path.exists(s.path("temp")), "temp/ is left behind")
            with open(os.path.join(korva.run_dir(), "KorvaEngine"), "rb") as built, \
                    open(s.path("KorvaEngine"), "rb") as installed:
                self.assertTrue(built.read() == installed.read(), "KorvaEngine is not the release's")
            self.assertEqual(tree_bytes(s.path(), ["Projects", os.path.join("Settings", "settings.xml")]),
                             kept)
            # The program rewrites its layout as it ends; the user's window stays in it.
            with open(s.path("imgui.ini")) as f:
                self.assertIn(USERS_LAYOUT.splitlines()[0], f.read())
            for program in ("KorvaEngine", "Updater", "internal_update.sh"):
                self.assertTrue(os.access(s.path(program), os.X_OK), program)

            # The installed engine (the build's own, which finds no update) runs.
            s.start()
            s.wait_for_frames()
            s.screenshot("installed-engine")
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

    def test_a_release_that_cannot_be_installed_changes_nothing_and_says_why(self):
        # A folder where the release has a file: the install fails half-way,
        # after the programs have been put in place.
        release = built_release()
        with self.session() as s, UpdateService(PORT, self.certs.server, service_routes((200, release))):
            shutil.copy(self.certs.ca, s.path("ca-bundle.crt"))
            os.remove(s.path("box.obj"))
            os.mkdir(s.path("box.obj"))
            s.start()
            s.wait_for_line("got latest version from server: 20", exact=True)
            s.wait_for_frames()  # the default texture converted in place
            before = tree_bytes(s.path(), ["."])
            self.click_update(s)
            engine = s.proc
            self.assertEqual(engine.wait(korva.DEFAULT_TIMEOUT), 0)
            s.wait_for_line(NOT_UPDATED, exact=True, timeout=90)
            end_group(engine)
            self.assertIn("KorvaEngine update failed: box.obj is a folder here but a file in the release",
                          s.lines())

            after = tree_bytes(s.path(), ["."])
            archive = os.path.join("temp", "tempEngineDownload.zip")
            self.assertEqual(after.pop(archive), release, "the archive is not kept")
            # What the program itself writes as it runs and ends.
            for name in ("imgui.ini", "KorvaEngine.lock", "tempdownload.download"):
                after.pop(name, None)
                before.pop(name, None)
            self.assertEqual(sorted(after), sorted(before))
            changed = [name for name in before if before[name] != after[name]]
            self.assertEqual(changed, [], "changed by the failed install")

            s.start()
            s.wait_for_frames()
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

    def test_updater_reports_an_archive_it_cannot_install(self):
        release = built_release()
        cases = [
            ("damaged", release[:len(release) // 2], "the release cannot be unpacked"),
            ("no run folder at its root", GOOD_ARCHIVE,
             "the release holds no KorvaEngine run folder at its root"),
        ]
        for label, archive, why in cases:
            with self.subTest(label), korva.Session(self, name="install " + label, display=False) as s:
                os.mkdir(s.path("temp"))
                with open(s.path("temp", "tempEngineDownload.zip"), "wb") as f:
                    f.write(archive)
                # As the engine leaves it before it starts Updater.
                os.link(s.path("KorvaEngine"), s.path("temp", "KorvaEngine.previous"))
                before = tree_bytes(s.path(), ["."])
                result = self.run_updater(s)
                self.assertEqual(result.returncode, 0, result.stdout)
                out = result.stdout.decode()
                self.assertIn("KorvaEngine update failed: " + why + "\n", out)
                self.assertIn(NOT_UPDATED + "\n", out)
                after = tree_bytes(s.path(), ["."])
                self.assertEqual(after.pop(os.path.join("temp", "tempEngineDownload.zip")), archive)
                before.pop(os.path.join("temp", "tempEngineDownload.zip"))
                before.pop(os.path.join("temp", "KorvaEngine.previous"))
                self.assertTrue(after == before, "the run folder changed")

    def run_updater(self, s, timeout=90):
        return subprocess.run([s.path("Updater")], cwd=s.path(), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout)

    def test_updater_waits_for_the_running_engine(self):
        # The run folder's own KorvaEngine: no update is offered, the launcher shows.
        with korva.Session(self) as s:
            self.prepare(s)
            os.mkdir(s.path("temp"))
            s.start()
            s.wait_for_frames()
            updater = subprocess.Popen([s.path("Updater")], cwd=s.path())
            try:
                time.sleep(2)
                self.assertIsNone(updater.poll(), "Updater did not wait for the engine")
                self.assertTrue(os.path.exists(s.path("KorvaEngine")))
                self.assertFalse(os.path.exists(s.path("script-ran")))
                s.close_window()
                self.assertEqual(s.wait_exit(), 0)
                # The script fails (exit 3); Updater still ends with 0.
                self.assertEqual(updater.wait(90), 0)
            finally:
                if updater.poll() is None:
                    updater.kill()
            self.assertFalse(os.path.exists(s.path("KorvaEngine")))
            with open(s.path("script-ran")) as f:
                self.assertEqual(f.read().strip(), "gone")

    def test_a_certificate_bundle_that_is_a_fifo_trusts_nobody(self):
        # Not waited on until something writes into it: the check fails as
        # with a missing bundle, within its bound and with nothing sent.
        with self.session() as s, UpdateService(PORT, self.certs.server, service_routes()) as service:
            self.prepare(s)
            os.remove(s.path("ca-bundle.crt"))
            os.mkfifo(s.path("ca-bundle.crt"))
            started = time.monotonic()
            s.start()
            s.wait_for_line("Starting engine init", exact=True)
            self.assertLess(time.monotonic() - started, 10.0, "start-up waited too long")
            self.assertIn(FAILED_CHECK, s.lines())
            self.assertEqual(service.requests, [])
            s.wait_for_frames()
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

    def test_updater_takes_a_lock_file_that_is_a_fifo_for_no_lock(self):
        # Nobody can hold the lock on a FIFO, so as with no lock file the
        # engine counts as ended; run_updater's time-out fails a wait on it.
        with korva.Session(self, display=False) as s:
            self.prepare(s)
            os.mkdir(s.path("temp"))
            if os.path.lexists(s.path("KorvaEngine.lock")):
                os.remove(s.path("KorvaEngine.lock"))
            os.mkfifo(s.path("KorvaEngine.lock"))
            result = self.run_updater(s)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertFalse(os.path.exists(s.path("KorvaEngine")))
            with open(s.path("script-ran")) as f:
                self.assertEqual(f.read().strip(), "gone")

    def test_updater_needs_temp(self):
        # (label, what "temp" is, exit code, what Updater says)
        cases = [
            ("missing", None, 1, MISSING_TEMP + "\n"),
            # It counts, but holds no second name of the engine for the
            # script to put back: the engine is not deleted.
            ("a plain file counts", "file", 1, CANNOT_KEEP_ENGINE + "\n"),
            ("a folder", "folder", 0, ""),
        ]
        for label, temp, code, says in cases:
            with self.subTest(label), korva.Session(self, name="updater temp " + label,
                                                     display=False) as s:
                self.prepare(s)
                if temp == "file":
                    open(s.path("temp"), "w").close()
                elif temp == "folder":
                    os.mkdir(s.path("temp"))
                result = self.run_updater(s)
                self.assertEqual(result.returncode, code, result.stdout)
                self.assertEqual(result.stdout.decode(), says)
                ran = os.path.exists(s.path("script-ran"))
                if code == 1:
                    self.assertTrue(os.path.exists(s.path("KorvaEngine")))
                    self.assertFalse(ran)
                else:
                    self.assertFalse(os.path.exists(s.path("KorvaEngine")))
                    self.assertTrue(ran)
                    # The engine's second name, for the script to put back.
                    with open(s.path("temp", "KorvaEngine.previous"), "rb") as kept, \
                            open(os.path.join(korva.run_dir(), "KorvaEngine"), "rb") as built:
                        self.assertTrue(kept.read() == built.read(), "no second name of the engine")


if __name__ == "__main__":
    unittest.main(verbosity=2)
