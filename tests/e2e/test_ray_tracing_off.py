"""The delivered build, ray tracing off: nothing of the path is needed. The
program starts, draws and closes without the path's shader files and writes
none of its lines."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402


class RayTracingOff(unittest.TestCase):

    def test_starts_draws_and_closes_without_the_ray_tracing_shaders(self):
        with korva.Session(self) as s:
            for name in ("raygen", "raymiss", "raychit"):
                os.remove(s.path("Shaders", name + ".spv"))
            s.start()
            s.wait_for_line("finish engine init", exact=True)
            s.wait_for_frames()
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
            self.assertNotIn("built BLAS", s.lines())
            self.assertNotIn("built TLAS", s.lines())


if __name__ == "__main__":
    unittest.main(verbosity=2)
