"""Editing a scene in the real program: creating, selecting, moving and
deleting objects, saving, the close guard, the project camera and settings.

Every test builds a project in its run-folder copy, opens it through the
launcher with a click and drives the editor with real keys and clicks.
The windows' places come from an imgui.ini written beside the program (the
layout a user would have left), so the widgets sit at known points:

  toolbar             buttons at y 18, x from their labels (toolbar_button)
  scene  (0, 40)      "Camera" (37, 80); objects from y 126 in steps of 26
                      (in delete mode from y 80)
  create (210, 40)    mesh file (490, 81), name (490, 107), "create" (237, 133)
  property editor (880, 40)  "transform" (950, 123), Position X (1040, 147)
  DELETE OBJECT (210, 40)    selection row y 100, "DELETE ALL SELECTED" (302, 147)
  Camera Properties (210, 470)  Field of View (350, 531), Position Y (350, 663)
  output (680, 500)   first log line y 530..546
  Unsaved changes     "Save and exit" (67, 39), "Cancel" (164, 39),
                      "Quit Without Saving" (286, 39)

The scene is seen from (0, 0, 30): a unit box at position (0, 0, 0) is drawn
at (614..640, 399..425), darker than the grey clear colour, and one world
unit along x is about 25.6 pixels.
"""
import os
import re
import shutil
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
from korva import count, reddish  # noqa: E402

LAYOUT = """[Window][scene]
Pos=0,40
Size=200,600
Collapsed=0

[Window][property editor]
Pos=880,40
Size=400,450
Collapsed=0

[Window][output]
Pos=680,500
Size=600,200
Collapsed=0

[Window][Create a new KorvaObject node]
Pos=210,40
Size=560,130
Collapsed=0

[Window][Error loading model!]
Pos=210,180
Size=620,180
Collapsed=0

[Window][Camera Properties]
Pos=210,470
Size=420,240
Collapsed=0

[Window][Project Settings]
Pos=210,180
Size=420,130
Collapsed=0

[Window][DELETE OBJECT]
Pos=210,40
Size=660,130
Collapsed=0
"""

TOOLBAR_LABELS = ["KorvaObject", "Prefs", "Build", "Project Settings", "Physics Test", "Assets Folder"]


