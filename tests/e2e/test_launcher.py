"""The project launcher, driven with real clicks and key presses.

Widget positions come from the launcher's fixed layout (16 px font, default
style, window filling the screen from (0, 0)):
  "Create a project" checkbox   x 8..30,  y 30..52
  create mode: name input       x 8..840, y 116..138; "Create!" x 8..76, y 142..164
  list mode: "Project list" at y 116, first project button x 8..408, y 136..186
"""
import ctypes
import filecmp
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
from korva import count, reddish  # noqa: E402

CHECKBOX = (19, 41)
NAME_INPUT = (400, 127)
CREATE_BUTTON = (40, 153)
FIRST_PROJECT = (208, 161)

# Boxes (x0, y0, x1, y1) where the launcher's coloured texts are drawn.
BELOW_LIST_TITLE = (8, 136, 300, 152)      # "No projects found! Create one!"
CREATED_NOTE = (8, 116, 300, 132)          # "Project was successfully created!"
CLASH_NOTE = (180, 142, 900, 164)          # the same-name note beside "Create!"
ERROR_AREA = (8, 168, 900, 190)            # a file-system error under "Create!"


def greenish(p):
    # (0.3, 1.0, 0.3)
    return p[1] > 200 and p[0] < 170 and p[2] < 170


def hold_keys(s, names, seconds):
    """Holds the keys (X keysym names) down in order for at least `seconds`
    and many frames, then releases them and lets the program see that.

    Straight XTest events: `xdotool keydown Control_R` also presses the left
    Ctrl key, which would hide exactly the difference being tested here."""
    display = s.display
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x11.XOpenDisplay(display.encode())
    if not d:
        raise korva.KorvaError("cannot open display %s" % display)
    codes = [x11.XKeysymToKeycode(d, x11.XStringToKeysym(n.encode())) for n in names]
    try:
        for code in codes:
            xtst.XTestFakeKeyEvent(d, code, 1, 0)
            x11.XFlush(d)
            time.sleep(0.05)
        time.sleep(seconds)
        s.wait_for_frames(10)
    finally:
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(d, code, 0, 0)
        x11.XFlush(d)
        x11.XCloseDisplay(d)
    s.wait_for_frames()


class LauncherTest(unittest.TestCase):

    def start(self, s):
        s.start()
        s.wait_for_line("finish engine init", exact=True)
        s.wait_for_frames()

    def settle(self, s):
        # Enough frames for a click or a typed text to be drawn.
        s.wait_for_frames()

    def test_create_refuse_duplicate_and_open(self):
        with korva.Session(self) as s:
            self.start(s)
            self.assertEqual(s.title(), "Scene Editor")

            empty = s.screenshot("empty-list")
            self.assertGreater(count(empty, BELOW_LIST_TITLE, reddish), 100,
                               "no red 'No projects found! Create one!'")

            # Create mode; digits and blanks vanish from the name as they are typed.
            s.click(*CHECKBOX)
            s.click(*NAME_INPUT)
            s.type_text("my scene 42")
            self.settle(s)
            s.click(*CREATE_BUTTON)
            s.wait_for_line("creating project!", exact=True)
            self.settle(s)

            project = s.path("Projects", "myscene.xml")
            self.assertTrue(os.path.isfile(project), os.listdir(s.path("Projects")))
            self.assertTrue(filecmp.cmp(project, s.path("Settings", "projecttemplate.xml"),
                                        shallow=False))
            self.assertTrue(filecmp.cmp(s.path("Projects", "assets", "myscene.xml", "box.obj"),
                                        s.path("box.obj"), shallow=False))
            self.assertEqual(sorted(os.listdir(s.path("Projects"))), ["assets", "myscene.xml"])
            created = s.screenshot("created")
            self.assertGreater(count(created, CREATED_NOTE, greenish), 100,
                               "no green 'Project was successfully created!'")

            # Untick and tick again: the input is back with the same name.
            with open(project, "a") as f:
                f.write("<!-- the user's work -->\n")
            with open(project, "rb") as f:
                before = f.read()
            s.click(*CHECKBOX)
            self.settle(s)
            s.click(*CHECKBOX)
            self.settle(s)
            s.click(*CREATE_BUTTON)
            s.wait_for_line("FOUND SAME NAME!", exact=True)
            self.settle(s)
            clash = s.screenshot("same-name")
            self.assertGreater(count(clash, CLASH_NOTE, reddish), 200, "no same-name note")
            self.assertEqual(s.count_lines("creating project!"), 1)
            with open(project, "rb") as f:
                self.assertEqual(f.read(), before, "an existing project was overwritten")

            # Back to the list: the project is there and a click opens it.
            s.click(*CHECKBOX)
            self.settle(s)
            listed = s.screenshot("listed")
            self.assertEqual(count(listed, BELOW_LIST_TITLE, reddish), 0,
                             "the list still says there are no projects")
            s.click(*FIRST_PROJECT)
            s.wait_for_line("found a readable .kvproj (or .xml) file!", exact=True)
            self.settle(s)
            self.assertTrue(s.running())
            s.screenshot("opened")

    def test_file_system_failure_is_shown_and_the_program_goes_on(self):
        with korva.Session(self) as s:
            os.remove(s.path("Settings", "projecttemplate.xml"))
            self.start(s)
            s.click(*CHECKBOX)
            s.click(*NAME_INPUT)
            s.type_text("garden")
            self.settle(s)
            s.click(*CREATE_BUTTON)
            s.wait_for_line("creating project!", exact=True)
            self.settle(s)
            shot = s.screenshot("template-missing")
            self.assertGreater(count(shot, ERROR_AREA, reddish), 100, "no error text shown")
            self.assertFalse(os.path.exists(s.path("Projects", "garden.xml")))

            # Frames keep coming and the launcher still works.
            s.wait_for_frames()
            s.click(*CHECKBOX)
            self.settle(s)
            self.assertGreater(count(s.screenshot("list-after-error"), BELOW_LIST_TITLE, reddish),
                               100)
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

    def test_closing_from_the_launcher_ends_with_code_zero(self):
        with korva.Session(self) as s:
            self.start(s)
            # Left Ctrl+S is handled with no project open too: held for many
            # frames it acts once, and it writes no file; right Ctrl+S does nothing.
            before = sorted(os.listdir(s.path("Projects")))
            s.focus()
            hold_keys(s, ["Control_L", "s"], 1.0)
            s.wait_for_line("saving project files!", exact=True)
            hold_keys(s, ["Control_R", "s"], 0.5)
            s.wait_for_frames()
            self.assertEqual(s.count_lines("saving project files!"), 1)
            self.assertEqual(sorted(os.listdir(s.path("Projects"))), before)
            self.assertEqual(s.title(), "Scene Editor")
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.count_lines("finished engine uninit!"), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
