"""The install script (internal_update.sh) that Updater runs, driven to fail
or to be cut off at each of its steps: whatever happens, the run folder ends
as the old installation or the new one, whole, and the script says which.

Most cases install a small release over a small run folder that holds the
real Updater and the real script; the cut-off cases install the build's own
release over a copy of its run folder and start the engine afterwards.
A command the script runs is replaced by a stand-in first on PATH that fails,
kills Updater's whole process group or pauses at its Nth call, or fails on
one file every time.
"""
import fcntl
import io
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
from releases import built_release, zip_bytes  # noqa: E402

INSTALLED = "KorvaEngine update installed"
NOT_UPDATED = "KorvaEngine was not updated; the downloaded release stays in temp/tempEngineDownload.zip"
UNFINISHED = ("KorvaEngine update could not put every old file back; temp/ keeps them: "
              "run ./internal_update.sh in this folder to finish")
CUT_OFF_HINT = "An install in temp/ was cut off: run ./internal_update.sh in this folder to finish it"
NOTHING = "KorvaEngine update: nothing to install; there is no release in temp/tempEngineDownload.zip"
SCRIPT_WAITS = "KorvaEngine update: another install runs in this folder; this one waits until it has ended"
UPDATER_WAITS = "KorvaEngine updater: another install runs in this folder; waiting until it has ended"
MISSING_TEMP = "KorvaEngine updater couldn't find temp folder! Please run KorvaEngine first!"
GAVE_UP = "KorvaEngine updater gave up: KorvaEngine is still running or cannot be deleted!"
ARCHIVE = os.path.join("temp", "tempEngineDownload.zip")
PROGRAMS = ("KorvaEngine", "Updater", "internal_update.sh")
# The user's own files: installed only where the user has none.
USERS_OWN = ("Projects/", "Settings/settings.xml", "imgui.ini")

FOLDER = "<folder>"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def built(name):
    return read(os.path.join(korva.run_dir(), name))


def differences(found, expected):
    """The paths where two snapshots differ."""
    return sorted(path for path in set(found) | set(expected) if found.get(path) != expected.get(path))


def snapshot(root):
    """{path: bytes, or FOLDER} of everything under root but temp/."""
    found = {}
    for folder, folders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == "temp":
            folders[:] = []
            continue
        folders[:] = [f for f in folders if not (rel == "." and f == "temp")]
        for name in folders:
            found[os.path.normpath(os.path.join(rel, name))] = FOLDER
        for name in files:
            if rel == "." and name == "temp":
                continue
            found[os.path.normpath(os.path.join(rel, name))] = read(os.path.join(folder, name))
    return found


def installed_over(old, archive):
    """What the run folder `old` (a snapshot) holds once `archive` is installed."""
    new = dict(old)
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        for entry in z.infolist():
            name = entry.filename.rstrip("/")
            if entry.is_dir():
                new[os.path.normpath(name)] = FOLDER
            elif not (name in old and name.startswith(USERS_OWN)):
                new[name] = z.read(entry)
            parent = os.path.dirname(name)
            while parent:
                new[parent] = FOLDER
                parent = os.path.dirname(parent)
    return new


def small_installation():
    """A run folder of a few files, with the user's own files and one file
    the release does not have."""
    return {
        "KorvaEngine": b"engine 19\n",
        "Updater": built("Updater"),
        "internal_update.sh": built("internal_update.sh"),
        "box.obj": b"v 0 0 0\n",
        "Shaders/vert.spv": b"vert 19",
        "Shaders/frag.spv": b"frag 19",
        "fonts/Cousine-Regular.ttf": b"font 19",
        "Settings/settings.xml": b"<prefs note=\"the user's\"/>",
        "Settings/projecttemplate.xml": b"<kvproj/>",
        "imgui.ini": b"[Window][the user's]\n",
        "Projects/mine.xml": b"<kvproj><node/></kvproj>",
        "Projects/assets/mine.xml/box.obj": b"v 1 1 1\n",
        "notes-of-the-user.txt": b"kept",
    }


