"""Script files in the real program: "Manage Scripts" -> "Create NEW script
file" -> a name makes the file from the template and its `script` child;
the list shows a script only while its object is selected; "Edit" without a
code editor falls back to xdg-open and shows the two red notes; "Delete" ->
"Continue..." removes file, entry and child; a reopened project lists the
scripts again.

The program runs with a PATH of one folder that holds only a stand-in
xdg-open, which writes down its arguments: `code` is not found, and nothing
outside the test is opened. The layout adds to test_edit_scene's:

  Script Manager (210, 40), always 600 x 600: "Create NEW script file"
      (315, 101); the first script row at y 136..158, "Edit" and "Delete"
      after the name (x from the name's length)
  Create New Script (820, 500): name field (950, 541), "Create" (857, 567)
  Delete Script: moverx (820, 500): "Continue..." (878, 561)
"""
import os
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
import test_edit_scene as scene  # noqa: E402
from korva import count, reddish  # noqa: E402

LAYOUT = scene.LAYOUT + """
[Window][Script Manager]
Pos=210,40
Size=600,600
Collapsed=0

[Window][Create New Script]
Pos=820,500
Size=440,120
Collapsed=0

[Window][Delete Script: moverx]
Pos=820,500
Size=440,120
Collapsed=0
"""

MANAGE_SCRIPTS = (950, 187)
CREATE_NEW = (315, 101)
NAME_INPUT = (950, 541)
CREATE = (857, 567)
CONTINUE = (878, 561)
FIRST_ROW_Y = 147
FIRST_ROW = (242, 136, 800, 158)
RED_NOTES = (218, 160, 800, 200)   # the two notes under the first row

TEMPLATE = ("-- >>> KorvaEngine Lua Script File <<< \n"
            "\n"
            "--Enter code here that will run on application startup\n"
            "\n"
            "function frame()\n"
            "--Enter code here that will run every frame.\n"
            "--IMPORTANT: This code might not be called at the same frequency in all machines and "
            "depends on the speed of the machine itself.\n"
            "end")


def row_buttons(name):
    """"Edit" and "Delete" of the first script row: after the bullet, the
    name and "  -- Lua Script File", 8.5 pixels a character."""
    edit_x = 242 + round(len(name) * 8.5) + 8 + 170 + 8 + 21
    return (edit_x, FIRST_ROW_Y), (edit_x + 58, FIRST_ROW_Y)


def scripts_of(path):
    with open(path) as f:
        return [(e.get("file"), e.get("object")) for e in scene.top_level(f.read())[2]]


def bright(p):
    return min(p) > 200


class ScriptsTest(scene.SceneSteps, unittest.TestCase):

    def stub_path(self, s):
        """A folder with a stand-in xdg-open only; it writes its arguments
        into xdg-open.args beside itself."""
        folder = os.path.join(s.tmp, "bin")
        os.makedirs(folder)
        stub = os.path.join(folder, "xdg-open")
        with open(stub, "w") as f:
            f.write('#!/bin/sh\nprintf \'%s\\n\' "$@" > "$0.args"\n')
        os.chmod(stub, stat.S_IRWXU)
        return folder

    def stub_arguments(self, folder, timeout=30.0):
        """What the stand-in xdg-open was given (it runs on its own thread)."""
        path = os.path.join(folder, "xdg-open.args")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return text
            time.sleep(0.1)
        self.fail("xdg-open was not started")

    def open_with_layout(self, s, body, objects):
        project = self.make_project(s, body)
        with open(s.path("imgui.ini"), "w") as f:
            f.write(LAYOUT)
        bin_folder = self.stub_path(s)
        s.start(env={"PATH": bin_folder})
        s.wait_for_line("finish engine init", exact=True)
        s.wait_for_frames()
        s.click(*scene.FIRST_PROJECT)
        s.wait_for_line("found %d objects" % objects, exact=True)
        s.wait_for_frames()
        return project, bin_folder

    def select(self, s, index):
        s.click(*scene.scene_button(index))
        self.settle(s)

    def create_script(self, s, typed, name):
        s.click(*CREATE_NEW)
        self.settle(s)
        self.type_into(s, NAME_INPUT, typed)
        s.click(*CREATE)
        s.wait_for_line("creating new script: " + name, exact=True)
        self.settle(s)

    def row_shown(self, s, label):
        return count(s.screenshot(label), FIRST_ROW, bright) > 100

    def test_create_list_edit_delete_and_reopen(self):
        body = ("<kvproj>" + scene.NODE % ("a", "-6") + scene.NODE % ("b", "6") + "</kvproj>"
                + scene.TEMPLATE_SETTINGS + "<Scripting />" + scene.CAMERA)
        with korva.Session(self, name="ScriptsTest.run1") as s:
            project, bin_folder = self.open_with_layout(s, body, 2)
            assets = s.path("Projects", "assets", "demo.xml")
            self.select(s, 0)
            s.click(*MANAGE_SCRIPTS)
            self.settle(s)
            self.assertFalse(self.row_shown(s, "no-scripts"))

            # Digits and blanks vanish as they are typed.
            self.create_script(s, "mover1 x", "moverx")
            with open(os.path.join(assets, "moverx.lua"), "rb") as f:
                self.assertEqual(f.read(), TEMPLATE.encode())
            self.assertEqual(scripts_of(project), [("moverx", "0")])
            self.assertEqual(s.title(), "Scene Editor - Unsaved changes are present",
                             "the open property editor marks the project again")
            self.assertTrue(self.row_shown(s, "a-selected"))

            # b's own script; a's is not listed while b is selected.
            self.select(s, 1)
            self.assertFalse(self.row_shown(s, "b-selected"))
            self.create_script(s, "keep", "keep")
            self.assertEqual(scripts_of(project), [("moverx", "0"), ("keep", "1")])
            self.assertTrue(self.row_shown(s, "b-script"))
            self.select(s, 0)
            self.assertTrue(self.row_shown(s, "a-again"))

            # "Edit": no code on PATH, so xdg-open gets the same script, whole.
            # Neither command is printed.
            edit, delete = row_buttons("moverx")
            s.click(*edit)
            script = "Projects/assets/demo.xml/moverx.lua"
            self.assertEqual(self.stub_arguments(bin_folder), script + "\n")
            self.settle(s)
            self.assertEqual(s.count_lines("executing command:", exact=False), 0)
            notes = s.screenshot("notes")
            self.assertGreater(count(notes, RED_NOTES, reddish), 300, "no red notes")

            # "Delete" -> "Continue...": file, entry and child go; b's stay.
            s.click(*delete)
            self.settle(s)
            s.screenshot("confirm")
            s.click(*CONTINUE)
            self.settle(s)
            self.assertFalse(os.path.exists(os.path.join(assets, "moverx.lua")))
            self.assertTrue(os.path.exists(os.path.join(assets, "keep.lua")))
            self.assertEqual(scripts_of(project), [("keep", "1")])
            self.assertFalse(self.row_shown(s, "deleted"))
            with open(project, "rb") as f:
                saved = f.read()
            s.kill()

        with korva.Session(self, name="ScriptsTest.run2") as s:
            self.open_with_layout(s, saved.decode(), 2)
            self.select(s, 1)
            s.click(*MANAGE_SCRIPTS)
            self.settle(s)
            self.assertTrue(self.row_shown(s, "reopened-b"))
            self.select(s, 0)
            self.assertFalse(self.row_shown(s, "reopened-a"))
            s.kill()


if __name__ == "__main__":
    unittest.main()
