"""A project's textured model drawn by the real program, and the editor
camera driven with the right mouse button and W.

The test writes a project whose one object is a 6x6 quad with a single-colour
texture (named with a Windows path in its material), opens it from the
launcher and checks the screenshot against where the object's position puts
the quad through the editor camera at (0, 0, 30).
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
from quad_scene import node, painted_pixels, quad_misses, screen_color, write_quad  # noqa: E402

PROJECT = "scenetest"
FIRST_PROJECT = (208, 161)      # the first project button of the launcher
TEXTURE_COLOR = (230, 120, 20)
SCREEN_COLOR = screen_color(TEXTURE_COLOR)
OBJECT_POSITION = (8.0, 4.0, 0.0)


class SceneModels(unittest.TestCase):
    def prepare(self, s):
        with open(s.path("Settings", "projecttemplate.xml")) as f:
            template = f.read()
        project = re.sub(r"<kvproj\s*/>", "<kvproj>\n\t%s\n</kvproj>" % node("Quad", "quad.obj", OBJECT_POSITION),
                         template, count=1)
        self.assertIn("quad.obj", project, "the template has no empty kvproj element")
        with open(s.path("Projects", PROJECT + ".xml"), "w") as f:
            f.write(project)
        return write_quad(s.path("Projects", "assets", PROJECT + ".xml"), "quad", TEXTURE_COLOR)

    def test_textured_model_camera_and_no_validation_error(self):
        with korva.Session(self, validation=True) as s:
            texture = self.prepare(s)
            with open(texture, "rb") as f:
                self.assertEqual(f.read(4), b"\x89PNG")
            s.start()
            s.wait_for_line("finish engine init")
            s.wait_for_frames()
            s.click(*FIRST_PROJECT)
            s.wait_for_line("found 1 objects")
            # The models load in the main loop right after the project is
            # read; frames after that show them.
            s.wait_for_frames()

            # The first load replaced the image by a raw texture file in place.
            with open(texture, "rb") as f:
                self.assertEqual(f.read(4), b"TEXI")

            # The object's position with the main loop's offsets for scale 1.
            shot = s.screenshot("loaded")
            self.assertEqual(quad_misses(shot, OBJECT_POSITION, SCREEN_COLOR), [])
            before = painted_pixels(shot, SCREEN_COLOR)
            self.assertGreater(before[0], 0)

            # W alone moves nothing: the right button is up.
            s.hold_key("w", 1.0)
            self.assertEqual(painted_pixels(s.screenshot("w-without-button"), SCREEN_COLOR)[0], before[0])

            # Right button held with W: the camera flies towards the quad.
            s.move(640, 600)
            s.mouse_down(3)
            try:
                s.hold_key("w", 2.0)
            finally:
                s.mouse_up(3)
            closer = painted_pixels(s.screenshot("after-w"), SCREEN_COLOR)
            self.assertGreater(closer[0], before[0] * 1.15, "the quad did not grow: %r -> %r" % (before, closer))

            # A right-button drag to the right turns the camera right: the quad
            # moves left on the screen.
            s.drag(500, 600, 800, 600, button=3, steps=15)
            turned = painted_pixels(s.screenshot("after-drag"), SCREEN_COLOR)
            self.assertLess(turned[1], closer[1] - 100, "the view did not turn: %r -> %r" % (closer, turned))

            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
            log = s.validation_messages()
            self.assertIn("Khronos Validation Layer Active", log, "the layer did not run")
            errors = [m for m in re.split(r"\n(?=\S)", log) if "Validation Error" in m]
            self.assertEqual(errors, [], "\n\n".join(errors[:10]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