# A new file the install puts in place last before the engine: a rename of
# it that fails makes the install fail late, with every other file to put back.
LATE = "Shaders/shadow_vert.spv"
FAILS_LATE = {"mv": [("fail on", "temp/release/" + LATE)]}
FAILED_LATE = "mv -fT -- temp/release/%s %s" % (LATE, LATE)


def small_release(extra=()):
    """A release with new files in old folders, new folders, names that
    begin with "-", and the shipped defaults of the user's own files."""
    return zip_bytes(list(extra) + [
        ("KorvaEngine", b"engine 20\n"),
        ("Updater", built("Updater")),
        ("internal_update.sh", built("internal_update.sh") + b"\n# release 20\n"),
        ("box.obj", b"v 0 0 0\nv 1 0 0\n"),
        ("Shaders/vert.spv", b"vert 20"),
        ("Shaders/frag.spv", b"frag 20"),
        ("Shaders/shadow_vert.spv", b"shadow 20"),
        ("fonts/Cousine-Regular.ttf", b"font 20"),
        ("EngineBinaries/Game", b"game 20"),
        ("EngineBinaries/Shaders/vert.spv", b"vert 20"),
        ("Settings/settings.xml", b"<prefs/>"),
        ("Settings/projecttemplate.xml", b"<kvproj/><settings/>"),
        ("imgui.ini", b"[Window][shipped]\n"),
        ("Projects/assets/", b""),
        ("-x", b"dash 20"),
        ("-d/in.txt", b"dash folder 20"),
    ])


def lay_out(root, files, archive):
    """The run folder as KorvaEngine leaves it when it starts Updater: the
    release in temp/ and a second name for the engine there."""
    for name, body in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(body)
    for program in PROGRAMS:
        os.chmod(os.path.join(root, program), 0o755)
    os.makedirs(os.path.join(root, "temp"))
    with open(os.path.join(root, ARCHIVE), "wb") as f:
        f.write(archive)
    os.link(os.path.join(root, "KorvaEngine"), os.path.join(root, "temp", "KorvaEngine.previous"))


class StandIns:
    """A folder of stand-ins for the commands the script runs, first on PATH.
    Each counts its calls, logs them in one log for all, and then does what
    `plan` says: {"mv": [("fail", 3)]} fails the third call only, ("fail
    from", 3) every call from the third on, ("kill", 3) kills the process
    group, ("pause", 3) waits at the third call until release() is called,
    ("fail on", path) fails every call that names path; every other call
    runs the real command."""

    TOOLS = ("mv", "ln", "mkdir", "rmdir", "rm", "unzip")
    ACTIONS = {
        "fail": '[ "$n" -eq {at} ] && failed',
        "fail from": '[ "$n" -ge {at} ] && failed',
        "kill": '[ "$n" -eq {at} ] && kill -9 0',
        "fill": '[ "$n" -eq {at} ] && fill',
        "pause": '[ "$n" -eq {at} ] && pause',
        "fail on": 'for a in "$@"; do [ "$a" = {at} ] && failed; done',
    }

    def __init__(self, folder, plan, filler=None):
        """`filler`: a folder on the run folder's filesystem that "fill"
        fills with one file as large as the room left and empty files as
        many as the inodes left."""
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        for tool in self.TOOLS:
            actions = "\n".join(self.ACTIONS[action].format(at=shlex.quote(str(at)))
                                for action, at in plan.get(tool, []))
            path = os.path.join(folder, tool)
            with open(path, "w") as f:
                f.write("""#!/bin/sh
failed() {{ echo "{tool}: failed on purpose" >&2; exit 1; }}
fill() {{
    cat /dev/zero >{filler}/room 2>/dev/null
    i=0
    while true 2>/dev/null >{filler}/$i; do i=$((i + 1)); done
}}
pause() {{
    : >{paused}
    while [ ! -e {go} ]; do sleep 0.05; done
}}
n=$(( $(cat {count} 2>/dev/null || echo 0) + 1 ))
echo "$n" >{count}
printf '%s\\n' "{tool} $*" >>{log}
{actions}
exec {real} "$@"
""".format(tool=tool, actions=actions, real=shutil.which(tool), filler=shlex.quote(str(filler)),
           count=shlex.quote(os.path.join(folder, tool + ".count")),
           paused=shlex.quote(os.path.join(folder, "paused")), go=shlex.quote(os.path.join(folder, "go")),
           log=shlex.quote(os.path.join(folder, "calls.log"))))
            os.chmod(path, 0o755)

    def calls(self):
        path = os.path.join(self.folder, "calls.log")
        return read(path).decode().splitlines() if os.path.exists(path) else []

    def paused(self):
        return os.path.exists(os.path.join(self.folder, "paused"))

    def release(self):
        open(os.path.join(self.folder, "go"), "w").close()

    def env(self):
        env = dict(os.environ)
        env["PATH"] = self.folder + os.pathsep + env["PATH"]
        return env


