"""The window as a window manager treats it: resized, minimised, restored."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402


class WindowTest(unittest.TestCase):

    def assert_filled(self, shot, size):
        """The frame covers the whole window: its corners hold drawn pixels,
        not the black of a window nothing was presented to."""
        self.assertEqual((shot.width, shot.height), size)
        for x, y in [(2, 2), (size[0] - 3, 2), (2, size[1] - 3), (size[0] - 3, size[1] - 3),
                     (size[0] // 2, size[1] // 2)]:
            self.assertNotEqual(shot.pixel(x, y), (0, 0, 0), "undrawn pixel at %d,%d" % (x, y))

    def test_resize_and_minimise_restore_keep_drawing(self):
        with korva.Session(self) as s:
            s.start()
            s.wait_for_line("finish engine init", exact=True)
            s.wait_for_frames()
            resized_before = s.count_lines("resized window!")

            # A smaller window: the swap chain is rebuilt at the new size.
            after = len(s.lines())
            s.resize(900, 500)
            s.wait_for_line("resized window!", after=after, exact=True)
            s.wait_for_frames()
            self.assert_filled(s.screenshot("resized-900x500"), (900, 500))

            # Minimised, the renderer waits for the window to come back and then
            # rebuilds the swap chain; frames come again.
            after = len(s.lines())
            # Nothing outside shows when the program has taken in the
            # minimised state, so the window stays minimised for many of its
            # recent frame times before it is restored.
            _, _, frame_ms = s.frame_stats(1.0)
            s.iconify()
            time.sleep(max(0.5, 10 * (frame_ms or 1000.0) / 1000.0))
            self.assertTrue(s.running())
            s.restore()
            s.wait_for_line("resized window!", after=after, exact=True)
            s.wait_for_frames()
            self.assert_filled(s.screenshot("restored"), (900, 500))

            # The restored window still follows its size: larger this time.
            after = len(s.lines())
            s.resize(1100, 650)
            s.wait_for_line("resized window!", after=after, exact=True)
            s.wait_for_frames()
            self.assert_filled(s.screenshot("restored-1100x650"), (1100, 650))
            self.assertGreaterEqual(s.count_lines("resized window!"), resized_before + 3)

            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.count_lines("finished engine uninit!"), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
