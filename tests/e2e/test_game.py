"""The game runtime `Game` started in a game folder laid out as an export
makes it: the files of EngineBinaries, the project file, Game.txt and the
project's assets.

The scene holds a static orange quad and a blue quad with mass; the project
camera is not the editor's (position and field of view differ), and the
project's gravity pulls towards -Y, so the blue quad sinks on the screen.
"""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
from quad_scene import (node, painted_pixels, project_xml, quad_misses,  # noqa: E402
                        screen_color, write_quad)

GAME = "garden"
FOLDER = os.path.join("Projects", GAME)
CAMERA = (2.0, 1.0, 40.0)
FOV = 60.0
GROUND = (0.0, 0.0, 0.0)
ORANGE = (230, 120, 20)
BLUE = (20, 60, 230)


# In place of Game.txt's text or of the project: a FIFO stands at the file's path.
FIFO = object()


def make_game_folder(s, game_txt=GAME, project=True):
    folder = s.path(FOLDER)
    shutil.copytree(s.path("EngineBinaries"), folder)
    if game_txt is FIFO:
        os.mkfifo(os.path.join(folder, "Game.txt"))
    elif game_txt is not None:
        with open(os.path.join(folder, "Game.txt"), "w") as f:
            f.write(game_txt)
    if project is FIFO:
        os.mkfifo(os.path.join(folder, GAME + ".xml"))
    elif project:
        with open(os.path.join(folder, GAME + ".xml"), "w") as f:
            f.write(project_xml([node("Ground", "ground.obj", GROUND),
                                 node("Falling", "falling.obj", (8.0, 12.0, 0.0), mass=1.0)],
                                gravity=-2.0, camera=CAMERA, fov=FOV))
        write_quad(os.path.join(folder, "assets"), "ground", ORANGE)
        write_quad(os.path.join(folder, "assets"), "falling", BLUE)
    return folder


class Game(unittest.TestCase):
    def test_draws_the_scene_from_the_project_camera_steps_physics_and_ends_with_0(self):
        with korva.Session(self) as s:
            make_game_folder(s)
            s.start(folder=FOLDER)
            s.wait_for_line("found 2 objects")
            s.wait_for_frames()
            self.assertEqual(s.title(), GAME)

            first = s.screenshot("game")
            orange = screen_color(ORANGE)
            self.assertEqual(quad_misses(first, GROUND, orange, CAMERA, FOV), [])

            blue = screen_color(BLUE)
            before = painted_pixels(first, blue)
            s.wait_for_frames(30)
            after = painted_pixels(s.screenshot("later"), blue)
            self.assertGreater(before[0], 0, "the quad with mass is not in view")
            self.assertGreater(after[0], 0, "the quad with mass left the view")
            self.assertGreater(after[2], before[2] + 2, "the quad with mass did not sink: %r -> %r"
                               % (before, after))
            self.assertEqual(painted_pixels(s.screenshot(), orange)[0], painted_pixels(first, orange)[0],
                             "the static quad moved")

            s.close_window()
            self.assertEqual(s.wait_exit(), 0)

    def test_a_missing_game_txt_or_project_file_ends_with_1_and_says_why(self):
        # A FIFO is refused, never waited on until something writes into it.
        cases = [
            ("no Game.txt", dict(game_txt=None), "cannot read Game.txt"),
            ("no project file", dict(project=False), "cannot read the project file garden.xml"),
            ("empty Game.txt", dict(game_txt=""), "Game.txt names no project"),
            ("Game.txt a FIFO", dict(game_txt=FIFO), "cannot read Game.txt: not a regular file"),
            ("project file a FIFO", dict(project=FIFO),
             "cannot read the project file garden.xml: not a regular file"),
        ]
        for label, layout, message in cases:
            with self.subTest(label), korva.Session(self, name="game-" + label.replace(" ", "-"),
                                                    display=False) as s:
                make_game_folder(s, **layout)
                s.start(folder=FOLDER)
                self.assertEqual(s.wait_exit(), 1)
                self.assertTrue(any(message in line for line in s.lines()), s.lines())


if __name__ == "__main__":
    unittest.main(verbosity=2)