def read_line(stream, timeout):
    """The next line of a pipe, without its line end; None when none comes in time."""
    got = []
    reader = threading.Thread(target=lambda: got.append(stream.readline()), daemon=True)
    reader.start()
    reader.join(timeout)
    return got[0].decode(errors="replace").rstrip("\n") if got else None


def count_to(calls, tool, index=None):
    """The number of calls of `tool` in calls[:index + 1], or in all the calls."""
    upto = calls if index is None else calls[:index + 1]
    return sum(1 for c in upto if c.split(" ", 1)[0] == tool)


def last_call(calls, tool):
    """The index of the last call of `tool`."""
    return max(i for i, c in enumerate(calls) if c.split(" ", 1)[0] == tool)


def run_updater(root, env=None, timeout=60, **streams):
    """Updater in `root`, in a process group of its own; its output lines."""
    streams.setdefault("stdin", subprocess.DEVNULL)
    streams.setdefault("stdout", subprocess.PIPE)
    streams.setdefault("stderr", subprocess.STDOUT)
    result = subprocess.run([os.path.join(root, "Updater")], cwd=root, env=env, start_new_session=True,
                            timeout=timeout, **streams)
    return (result.stdout or b"").decode(errors="replace").splitlines()


def run_script_again(root, env=None):
    """What the user runs in the run folder after a cut-off install."""
    result = subprocess.run(["./internal_update.sh"], cwd=root, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    return result.stdout.decode(errors="replace").splitlines()


@unittest.skipUnless(os.environ.get("KORVA_RUN_DIR"), "run through ctest")
class InstallScriptTest(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="korva-install-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def folder(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path)
        return path

    def small(self, name):
        """A small run folder ready for Updater: (its path, old, new)."""
        root = self.folder(name)
        archive = small_release()
        lay_out(root, small_installation(), archive)
        old = snapshot(root)
        return root, old, installed_over(old, archive)

    def assert_whole(self, root, lines, old, new, before=None):
        """The run folder is the old installation with the archive kept, or
        the new one with temp/ gone, or (`before`, a snapshot) as it was
        with nothing to install, and the last line says which. Returns the
        last line."""
        last = lines[-1] if lines else ""
        if last == NOTHING:
            self.assertIsNotNone(before, lines)
            self.assertEqual(differences(snapshot(root), before), [], "changed with nothing to install")
            self.assertFalse(os.path.lexists(os.path.join(root, "temp", "KorvaEngine.previous")))
        elif last == NOT_UPDATED:
            self.assertEqual(differences(snapshot(root), old), [], "not the old installation")
            self.assertEqual(os.listdir(os.path.join(root, "temp")), ["tempEngineDownload.zip"])
        elif last == INSTALLED:
            self.assertEqual(differences(snapshot(root), new), [], "not the new installation")
            self.assertFalse(os.path.exists(os.path.join(root, "temp")), "temp/ left behind")
        else:
            self.fail("no outcome line: %r" % lines)
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(root, program), os.X_OK), program)
        return last

    def assert_engine_only_when_whole(self, root, old, new):
        if os.path.exists(os.path.join(root, "KorvaEngine")):
            found = snapshot(root)
            self.assertIn(found, (old, new), "an engine beside a half-installed folder: %s differ from the old, "
                          "%s from the new" % (differences(found, old), differences(found, new)))

    # ---- every step failing in turn ---------------------------------------------

    def test_a_step_that_fails_leaves_the_old_or_the_new_installation_whole(self):
        root, old, new = self.small("counted")
        stand_ins = StandIns(self.folder("counting"), {})
        self.assertEqual(self.assert_whole(root, run_updater(root, stand_ins.env()), old, new), INSTALLED)
        calls = stand_ins.calls()
        moves = [c for c in calls if c.startswith("mv ")]
        # The engine goes aside first and comes in last; the last rename
        # marks the install as done.
        self.assertEqual(moves[0], "mv -fT -- KorvaEngine temp/replaced/KorvaEngine")
        self.assertEqual(moves[-2], "mv -fT -- temp/release/KorvaEngine KorvaEngine")
        folders = [c for c in calls if c.startswith("mkdir ")]
        self.assertLess(calls.index(folders[-1]), calls.index(moves[0]), "a folder made among the renames")

        links = [c for c in calls if c.startswith("ln ")]
        # What one failure gives: a failed rename is undone, except the last,
        # which only marks the install as done; a failed link is replaced by
        # a rename; a failed folder stops the install before any file moves.
        cases = [("mv", len(moves), lambda n: INSTALLED if n == len(moves) else NOT_UPDATED),
                 ("ln", len(links), lambda n: INSTALLED),
                 ("mkdir", len(folders), lambda n: NOT_UPDATED)]
        for tool, total, outcome in cases:
            for mode in ("fail", "fail from"):
                for n in range(1, total + 1):
                    with self.subTest(tool=tool, mode=mode, call=n):
                        root, old, new = self.small("%s %s %d" % (tool, mode, n))
                        stand_ins = StandIns(root + "-stand-ins", {tool: [(mode, n)]})
                        lines = run_updater(root, stand_ins.env())
                        if UNFINISHED in lines:
                            # Nothing more could be moved: no word of an old
                            # installation, every old file kept, and the next
                            # run finishes.
                            self.assertEqual(mode, "fail from")
                            self.assertNotIn(NOT_UPDATED, lines)
                            self.assert_engine_only_when_whole(root, old, new)
                            self.assert_whole(root, run_script_again(root), old, new)
                            continue
                        self.assertEqual(self.assert_whole(root, lines, old, new), outcome(n))
                        if outcome(n) == NOT_UPDATED:
                            self.assertTrue(any(line.startswith("KorvaEngine update failed: ") for line in lines),
                                            lines)

    # ---- cut off, then run again --------------------------------------------------

    def test_an_install_cut_off_anywhere_is_finished_by_running_the_script_again(self):
        archive = built_release()
        # Where the cuts fall, found in the calls of one whole install of the
        # same release.
        counted = self.folder("counted")
        shutil.copytree(korva.run_dir(), os.path.join(counted, "run"), symlinks=True)
        counted = os.path.join(counted, "run")
        lay_out(counted, {}, archive)
        stand_ins = StandIns(self.folder("counting"), {})
        self.assertEqual(run_updater(counted, stand_ins.env())[-1], INSTALLED)
        calls = stand_ins.calls()
        moves = count_to(calls, "mv")
        clearing = count_to(calls, "rm", last_call(calls, "mv")) + 1
        half = moves // 2
        cases = [
            ("during the unpack", {"unzip": [("kill", 1)]}, INSTALLED),
            ("before the first rename", {"mv": [("kill", 1)]}, INSTALLED),
            ("half-way through the renames", {"mv": [("kill", half)]}, INSTALLED),
            ("before the engine comes in", {"mv": [("kill", moves - 1)]}, INSTALLED),
            ("while the old files are cleared away", {"rm": [("kill", clearing)]}, INSTALLED),
            ("while the old files are put back", {"mv": [("fail", half), ("kill", half + 5)]}, NOT_UPDATED),
        ]
        for label, plan, expected in cases:
            with self.subTest(label), korva.Session(self, name="cut off " + label) as s:
                lay_out(s.path(), {}, archive)
                old = snapshot(s.path())
                new = installed_over(old, archive)
                lines = run_updater(s.path(), StandIns(os.path.join(s.tmp, "stand-ins"), plan).env())
                self.assertNotIn(INSTALLED, lines)
                self.assertNotIn(NOT_UPDATED, lines)
                self.assert_engine_only_when_whole(s.path(), old, new)

                self.assertEqual(self.assert_whole(s.path(), run_script_again(s.path()), old, new), expected)
                s.start()
                s.wait_for_frames()
                s.close_window()
                self.assertEqual(s.wait_exit(), 0)

    # ---- after a failure or a cut: what the user runs next ------------------------

    def counted(self, plan):
        """The calls of the commands in one install of the small release
        with the stand-ins of `plan`."""
        root, _, _ = self.small("counted %d" % len(os.listdir(self.tmp)))
        stand_ins = StandIns(root + "-counting", plan)
        run_updater(root, stand_ins.env())
        return stand_ins.calls()

    def test_a_roll_back_cut_off_anywhere_ends_as_the_old_installation(self):
        # The install fails late, on a file that never goes in: each step of
        # its roll back, the clearing of temp/ included, is cut off in turn,
        # and the script is run again twice, failing on that file again.
        calls = self.counted(FAILS_LATE)
        failed = calls.index(FAILED_LATE)
        for tool in StandIns.TOOLS:
            for n in range(count_to(calls, tool, failed) + 1, count_to(calls, tool) + 1):
                with self.subTest(tool=tool, call=n):
                    root, old, new = self.small("%s %d" % (tool, n))
                    plan = {tool: [("kill", n)]}
                    plan["mv"] = plan.get("mv", []) + FAILS_LATE["mv"]
                    lines = run_updater(root, StandIns(root + "-stand-ins", plan).env())
                    self.assertNotIn(NOT_UPDATED, lines)
                    self.assert_engine_only_when_whole(root, old, new)
                    again = StandIns(root + "-again", FAILS_LATE).env()
                    for run in ("first", "second"):
                        lines = run_script_again(root, again)
                        self.assertEqual(self.assert_whole(root, lines, old, new), NOT_UPDATED,
                                         "%s run: %s" % (run, lines))

    def test_what_the_user_runs_next_ends_whole_with_an_engine_and_says_so(self):
        calls = self.counted({})
        # The last rename marks the install as done, with the release's
        # engine in place; then the first removal after it.
        marking = count_to(calls, "mv")
        clearing = count_to(calls, "rm", last_call(calls, "mv")) + 1
        calls = self.counted(FAILS_LATE)
        putting_back = count_to(calls, "mv", calls.index(FAILED_LATE)) + 3
        # (what went before: the stand-ins of an update, or how temp/ was
        # left; what the user runs next, and whether the release fails
        # late again then; what it ends with)
        cases = [
            ({"mv": [("kill", marking)]}, "./Updater", False, INSTALLED),
            ({"rm": [("kill", clearing)]}, "./Updater", False, INSTALLED),
            ({"mv": [("kill", 5)]}, "./Updater", False, INSTALLED),
            ({"mv": [("kill", putting_back)] + FAILS_LATE["mv"]}, "./Updater", False, NOT_UPDATED),
            (FAILS_LATE, "./Updater", True, NOT_UPDATED),
            ({}, "./internal_update.sh", False, NOTHING),
            ("temp/ empty", "./Updater", False, NOTHING),
            ("no temp/", "./internal_update.sh", False, NOTHING),
        ]
        for before, command, fails_again, outcome in cases:
            with self.subTest(before=before, command=command):
                root, old, new = self.small("%s after %s" % (command[2:], len(os.listdir(self.tmp))))
                if isinstance(before, dict):
                    run_updater(root, StandIns(root + "-before", before).env())
                else:
                    shutil.rmtree(os.path.join(root, "temp"))
                    if before == "temp/ empty":
                        os.mkdir(os.path.join(root, "temp"))
                left = snapshot(root)
                env = StandIns(root + "-next", FAILS_LATE if fails_again else {}).env()
                result = subprocess.run([command], cwd=root, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60,
                                        start_new_session=True)
                lines = result.stdout.decode(errors="replace").splitlines()
                self.assertEqual(self.assert_whole(root, lines, old, new, before=left), outcome, lines)
                self.assertFalse([line for line in lines if "could not" in line or "no KorvaEngine" in line], lines)

    def test_updater_names_the_script_when_it_gives_up_beside_a_cut_off_install(self):
        # Cut off with the release's engine in place, which then runs (here:
        # its lock is held): Updater gives up after its bound and says how
        # to finish.
        marking = count_to(self.counted({}), "mv")
        root, old, new = self.small("cut off")
        run_updater(root, StandIns(self.folder("stand-ins"), {"mv": [("kill", marking)]}).env())
        with open(os.path.join(root, "KorvaEngine.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_SH)
            lines = run_updater(root, timeout=120)
        self.assertEqual(lines[-2:], [GAVE_UP, CUT_OFF_HINT])
        os.remove(os.path.join(root, "KorvaEngine.lock"))
        self.assertEqual(self.assert_whole(root, run_script_again(root), old, new), INSTALLED)

    def test_a_second_install_in_the_folder_waits_until_the_first_has_ended(self):
        cases = [
            ("./internal_update.sh", [SCRIPT_WAITS, NOTHING]),
            ("./Updater", [UPDATER_WAITS, MISSING_TEMP]),
        ]
        for second, says in cases:
            with self.subTest(second):
                root, old, new = self.small(second[2:])
                stand_ins = StandIns(root + "-stand-ins", {"mv": [("pause", 5)]})
                streams = dict(cwd=root, env=stand_ins.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
                first = subprocess.Popen([os.path.join(root, "Updater")], **streams)
                other = None
                try:
                    deadline = time.monotonic() + 30
                    while not stand_ins.paused():
                        self.assertLess(time.monotonic(), deadline, "the install did not reach its pause")
                        time.sleep(0.05)
                    done = len(stand_ins.calls())
                    other = subprocess.Popen([second], **streams)
                    # It says that it waits, and waits without doing anything.
                    self.assertEqual(read_line(other.stdout, 10), says[0])
                    time.sleep(0.5)
                    self.assertIsNone(other.poll())
                    self.assertEqual(len(stand_ins.calls()), done)
                    stand_ins.release()
                    lines = first.communicate(timeout=60)[0].decode().splitlines()
                    said = [says[0]] + other.communicate(timeout=60)[0].decode().splitlines()
                finally:
                    for process in (first, other):
                        if process is not None and process.poll() is None:
                            os.killpg(process.pid, signal.SIGKILL)
                            process.wait()
                self.assertEqual(self.assert_whole(root, lines, old, new), INSTALLED)
                self.assertEqual(said, says)

    # ---- output nobody reads, input nobody gives -----------------------------------

    def test_output_that_cannot_be_written_does_not_stop_a_roll_back(self):
        def closed_pipe():
            read_end, write_end = os.pipe()
            os.close(read_end)
            return write_end

        def close_output():
            os.close(1)
            os.close(2)

        cases = [
            ("standard output a pipe nobody reads", lambda: {"stdout": closed_pipe()}),
            ("standard output and error closed", lambda: {"stdout": None, "stderr": None,
                                                          "preexec_fn": close_output}),
        ]
        for label, streams in cases:
            with self.subTest(label):
                # A rename fails: the install has to be rolled back after
                # its first message.
                root, old, new = self.small(label)
                stand_ins = StandIns(root + "-stand-ins", {"mv": [("fail", 5)]})
                streams = streams()
                run_updater(root, stand_ins.env(), **streams)
                if isinstance(streams.get("stdout"), int):
                    os.close(streams["stdout"])
                self.assertEqual(differences(snapshot(root), old), [])
                self.assertEqual(os.listdir(os.path.join(root, "temp")), ["tempEngineDownload.zip"])

    def test_an_unpack_that_asks_on_its_input_gets_no_answer_and_ends(self):
        # As unzip does when the disk fills: it asks whether to go on and
        # reads the answer from standard input, here a pipe that stays open.
        root, old, new = self.small("asked")
        stand_ins = self.folder("stand-ins")
        with open(os.path.join(stand_ins, "unzip"), "w") as f:
            f.write("#!/bin/sh\n"
                    "mkdir -p \"$4\" && printf 'eng' >\"$4/KorvaEngine\"\n"
                    "printf '%s' \"$4/KorvaEngine:  write error (disk full?).  Continue? (y/n/^C) \"\n"
                    "read answer\n"
                    "echo\n"
                    "exit 50\n")
        os.chmod(os.path.join(stand_ins, "unzip"), 0o755)
        env = dict(os.environ, PATH=stand_ins + os.pathsep + os.environ["PATH"])
        read_end, write_end = os.pipe()
        try:
            started = time.monotonic()
            lines = run_updater(root, env, timeout=30, stdin=read_end)
            self.assertLess(time.monotonic() - started, 10.0)
        finally:
            os.close(read_end)
            os.close(write_end)
        self.assertIn("KorvaEngine update failed: the release cannot be unpacked", lines)
        self.assertEqual(self.assert_whole(root, lines, old, new), NOT_UPDATED)

    def test_a_filesystem_that_is_or_gets_full_leaves_the_old_or_the_new_installation_whole(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small filesystem for the run folder needs root")
        # More than the room left: the archive stays about as large as this.
        big = ("Textures/big.bin", os.urandom(3 << 20))
        archive = small_release([big])
        with zipfile.ZipFile(io.BytesIO(archive)) as z:
            entries = len(z.namelist()) + len({os.path.dirname(n.rstrip("/")) for n in z.namelist()})
        cases = [
            ("no room to unpack", "size", {}, NOT_UPDATED),
            ("no inodes for the lists and folders", "inodes", {}, NOT_UPDATED),
            ("filled up as the renames begin", None, {"mv": [("fill", 1)]}, INSTALLED),
            ("filled up as the renames begin, then a rename fails", None,
             {"mv": [("fill", 1), ("fail", 6)]}, NOT_UPDATED),
        ]
        for label, limit, plan, expected in cases:
            with self.subTest(label):
                mount = self.folder(label)
                result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m,nr_inodes=4096", "tmpfs",
                                         mount], stderr=subprocess.PIPE)
                if result.returncode != 0:
                    self.skipTest("cannot mount a tmpfs here: " + result.stderr.decode().strip())
                try:
                    root = os.path.join(mount, "run")
                    filler = os.path.join(mount, "filler")
                    os.makedirs(filler)
                    lay_out(root, small_installation(), archive)
                    old = snapshot(root)
                    new = installed_over(old, archive)
                    fs = os.statvfs(mount)
                    if limit == "size":
                        used = (fs.f_blocks - fs.f_bfree) * fs.f_frsize
                        subprocess.run(["mount", "-o", "remount,size=%d" % (used + (1 << 20)), mount],
                                       check=True)
                    elif limit == "inodes":
                        # Room for the unpack, not for everything after it.
                        used = fs.f_files - fs.f_ffree
                        subprocess.run(["mount", "-o", "remount,nr_inodes=%d" % (used + 2 + entries + 3),
                                        mount], check=True)
                    stand_ins = StandIns(os.path.join(self.tmp, label + " stand-ins"), plan, filler)
                    # unzip asks whether to go on when the disk is full; an
                    # open pipe that never answers must not hold the install.
                    read_end, write_end = os.pipe()
                    try:
                        started = time.monotonic()
                        lines = run_updater(root, stand_ins.env(), timeout=60, stdin=read_end)
                        self.assertLess(time.monotonic() - started, 20.0)
                    finally:
                        os.close(read_end)
                        os.close(write_end)
                    self.assertEqual(self.assert_whole(root, lines, old, new), expected, lines)
                finally:
                    subprocess.run(["umount", mount])


if __name__ == "__main__":
    unittest.main(verbosity=2)
