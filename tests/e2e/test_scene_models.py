"""A project's textured model drawn by the real program, and the editor
camera driven with the right mouse button and W.

The test writes a project whose one object is a 6x6 quad with a single-colour
texture (named with a Windows path in its material), opens it from the
launcher and checks the screenshot against where the object's position puts
the quad through the editor camera at (0, 0, 30).
"""

import math
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402

PROJECT = "scenetest"
FIRST_PROJECT = (208, 161)      # the first project button of the launcher
TEXTURE_COLOR = (230, 120, 20)
HALF = 3.0                      # the quad's half size in model units
OBJECT_POSITION = (8.0, 4.0, 0.0)

QUAD_OBJ = """mtllib quad.mtl
o quad
v -3 -3 0
v 3 -3 0
v 3 3 0
v -3 3 0
vt 0 0
vt 1 0
vt 1 1
vt 0 1
usemtl painted
f 1/1 2/2 3/3 4/4
"""
# No normals: the scene shader then lights the quad fully, so the texture's
# colour reaches the screen unchanged.
QUAD_MTL = "newmtl painted\nmap_Kd textures\\sub/painted.png\n"


def node(name, model, position):
    x, y, z = position
    return ('<node name="%s" file="%s" posX="%f" posY="%f" posZ="%f" rotX="0" rotY="0" rotZ="0" '
            'mass="0" collideX="1" collideY="1" collideZ="1" scaleX="1" scaleY="1" scaleZ="1" />'
            % (name, model, x, y, z))


def project_pixel(world, camera=(0.0, 0.0, 30.0), fov=45.0, width=1280, height=720):
    """Screen pixel of a world point seen by the camera looking down -z."""
    x, y, z = (world[i] - camera[i] for i in range(3))
    depth = -z
    t = math.tan(math.radians(fov) / 2.0)
    ndc_x = x / (depth * t * width / height)
    ndc_y = -y / (depth * t)  # the projection is flipped for Vulkan's y axis
    return ((ndc_x + 1.0) / 2.0 * width, (ndc_y + 1.0) / 2.0 * height)


def srgb_to_linear(value):
    c = value / 255.0
    c = c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return round(c * 255.0)


# Textures are sampled as sRGB images and written to the linear colour buffer
# unchanged, so the screen shows the texture's colour in linear terms.
SCREEN_COLOR = tuple(srgb_to_linear(c) for c in TEXTURE_COLOR)


def near(p, color=SCREEN_COLOR, tolerance=6):
    return all(abs(p[i] - color[i]) <= tolerance for i in range(3))


def painted_pixels(shot, box=(0, 0, 1280, 720)):
    """(count, mean x, mean y) of the pixels in the texture's colour."""
    n = sx = sy = 0
    for y in range(box[1], box[3], 2):
        for x in range(box[0], box[2], 2):
            if near(shot.pixel(x, y)):
                n += 1
                sx += x
                sy += y
    return n, (sx / n if n else -1), (sy / n if n else -1)


class SceneModels(unittest.TestCase):
    def prepare(self, s):
        with open(s.path("Settings", "projecttemplate.xml")) as f:
            template = f.read()
        project = re.sub(r"<kvproj\s*/>", "<kvproj>\n\t%s\n</kvproj>" % node("Quad", "quad.obj", OBJECT_POSITION),
                         template, count=1)
        self.assertIn("quad.obj", project, "the template has no empty kvproj element")
        with open(s.path("Projects", PROJECT + ".xml"), "w") as f:
            f.write(project)
        assets = s.path("Projects", "assets", PROJECT + ".xml")
        os.makedirs(assets, exist_ok=True)
        with open(os.path.join(assets, "quad.obj"), "w") as f:
            f.write(QUAD_OBJ)
        with open(os.path.join(assets, "quad.mtl"), "w") as f:
            f.write(QUAD_MTL)
        korva.Image(8, 8, bytes(TEXTURE_COLOR) * 64).save_png(os.path.join(assets, "painted.png"))
        return os.path.join(assets, "painted.png")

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
            px, py, pz = OBJECT_POSITION
            centre = (px - 0.5, py - 2.0, pz - 4.0)
            left, top = project_pixel((centre[0] - HALF, centre[1] + HALF, centre[2]))
            right, bottom = project_pixel((centre[0] + HALF, centre[1] - HALF, centre[2]))
            shot = s.screenshot("loaded")
            inside = [(left + (right - left) * fx, top + (bottom - top) * fy)
                      for fx in (0.1, 0.5, 0.9) for fy in (0.1, 0.5, 0.9)]
            for x, y in inside:
                self.assertTrue(near(shot.pixel(int(x), int(y))),
                                "no texture colour at %d,%d: %r" % (x, y, shot.pixel(int(x), int(y))))
            margin = 12
            outside = [(left - margin, (top + bottom) / 2), (right + margin, (top + bottom) / 2),
                       ((left + right) / 2, top - margin), ((left + right) / 2, bottom + margin)]
            for x, y in outside:
                self.assertFalse(near(shot.pixel(int(x), int(y))), "texture colour outside the quad at %d,%d" % (x, y))
            before = painted_pixels(shot)
            self.assertGreater(before[0], 0)

            # W alone moves nothing: the right button is up.
            s.hold_key("w", 1.0)
            self.assertEqual(painted_pixels(s.screenshot("w-without-button"))[0], before[0])

            # Right button held with W: the camera flies towards the quad.
            s.move(640, 600)
            s.mouse_down(3)
            try:
                s.hold_key("w", 2.0)
            finally:
                s.mouse_up(3)
            closer = painted_pixels(s.screenshot("after-w"))
            self.assertGreater(closer[0], before[0] * 1.15, "the quad did not grow: %r -> %r" % (before, closer))

            # A right-button drag to the right turns the camera right: the quad
            # moves left on the screen.
            s.drag(500, 600, 800, 600, button=3, steps=15)
            turned = painted_pixels(s.screenshot("after-drag"))
            self.assertLess(turned[1], closer[1] - 100, "the view did not turn: %r -> %r" % (closer, turned))

            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
            log = s.validation_messages()
            self.assertIn("Khronos Validation Layer Active", log, "the layer did not run")
            errors = [m for m in re.split(r"\n(?=\S)", log) if "Validation Error" in m]
            self.assertEqual(errors, [], "\n\n".join(errors[:10]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