def toolbar_button(label, labels=TOOLBAR_LABELS):
    """Centre of a toolbar button: each is its label (8.5 pixels a character)
    and 8 of padding wide, 8 pixels apart, from x 8 on."""
    x = 8
    for text in labels:
        width = round(len(text) * 8.5) + 8
        if text == label:
            return (x + width // 2, 18)
        x += width + 8
    raise ValueError(label)


FIRST_PROJECT = (208, 161)
PROJECT_SETTINGS_BUTTON = toolbar_button("Project Settings")
ASSETS_FOLDER_BUTTON = toolbar_button("Assets Folder")
CAMERA_BUTTON = (37, 80)
MESH_INPUT = (490, 81)
NAME_INPUT = (490, 107)
CREATE_BUTTON = (237, 133)
TRANSFORM_NODE = (950, 123)
POSITION_X = (1040, 147)
DELETE_ALL = (302, 147)
FOV_INPUT = (350, 531)
CAMERA_Y_INPUT = (350, 663)
SAVE_AND_EXIT = (67, 39)
CANCEL = (164, 39)
QUIT_WITHOUT_SAVING = (286, 39)
EMPTY_SPOT = (640, 250)  # background, no window: clicking it ends any text input


def scene_button(index):
    return (16, 126 + 26 * index)


def delete_mode_button(index):
    return (16, 80 + 26 * index)


CENTRE_BOX = (600, 390, 660, 440)          # a box at position (0, 0, 0)
VIEWPORT = (210, 180, 870, 465)            # 3-D area that no window covers
CREATE_NOTE_ROW = (218, 125, 760, 141)     # where "create" or the name note is
ERROR_TITLE_TEXT = (218, 210, 820, 226)    # the error window's red first line
LOG_LINE_1 = (688, 530, 1270, 546)
LOG_BELOW_LINE_1 = (688, 547, 1270, 600)
SELECTION_ROW = (218, 90, 400, 112)
TOOLBAR = (0, 0, 700, 32)

TEMPLATE_SETTINGS = ('<settings><GRAVITY GRAVITY="-9.800000" /><DEBUG_CAM DEBUG_CAM="0" />'
                     '<DEBUG_CAM_SPEED DEBUG_CAM_SPEED="2.500000" /></settings>')
CAMERA = '<camera><FOV FOV="45.000000" /><POSITION X="0.000000" Y="0.000000" Z="0.000000" /></camera>'
NODE = ('<node name="%s" file="box.obj" posX="%s" posY="0" posZ="0" rotX="0" rotY="0" rotZ="0" '
        'mass="1" collideX="1" collideY="1" collideZ="1" scaleX="1" scaleY="1" scaleZ="1" />')
ATTRIBUTES = ["name", "file", "posX", "posY", "posZ", "rotX", "rotY", "rotZ", "mass",
              "collideX", "collideY", "collideZ", "scaleX", "scaleY", "scaleZ"]


def dark(p):
    # The box's faces against the grey (128) clear colour.
    return max(p) < 115


def top_level(text):
    """The project file's top-level elements (it has no common root)."""
    body = re.sub(r"^<\?xml[^>]*\?>", "", text)
    return list(ET.fromstring("<root>" + body + "</root>"))


def objects_of(path):
    with open(path) as f:
        elements = top_level(f.read())
    return list(elements[0])


class SceneSteps:
    """Steps shared by the tests that edit a scene (mixed into a TestCase)."""

    def make_project(self, s, body, name="demo"):
        with open(s.path("Projects", name + ".xml"), "w") as f:
            f.write(body)
        assets = s.path("Projects", "assets", name + ".xml")
        os.makedirs(assets)
        shutil.copy(s.path("box.obj"), os.path.join(assets, "box.obj"))
        with open(s.path("imgui.ini"), "w") as f:
            f.write(LAYOUT)
        return s.path("Projects", name + ".xml")

    def open_project(self, s, objects):
        s.start()
        s.wait_for_line("finish engine init", exact=True)
        s.wait_for_frames()
        s.click(*FIRST_PROJECT)
        s.wait_for_line("found %d objects" % objects, exact=True)
        s.wait_for_frames()

    def settle(self, s):
        s.wait_for_frames()

    def open_create_dialog(self, s, hold=0.3):
        s.hold_key("ctrl+n", hold)
        self.settle(s)

    def create_box(self, s, hold=0.3):
        """A box named "KorvaObject" at the origin, through the create dialog."""
        self.open_create_dialog(s, hold)
        s.click(*CREATE_BUTTON)
        self.settle(s)

    def type_into(self, s, point, text):
        s.click(*point)
        s.key("ctrl+a")
        s.type_text(text)
        s.click(*EMPTY_SPOT)
        self.settle(s)

    def save(self, s):
        before = s.count_lines("saving project files!")
        s.hold_key("Control_L+s", 0.5)
        s.wait_for_line("saving project files!", after=len(s.lines()) - 1)
        self.settle(s)
        self.assertEqual(s.count_lines("saving project files!"), before + 1)


class EditSceneTest(SceneSteps, unittest.TestCase):

    def test_create_save_and_failed_creations(self):
        with korva.Session(self) as s:
            project = self.make_project(s, "<kvproj />" + TEMPLATE_SETTINGS + "<Scripting />" + CAMERA)
            self.open_project(s, 0)
            self.assertEqual(s.title(), "Scene Editor")
            empty = s.screenshot("empty")
            self.assertEqual(count(empty, CENTRE_BOX, dark), 0)

            # Ctrl+N held for many frames opens the dialog once; "create" with box.obj.
            self.create_box(s, hold=0.4)
            created = s.screenshot("created")
            self.assertGreater(count(created, CENTRE_BOX, dark), 400, "the new box is not drawn")
            self.assertEqual(s.title(), "Scene Editor - Unsaved changes are present")

            # Right Ctrl+S saves nothing; left Ctrl+S held saves once.
            with open(project, "rb") as f:
                untouched = f.read()
            # xdotool presses Control_L along with the Control_R keysym, so the
            # right key goes by its keycode (105 in the server's evdev keymap).
            s.key_down("105")
            try:
                s.hold_key("s", 0.5)
            finally:
                s.key_up("105")
            self.settle(s)
            self.assertEqual(s.count_lines("saving project files!"), 0)
            with open(project, "rb") as f:
                self.assertEqual(f.read(), untouched)
            self.save(s)
            self.assertEqual(s.title(), "Scene Editor")
            nodes = objects_of(project)
            self.assertEqual(len(nodes), 1)
            self.assertEqual(nodes[0].tag, "node")
            self.assertEqual(list(nodes[0].attrib), ATTRIBUTES)
            self.assertEqual(list(nodes[0].attrib.values()),
                             ["KorvaObject", "box.obj"] + ["0"] * 6 + ["1"] * 7)
            with open(project) as f:
                text = f.read()
            self.assertTrue(text.startswith('<?xml version="1.0"?>\n<kvproj>\n\t<node '), text)
            self.assertEqual([e.tag for e in top_level(text)], ["kvproj", "settings", "Scripting", "camera"])

            # A model file that does not exist.
            self.open_create_dialog(s)
            self.type_into(s, MESH_INPUT, "missing.obj")
            self.type_into(s, NAME_INPUT, "ghost")
            s.click(*CREATE_BUTTON)
            s.wait_for_line("Failed to load model! (")
            self.settle(s)
            failed = s.screenshot("load-error")
            self.assertGreater(count(failed, ERROR_TITLE_TEXT, reddish), 200,
                               "no 'Error loading model!' window")
            self.assertGreater(count(failed, LOG_LINE_1, reddish), 200, "no red log line")
            self.assertEqual(count(failed, LOG_BELOW_LINE_1, reddish), 0, "more than one log line")
            self.assertEqual(s.title(), "Scene Editor - Unsaved changes are present")
            self.save(s)
            self.assertEqual([n.get("name") for n in objects_of(project)], ["KorvaObject"])

            # A name a live object bears: a red note and no "create".
            self.open_create_dialog(s)
            self.type_into(s, NAME_INPUT, "KorvaObject")
            taken = s.screenshot("name-taken")
            self.assertGreater(count(taken, CREATE_NOTE_ROW, reddish), 200, "no same-name note")
            failures = s.count_lines("Failed to load model! (", exact=False)
            s.click(*CREATE_BUTTON)
            self.settle(s)
            self.save(s)
            self.assertEqual(s.count_lines("Failed to load model! (", exact=False), failures)
            self.assertEqual(len(objects_of(project)), 1)

            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

    def test_hostile_model_files_are_refused_and_the_work_stays(self):
        with korva.Session(self) as s:
            project = self.make_project(s, "<kvproj />" + TEMPLATE_SETTINGS + "<Scripting />" + CAMERA)
            assets = s.path("Projects", "assets", "demo.xml")
            # A header that declares 3.5e12 vertices in 309 bytes, and a FIFO
            # that no one ever writes to.
            huge = "OFF\n3535353235358 1 0\n"
            while len(huge) < 309:
                huge += "0 1 2\n"
            with open(os.path.join(assets, "huge.off"), "w") as f:
                f.write(huge[:309])
            os.mkfifo(os.path.join(assets, "pipe.obj"))
            self.open_project(s, 0)
            self.create_box(s)  # the unsaved work at stake

            for model, name in (("huge.off", "huge"), ("pipe.obj", "pipe")):
                self.open_create_dialog(s)
                self.type_into(s, MESH_INPUT, model)
                self.type_into(s, NAME_INPUT, name)
                s.click(*CREATE_BUTTON)
                at = s.wait_for_line("Failed to load model! (Projects/assets/demo.xml/%s)" % model, exact=True)
                s.wait_for_frames()
                reason = s.lines()[at + 1]
                self.assertTrue(reason.strip(), "no reason after the refusal")
                if model == "pipe.obj":
                    self.assertEqual(reason, "not a regular file")
                shot = s.screenshot("refused-" + name)
                self.assertGreater(count(shot, CENTRE_BOX, dark), 400, "the unsaved box is gone")
                self.assertGreater(count(shot, ERROR_TITLE_TEXT, reddish), 200, "no 'Error loading model!' window")
            self.assertTrue(s.running())
            self.assertEqual(s.title(), "Scene Editor - Unsaved changes are present")
            self.save(s)
            self.assertEqual([n.get("name") for n in objects_of(project)], ["KorvaObject"])
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

    def test_select_move_delete_and_reopen(self):
        body = ("<kvproj>" + NODE % ("a", "-6") + NODE % ("b", "0") + NODE % ("c", "6") + "</kvproj>"
                + TEMPLATE_SETTINGS + "<Scripting />" + CAMERA)
        with korva.Session(self, name="EditSceneTest.select_move_delete-run1") as s:
            project = self.make_project(s, body)
            self.open_project(s, 3)
            before = s.screenshot("three")
            self.assertGreater(count(before, CENTRE_BOX, dark), 400)

            s.click(*scene_button(1))
            s.wait_for_line("clicked on model with name: b", exact=True)
            self.assertIn("clicked on model with ID: 1", s.lines())
            self.settle(s)
            s.click(*TRANSFORM_NODE)
            self.settle(s)
            self.type_into(s, POSITION_X, "3")
            moved = s.screenshot("moved")
            self.assertEqual(count(moved, CENTRE_BOX, dark), 0, "b still drawn at x 0")
            self.assertGreater(count(moved, (680, 390, 735, 440), dark), 400, "b not drawn at x 3")
            self.save(s)
            self.assertEqual(objects_of(project)[1].get("posX"), "3.000000")
            self.assertEqual(objects_of(project)[0].get("posX"), "-6")

            # Delete mode: pick a and c, leave with F4, come back: both still picked.
            s.hold_key("ctrl+Delete", 0.3)
            self.settle(s)
            s.click(*delete_mode_button(0))
            s.click(*delete_mode_button(2))
            self.settle(s)
            picked = s.screenshot("picked")
            s.hold_key("F4", 0.3)
            self.settle(s)
            left = s.screenshot("left-delete-mode")
            self.assertGreater(left.differs_from(picked, TOOLBAR), 500, "the toolbar is not back")
            self.assertEqual(len(objects_of(project)), 3)
            s.hold_key("ctrl+Delete", 0.3)
            self.settle(s)
            again = s.screenshot("delete-mode-again")
            self.assertEqual(again.differs_from(picked, SELECTION_ROW), 0, "the selection was not kept")

            s.click(*DELETE_ALL)
            s.wait_for_line("deleting objects...", exact=True)
            self.settle(s)
            nodes = objects_of(project)
            self.assertEqual([n.get("name") for n in nodes], ["b"])
            self.assertEqual(nodes[0].get("posX"), "3.000000")
            after = s.screenshot("deleted")
            self.assertEqual(count(after, (440, 390, 500, 440), dark), 0, "a still drawn")
            self.assertEqual(count(after, (750, 390, 810, 440), dark), 0, "c still drawn")
            self.assertEqual(s.title(), "Scene Editor")
            with open(project, "rb") as f:
                saved = f.read()
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

        # A new run opens the saved project: the same object at the same place.
        with korva.Session(self, name="EditSceneTest.select_move_delete-run2") as s:
            project = self.make_project(s, saved.decode())
            self.open_project(s, 1)
            reopened = s.screenshot("reopened")
            self.assertEqual(reopened.differs_from(after, VIEWPORT), 0)
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

    def close_with_unsaved_changes(self, s):
        s.close_window()
        self.settle(s)
        shot = s.screenshot("unsaved-changes")
        # The full-screen window hides the scene: neither the box's grey nor
        # the clear colour shows.
        hidden = shot.histogram(CENTRE_BOX)
        self.assertEqual(len(hidden), 1, hidden)
        self.assertNotIn(list(hidden)[0], [(98, 98, 98), (128, 128, 128)])
        self.assertTrue(s.running())

    def test_close_guard(self):
        body = "<kvproj />" + TEMPLATE_SETTINGS + "<Scripting />" + CAMERA
        with korva.Session(self, name="EditSceneTest.close_guard-quit") as s:
            project = self.make_project(s, body)
            with open(project, "rb") as f:
                original = f.read()
            self.open_project(s, 0)
            self.create_box(s)

            self.close_with_unsaved_changes(s)
            s.click(*CANCEL)
            self.settle(s)
            self.assertTrue(s.running())
            back = s.screenshot("cancelled")
            self.assertGreater(count(back, CENTRE_BOX, dark), 400)

            self.close_with_unsaved_changes(s)
            s.click(*QUIT_WITHOUT_SAVING)
            self.assertEqual(s.wait_exit(), 0)
            with open(project, "rb") as f:
                self.assertEqual(f.read(), original)

        with korva.Session(self, name="EditSceneTest.close_guard-save") as s:
            project = self.make_project(s, body)
            self.open_project(s, 0)
            self.create_box(s)
            self.close_with_unsaved_changes(s)
            s.click(*SAVE_AND_EXIT)
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual([n.get("name") for n in objects_of(project)], ["KorvaObject"])

    def test_unreadable_project_says_why_in_the_log_and_the_close_guard(self):
        with korva.Session(self) as s:
            broken = "<kvproj><node name=\"a\"" + TEMPLATE_SETTINGS
            project = self.make_project(s, broken)
            self.open_project(s, 0)
            opened = s.screenshot("opened")
            self.assertGreater(count(opened, LOG_LINE_1, reddish), 200, "no red line in the output log")

            self.create_box(s)
            s.close_window()
            self.settle(s)
            guard = s.screenshot("close-guard")
            # Below the question, before the buttons: why a save is refused.
            self.assertGreater(count(guard, (0, 26, 1280, 70), reddish), 200, "the close guard does not say why")
            self.assertTrue(s.running())
            s.kill()
            with open(project) as f:
                self.assertEqual(f.read(), broken)

    def test_project_camera_preview_and_settings(self):
        # No DEBUG_CAM_SPEED: "Project Settings" adds it.
        body = ("<kvproj>" + NODE % ("b", "0") + "</kvproj>"
                '<settings><GRAVITY GRAVITY="-9.800000" /><DEBUG_CAM DEBUG_CAM="0" /></settings>'
                "<Scripting />" + CAMERA)
        with korva.Session(self) as s:
            project = self.make_project(s, body)
            self.open_project(s, 1)

            s.click(*CAMERA_BUTTON)
            self.settle(s)
            self.type_into(s, FOV_INPUT, "60")
            # The project camera level with the box, so the preview sees it head on.
            self.type_into(s, CAMERA_Y_INPUT, "-2")
            self.assertEqual(s.title(), "Scene Editor - Unsaved changes are present")
            s.click(*PROJECT_SETTINGS_BUTTON)
            self.settle(s)
            self.save(s)
            with open(project) as f:
                elements = top_level(f.read())
            settings, camera = elements[1], elements[3]
            self.assertEqual(camera.find("FOV").get("FOV"), "60.000000")
            self.assertEqual(camera.find("POSITION").get("Y"), "-2.000000")
            self.assertEqual(settings.find("DEBUG_CAM_SPEED").get("DEBUG_CAM_SPEED"), "2.500000")
            self.assertEqual(settings.find("DEBUG_CAM").get("DEBUG_CAM"), "0")

            editor_view = s.screenshot("editor-camera")
            preview_box = (480, 320, 650, 460)
            self.assertLess(count(editor_view, preview_box, dark), 1500)
            s.key_down("p")
            try:
                self.settle(s)
                preview = s.screenshot("preview")
            finally:
                s.key_up("p")
            self.assertGreater(count(preview, preview_box, dark), 10000,
                               "the project camera's close view of the box is not shown")
            self.settle(s)
            restored = s.screenshot("restored")
            self.assertEqual(restored.differs_from(editor_view, VIEWPORT), 0)

            # "Assets Folder": the file explorer on the project's asset folder,
            # the folder handed over as one argument.
            s.click(*ASSETS_FOLDER_BUTTON)
            s.wait_for_line("executing command: 'xdg-open' '%s/Projects/assets/demo.xml/'"
                            % s.path(), exact=True)

            s.kill()


if __name__ == "__main__":
    unittest.main()
