"""A new user's first open of a project, in a run folder as it ships: the
window layout that comes beside the program keeps the toolbar, the object
list and the output log apart at 1280x720 and at 1920x1080, and the dialogs
that open later show their labels and messages whole.
"""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
from korva import count, reddish  # noqa: E402

FIRST_PROJECT = (208, 161)
BODY = ('<kvproj><node name="crate" file="box.obj" posX="0" posY="0" posZ="0" rotX="0" rotY="0" '
        'rotZ="0" mass="1" collideX="1" collideY="1" collideZ="1" scaleX="1" scaleY="1" scaleZ="1" />'
        '</kvproj><settings><GRAVITY GRAVITY="-9.8" /><DEBUG_CAM DEBUG_CAM="0" /></settings>'
        '<Scripting /><camera />')

TOOLBAR = (0, 0, 560, 30)
SCENE = (0, 40, 200, 640)
OUTPUT = (680, 500, 1280, 700)
BETWEEN = (210, 520, 670, 700)   # between the object list and the output log
CLEAR = (128, 128, 128)          # the scene's clear colour as the screen shows it


def window_pixels(p):
    return abs(p[0] - CLEAR[0]) > 8 or abs(p[1] - CLEAR[1]) > 8 or abs(p[2] - CLEAR[2]) > 8


def open_first_project(s):
    """A project of one box in the session's fresh run folder, opened from the launcher."""
    with open(s.path("Projects", "first.xml"), "w") as f:
        f.write(BODY)
    os.makedirs(s.path("Projects", "assets", "first.xml"))
    shutil.copy(s.path("box.obj"), s.path("Projects", "assets", "first.xml", "box.obj"))
    s.start()
    s.wait_for_line("finish engine init", exact=True)
    s.wait_for_frames()
    s.click(*FIRST_PROJECT)
    s.wait_for_line("found 1 objects", exact=True)
    s.wait_for_frames()


def bright(p):
    """Text of the dark theme."""
    return min(p) > 180


class FirstLayoutTest(unittest.TestCase):

    def test_first_open_keeps_the_windows_apart(self):
        for width, height in ((1280, 720), (1920, 1080)):
            with self.subTest(screen="%dx%d" % (width, height)), \
                    korva.Session(self, name="first-open-%dx%d" % (width, height),
                                  screen=(width, height)) as s:
                self.assertTrue(os.path.isfile(s.path("imgui.ini")), "no layout ships beside the program")
                open_first_project(s)
                shot = s.screenshot("first-open")

                def share(box):
                    area = (box[2] - box[0]) * (box[3] - box[1])
                    return count(shot, box, window_pixels) / float(area)

                self.assertGreater(count(shot, TOOLBAR, window_pixels), 2000, "no toolbar")
                self.assertGreater(share(SCENE), 0.95, "the object list is not where it should be")
                self.assertGreater(share(OUTPUT), 0.95, "the output log is not where it should be")
                self.assertLess(share(BETWEEN), 0.01, "a window lies between the object list and the log")
                # The toolbar's row stays clear of the windows below it.
                self.assertLess(share((0, 32, 1280, 38)), 0.01)
                s.close_window()
                self.assertEqual(s.wait_exit(), 0)

    def test_dialogs_show_their_labels_and_messages_whole(self):
        with korva.Session(self) as s:
            open_first_project(s)
            s.hold_key("ctrl+n", 0.3)
            s.wait_for_frames()
            dialog = s.screenshot("create-dialog")
            # Both field labels are drawn right of their fields, inside the
            # dialog (210..860), and nothing of them past its edge.
            self.assertGreater(count(dialog, (640, 70, 856, 118), bright), 300, "the labels are missing")
            self.assertEqual(count(dialog, (861, 70, 900, 118), bright), 0, "a label runs past the dialog")

            # A model that does not load: the error window's lines wrap inside it.
            s.click(490, 81)
            s.key("ctrl+a")
            s.type_text("missing.obj")
            s.click(237, 133)
            s.wait_for_line("Failed to load model! (", exact=False)
            s.wait_for_frames()
            error = s.screenshot("load-error")
            self.assertGreater(count(error, (218, 210, 860, 245), reddish), 400, "no red first line")
            self.assertEqual(count(error, (872, 180, 1280, 430), reddish), 0,
                             "the error window's text runs past its right edge")
            s.kill()


if __name__ == "__main__":
    unittest.main()
