"""The physics test in the real program: objects fall under the project's
gravity, a new collision reaches the output log once, "End Physics Test"
puts everything back and clears the log, and a gravity changed between two
tests takes effect at the next start.

The project and the window layout come from test_edit_scene (its imgui.ini,
with "Project Settings" moved below the scene). Box "a" (mass 1) starts
three units above box "b" (mass 0) at the origin; the project's gravity is
-9.8, so "a" falls onto "b" and rests there.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
import test_edit_scene as scene  # noqa: E402

LAYOUT = scene.LAYOUT.replace("[Window][Project Settings]\nPos=210,180", "[Window][Project Settings]\nPos=210,500")

START_BUTTON = scene.toolbar_button("Physics Test")
END_BUTTON = scene.toolbar_button(
    "End Physics Test", ["End Physics Test" if t == "Physics Test" else t for t in scene.TOOLBAR_LABELS])
GRAVITY_INPUT = (330, 561)

COLUMN = (560, 200, 700, 470)     # the column in which both boxes move
A_START = (605, 318, 650, 342)    # "a" three units up
A_RESTING = (605, 352, 650, 370)  # "a" on top of "b"
A_RAISED = (605, 40, 650, 310)    # "a" risen under +9.8 (it leaves the view after a second)
# The output log's first two lines, right of the "Clear Output Log" button,
# which sits under the last line: only a log line's text reaches there.
LOG_LINE_1 = (850, 530, 1270, 546)
LOG_LINE_2 = (850, 554, 1270, 570)


def bright(p):
    return min(p) > 200


class PhysicsTestTest(scene.SceneSteps, unittest.TestCase):

    def log_lines(self, shot):
        return [korva.count(shot, LOG_LINE_1, bright) > 20, korva.count(shot, LOG_LINE_2, bright) > 20]

    def run_test(self, s, seconds):
        """Starts the test and lets at least `seconds` of simulated time pass:
        a frame advances the world by one step of 1/60 s at most, and by
        nothing until 1/60 s of real time has gathered."""
        s.click(*START_BUTTON)
        s.wait_for_line("finished prepare for gravity test... starting!", exact=True)
        started = time.monotonic()
        s.wait_for_frames(int(seconds * 60) + 5)
        time.sleep(max(0.0, seconds - (time.monotonic() - started)))

    def end_test(self, s):
        s.click(*END_BUTTON)
        s.wait_for_line("Resetting objects to original state!", exact=True)
        s.wait_for_frames()

    def test_fall_collide_restore_and_gravity(self):
        body = ("<kvproj>"
                + scene.NODE.replace('posY="0"', 'posY="3"') % ("a", "0")
                + scene.NODE.replace('mass="1"', 'mass="0"') % ("b", "0")
                + "</kvproj>" + scene.TEMPLATE_SETTINGS + "<Scripting />" + scene.CAMERA)
        with korva.Session(self) as s:
            project = self.make_project(s, body)
            with open(s.path("imgui.ini"), "w") as f:
                f.write(LAYOUT)
            with open(project, "rb") as f:
                original = f.read()
            self.open_project(s, 2)
            before = s.screenshot("before")
            self.assertGreater(korva.count(before, A_START, scene.dark), 400, "a is not drawn up high")
            self.assertEqual(self.log_lines(before), [False, False])

            self.run_test(s, 1.0)  # the fall takes about 0.45 s
            fallen = s.screenshot("fallen")
            self.assertGreater(fallen.differs_from(before, COLUMN), 400, "nothing moved")
            self.assertEqual(korva.count(fallen, A_START, scene.dark), 0, "a is still up")
            self.assertGreater(korva.count(fallen, A_RESTING, scene.dark), 300, "a is not on b")
            self.assertEqual(self.log_lines(fallen), [True, False], "not exactly one collision line")
            s.wait_for_frames(30)
            self.assertEqual(self.log_lines(s.screenshot("resting")), [True, False],
                             "the persisting pair was logged again")

            self.end_test(s)
            restored = s.screenshot("restored")
            self.assertEqual(restored.differs_from(before, scene.VIEWPORT), 0, "positions not restored")
            self.assertEqual(self.log_lines(restored), [False, False], "the log was not cleared")

            # Gravity +9.8 pulls towards +Y: "a" rises and meets nothing.
            s.click(*scene.PROJECT_SETTINGS_BUTTON)
            s.wait_for_frames()
            self.type_into(s, GRAVITY_INPUT, "9.8")
            self.run_test(s, 0.5)  # 1.2 units up at least, out of view after 1.6 s
            risen = s.screenshot("risen")
            self.assertEqual(korva.count(risen, A_START, scene.dark), 0, "a did not move")
            self.assertGreater(korva.count(risen, A_RAISED, scene.dark), 300, "a did not rise")
            self.assertEqual(self.log_lines(risen), [False, False])
            self.end_test(s)
            self.assertEqual(s.screenshot("restored-again").differs_from(before, scene.VIEWPORT), 0)

            # The test never writes the project file.
            with open(project, "rb") as f:
                self.assertEqual(f.read(), original)
            s.kill()


if __name__ == "__main__":
    unittest.main()
