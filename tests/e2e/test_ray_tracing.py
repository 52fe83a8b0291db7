"""The ray-traced build (KORVA_RAY_TRACING=ON) on a driver with ray tracing,
and on one without.

Each pixel's ray runs parallel to +z from the plane z = -1, so the pixel at
normalised position (x, y) (y down, -1..1) shows the triangle (1, 1, 0),
(-1, 1, 0), (0, -1, 0) exactly where |x| <= (y + 1) / 2: its apex at the top
centre, its base along the bottom edge. Everything else shows the miss colour.

KORVA_RT_LAVAPIPE names the folder scripts/fetch-rt-lavapipe.sh filled.
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402

PROJECT = "traced"
FIRST_PROJECT = (208, 161)      # the first project button of the launcher
MISS_COLOR = (26, 51, 102)      # (0.1, 0.2, 0.4) of the miss shader
HIT_COLOR = (255, 128, 0)       # (1.0, 0.5, 0.0) of the closest-hit shader


def near(p, color, tolerance=2):
    return all(abs(p[i] - color[i]) <= tolerance for i in range(3))


def check_picture(test, shot, size):
    """Every sample that shows a traced colour shows the right one for its
    place in a window of `size`; enough of both are visible, and the user
    interface covers the rest. Only the part of the window on the screen
    (the shot) is looked at."""
    width, height = size
    hits = misses = interface = 0
    for y in range(4, min(height, shot.height), 16):
        for x in range(4, min(width, shot.width), 16):
            dx = (x + 0.5) / width * 2.0 - 1.0
            dy = (y + 0.5) / height * 2.0 - 1.0
            edge = abs(dx) - (dy + 1.0) / 2.0
            if abs(edge) < 0.02:
                continue  # too close to the triangle's edge to call
            p = shot.pixel(x, y)
            if near(p, HIT_COLOR):
                test.assertLess(edge, 0, "triangle colour outside the triangle at %d,%d" % (x, y))
                hits += 1
            elif near(p, MISS_COLOR):
                test.assertGreater(edge, 0, "miss colour inside the triangle at %d,%d" % (x, y))
                misses += 1
            else:
                interface += 1
    test.assertGreater(hits, 200, "too little of the triangle is visible")
    test.assertGreater(misses, 200, "too little of the background is visible")
    test.assertGreater(interface, 50, "no user interface over the picture")


class RayTracing(unittest.TestCase):

    def driver(self):
        folder = os.environ.get("KORVA_RT_LAVAPIPE", "")
        if not os.path.isfile(os.path.join(folder, "lvp_icd.json")):
            self.fail("no ray-tracing driver in %r: run scripts/fetch-rt-lavapipe.sh FOLDER and set "
                      "KORVA_RT_LAVAPIPE=FOLDER (ctest does both)" % folder)
        return folder

    def prepare(self, s):
        # An empty project: nothing of the scene is drawn in this build, and
        # the editor's windows leave most of the picture uncovered.
        with open(s.path("Settings", "projecttemplate.xml")) as f:
            template = f.read()
        with open(s.path("Projects", PROJECT + ".xml"), "w") as f:
            f.write(template)
        os.makedirs(s.path("Projects", "assets", PROJECT + ".xml"), exist_ok=True)

    def test_traced_triangle_under_the_editor_resize_and_no_validation_error(self):
        if not os.path.exists("/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json"):
            self.fail("vulkan-validationlayers is not installed")
        with korva.Session(self, validation=True, driver=self.driver()) as s:
            self.prepare(s)
            s.start()
            s.wait_for_line("finish engine init", exact=True)
            lines = s.lines()
            self.assertLess(lines.index("built BLAS"), lines.index("built TLAS"))
            self.assertLess(lines.index("built TLAS"), lines.index("finish engine init"))
            s.wait_for_frames()
            s.click(*FIRST_PROJECT)
            s.wait_for_line("found 0 objects")
            s.wait_for_frames()
            check_picture(self, s.screenshot("editor"), (korva.SCREEN_WIDTH, korva.SCREEN_HEIGHT))

            # A new extent, taller than the first: the storage image is made
            # again at that size (a stale one would be too small for the
            # trace and the copy) and the picture follows it.
            after = len(s.lines())
            s.resize(1000, 900)
            s.wait_for_line("resized window!", after=after, exact=True)
            s.wait_for_frames()
            self.assertEqual(s.window_size(), (1000, 900))
            check_picture(self, s.screenshot("resized", whole_screen=True), (1000, 900))

            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
            self.assertIn("finished engine uninit!", s.lines())

            log = s.validation_messages()
            self.assertIn("Khronos Validation Layer Active", log, "the layer did not run")
            errors = [m for m in re.split(r"\n(?=\S)", log) if "Validation Error" in m]
            self.assertEqual(errors, [], "\n\n".join(errors[:10]))

    def test_a_failed_set_up_step_releases_what_the_path_made(self):
        # The closest-hit shader is read after the acceleration structures,
        # the storage image and the uniform buffer exist.
        with korva.Session(self, validation=True, driver=self.driver()) as s:
            os.remove(s.path("Shaders", "raychit.spv"))
            s.start()
            self.assertEqual(s.wait_exit(), 1)
            lines = s.lines()
            self.assertIn("built TLAS", lines)
            self.assertIn("ERROR: Failed to open a file!", lines)
            self.assertEqual(lines.count("finished engine uninit!"), 1)
            # The layer reports every object still alive when the device goes.
            log = s.validation_messages()
            self.assertIn("Khronos Validation Layer Active", log, "the layer did not run")
            errors = [m for m in re.split(r"\n(?=\S)", log) if "Validation Error" in m]
            self.assertEqual(errors, [], "\n\n".join(errors[:10]))

    def test_a_driver_without_ray_tracing_fails_at_device_creation(self):
        with korva.Session(self) as s:
            s.start()
            self.assertEqual(s.wait_exit(), 1)
            lines = s.lines()
            self.assertIn("ERROR: Failed to create a Logical Device!", lines)
            self.assertNotIn("built BLAS", lines)
            self.assertNotIn("finish engine init", lines)


if __name__ == "__main__":
    unittest.main(verbosity=2)
