"""Start-up, the first frames and the end of a run, as a user sees them."""
import os
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402

BANNER = ["____________________", "64", "____________________"]
FAILED_CONTEXT = "failed to initiate a KorvaEngine context! Unsupported specs?"

# The colour buffer is cleared to (1, 1, 1, 0.5) and reaches the window
# through the composite pass: white, or white at half coverage over the
# cleared swap-chain image.
CLEAR_COMPOSITES = [(255, 255, 255), (128, 128, 128), (127, 127, 127)]
# The dark theme in the UNORM swap chain: window background (0.13, 0.14,
# 0.15), title bar (0.08, 0.08, 0.09), and the border (0.43, 0.43, 0.5) at
# alpha 0.5 blended over the window background.
DARK_WINDOW_BG = (33, 36, 38)
DARK_TITLE_BG = (20, 20, 23)
DARK_BORDER_OVER_BG = (71, 73, 83)


def assert_in_order(test, lines, expected):
    """Each expected line appears, exactly, after the one before it."""
    pos = 0
    for text in expected:
        try:
            pos = lines.index(text, pos) + 1
        except ValueError:
            test.fail("%r missing or out of order in:\n%s" % (text, "\n".join(lines)))


class StartupTest(unittest.TestCase):

    def test_banner_first_frames_and_close_button(self):
        with korva.Session(self) as s:
            s.start()
            s.wait_for_line("finish engine init", exact=True)
            s.wait_for_frames()
            self.assertEqual(s.window_size(), (korva.SCREEN_WIDTH, korva.SCREEN_HEIGHT),
                             "the window takes the screen's size")

            shot = s.screenshot("first-frames")
            self.assert_editor_frame(shot)

            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
            lines = s.lines()
            self.assertEqual(lines[:3], BANNER)
            assert_in_order(self, lines, BANNER + ["Starting engine init", "finish engine init",
                                                   "finished engine uninit!"])
            self.assertEqual(s.count_lines("finished engine uninit!"), 1)
            self.assertEqual(s.count_lines("finish engine init"), 1)
            self.assertNotIn(FAILED_CONTEXT, lines)

    def assert_editor_frame(self, shot):
        """The frame is the composite of the clear colour and the dark-themed
        user interface: wherever the editor draws no window the clear colour
        shows through the composite pass; the editor's windows are drawn in the
        dark theme's colours."""
        ui_part = shot.fraction_near(DARK_WINDOW_BG, 1) + shot.fraction_near(DARK_TITLE_BG, 1)
        clear = max(CLEAR_COMPOSITES, key=lambda c: shot.count_near(c, 1))
        clear_part = shot.fraction_near(clear, 1)
        self.assertGreater(ui_part + clear_part, 0.8,
                           "the frame is neither clear colour nor dark editor windows; "
                           "colours: %s" % top_colors(shot))
        self.assertGreater(ui_part, 0.02, "no dark-themed editor window; colours: %s"
                           % top_colors(shot))
        # The launcher fills the whole window: its title bar runs along the
        # top in the theme's title colour and its half-transparent border is
        # blended over the window background at the edges.
        if clear_part == 0:
            top = (0, 2, shot.width, 20)
            self.assertGreater(shot.fraction_near(DARK_TITLE_BG, 1, top), 0.5,
                               "no dark title bar along the top; colours: %s" % top_colors(shot))
            left_edge = (0, 40, 1, shot.height - 40)
            self.assertGreater(shot.fraction_near(DARK_BORDER_OVER_BG, 1, left_edge), 0.9,
                               "no dark-theme border at the left edge")

    def test_a_lock_settings_or_layout_file_that_is_a_fifo_holds_nothing(self):
        # Opened for reading, a FIFO waits for a writer: each is refused
        # instead (the lock is not taken, the settings take their defaults,
        # the layout is neither read nor written) and left where it stands.
        names = ["KorvaEngine.lock", os.path.join("Settings", "settings.xml"), "imgui.ini"]
        with korva.Session(self) as s:
            for name in names:
                if os.path.lexists(s.path(name)):
                    os.remove(s.path(name))
                os.mkfifo(s.path(name))
            s.start()
            s.wait_for_line("settings file parse result: not a regular file", exact=True)
            s.wait_for_frames()
            s.screenshot("launcher")
            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
            for name in names:
                self.assertTrue(stat.S_ISFIFO(os.lstat(s.path(name)).st_mode), name)

    def test_missing_default_texture_ends_with_code_1(self):
        with korva.Session(self) as s:
            os.remove(s.path("Textures", "plain.jpg"))
            s.start()
            self.assertEqual(s.wait_exit(), 1)
            lines = s.lines()
            assert_in_order(self, lines, BANNER + ["Starting engine init",
                                                   "ERROR: failed to load image file!",
                                                   FAILED_CONTEXT])
            self.assertNotIn("finish engine init", lines)
            self.assertLessEqual(s.count_lines("finished engine uninit!"), 1)

    def test_no_display_ends_with_code_1(self):
        # Without an X server the screen is 0x0 and no window can be made.
        with korva.Session(self, display=False) as s:
            s.start()
            self.assertEqual(s.wait_exit(), 1)
            lines = s.lines()
            assert_in_order(self, lines, BANNER + ["Starting engine init", FAILED_CONTEXT])
            self.assertNotIn("finish engine init", lines)
            # No device was made, so there is nothing to take down.
            self.assertEqual(s.count_lines("finished engine uninit!"), 0)


def top_colors(image, n=6):
    hist = image.histogram()
    return sorted(hist.items(), key=lambda kv: -kv[1])[:n]


if __name__ == "__main__":
    unittest.main(verbosity=2)
