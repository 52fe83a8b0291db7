"""The game export from the editor's "Build Menu": the export folder, the
exported game started from the editor, and the red notes of a failed export.

The project "garden" holds one orange quad; its project camera differs from
the editor's, so the game's window shows the quad where the project camera
puts it. The windows' places come from an imgui.ini beside the program:

  toolbar      "Build" (found from the labels, as the scene-editing test does)
  Build Menu (300, 100)  "Build for selected platform" (426, 161),
               "Build for selected platform and run" (460, 187),
               red notes below "building to folder:" in (300..850, 262..325),
               wrapped into three lines, the third from y 304
"""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
from korva import count, reddish  # noqa: E402
from quad_scene import node, project_xml, quad_misses, screen_color, write_quad  # noqa: E402
import test_edit_scene as scene  # noqa: E402

LAYOUT = """[Window][Build Menu]
Pos=300,100
Size=550,300
Collapsed=0

[Window][scene]
Pos=0,40
Size=200,600
Collapsed=0

[Window][output]
Pos=680,500
Size=600,200
Collapsed=0
"""

FIRST_PROJECT = (208, 161)
BUILD_BUTTON = scene.toolbar_button("Build")
BUILD = (426, 161)
BUILD_AND_RUN = (460, 187)
NOTES = (300, 262, 850, 325)
NOTES_THIRD_LINE = (300, 304, 850, 325)
# A note that reaches this strip is cut off by the window's right edge.
RIGHT_EDGE = (800, 262, 850, 325)

GAME = "garden"
CAMERA = (4.0, 0.0, 45.0)
FOV = 50.0
GROUND = (0.0, 0.0, 0.0)
ORANGE = (230, 120, 20)


class GameExport(unittest.TestCase):
    def open_project(self, s):
        with open(s.path("imgui.ini"), "w") as f:
            f.write(LAYOUT)
        with open(s.path("Projects", GAME + ".xml"), "w") as f:
            f.write(project_xml([node("Ground", "ground.obj", GROUND)], camera=CAMERA, fov=FOV))
        write_quad(s.path("Projects", "assets", GAME + ".xml"), "ground", ORANGE)
        s.start()
        s.wait_for_line("finish engine init")
        s.wait_for_frames()
        s.click(*FIRST_PROJECT)
        s.wait_for_line("found 1 objects")
        s.wait_for_frames()
        s.click(*BUILD_BUTTON)

    def test_build_makes_the_folder_and_build_and_run_starts_the_game(self):
        with korva.Session(self) as s:
            self.open_project(s)
            s.click(*BUILD)
            s.wait_for_line("building files to: Projects/" + GAME, exact=True)
            folder = s.path("Projects", GAME)
            for name in ("Game", "Shaders/vert.spv", "fonts/Cousine-Regular.ttf", "Textures/plain.jpg",
                         GAME + ".xml", "assets/ground.obj"):
                self.assertTrue(os.path.isfile(os.path.join(folder, name)), name)
            with open(os.path.join(folder, "Game.txt")) as f:
                self.assertEqual(f.read(), GAME)

            # The game's window covers the editor's.
            s.click(*BUILD_AND_RUN, settle=False)
            started = s.wait_for_line('cd "Projects/%s" && ./Game' % GAME, exact=True)
            # The game writes to the editor's standard output.
            s.wait_for_line("found 1 objects", after=started)
            game = s.find_window(GAME)
            s.wait_for_frames(window=game)
            shot = s.screenshot("game", window=game)
            self.assertEqual(quad_misses(shot, GROUND, screen_color(ORANGE), CAMERA, FOV), [])

            # Closing the game's window ends the game (its clean shutdown line)
            # and leaves the editor drawing.
            s.close_window(window=game)
            s.wait_for_line("finished engine uninit!", after=started)
            s.wait_window_gone(GAME)
            s.wait_for_frames()
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

    def test_a_failed_export_shows_the_two_notes_until_the_next_success(self):
        with korva.Session(self) as s:
            self.open_project(s)
            self.assertEqual(count(s.screenshot("menu"), NOTES, reddish), 0)

            shutil.move(s.path("EngineBinaries"), s.path("EngineBinaries.away"))
            s.click(*BUILD)
            s.wait_for_line("build failed:")
            failed = s.screenshot("failed")
            self.assertGreater(count(failed, NOTES, reddish), 200)
            # Both notes show whole inside the window's fixed width: the first
            # wraps onto a second line and pushes the other to a third.
            self.assertEqual(count(failed, RIGHT_EDGE, reddish), 0, "a note is cut at the window's edge")
            self.assertGreater(count(failed, NOTES_THIRD_LINE, reddish), 100, "the notes do not wrap")

            shutil.move(s.path("EngineBinaries.away"), s.path("EngineBinaries"))
            after = len(s.lines())
            s.click(*BUILD)
            s.wait_for_line("building files to:", after=after)
            s.wait_for_frames()
            self.assertEqual(count(s.screenshot("succeeded"), NOTES, reddish), 0)
            self.assertTrue(os.path.isfile(s.path("Projects", GAME, "Game.txt")))
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
