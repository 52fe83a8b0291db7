"""F1 switches between the dark editor theme and the light theme and records
the choice in the settings file, once per press however long it is held."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402

# An empty stretch of the launcher window, away from every widget.
BACKGROUND = (400, 300, 900, 600)


def mean_brightness(shot, box):
    pixels = list(shot.region(*box))
    return sum(sum(p) for p in pixels) / (3.0 * len(pixels))


def read(path):
    with open(path) as f:
        return f.read()


def theme_in(text):
    m = re.search(r'<theme theme="([^"]*)"', text)
    return m.group(1) if m else None


class ThemeTest(unittest.TestCase):

    def wait_for_theme(self, path, name, timeout=korva.DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if theme_in(read(path)) == name:
                return
            time.sleep(0.05)
        self.fail("settings file never recorded %r: %s" % (name, read(path)))

    def test_f1_switches_once_per_press_and_records_the_theme(self):
        with korva.Session(self) as s:
            settings = s.path("Settings", "settings.xml")
            # Start from "light" in the file so that the first write shows.
            with open(settings, "w") as f:
                f.write('<?xml version="1.0"?>\n<Prefs>\n\t<Camera sens="0.300000" speed="4.000000" />\n'
                        '\t<theme theme="light" />\n</Prefs>\n')
            s.start()
            s.wait_for_line("settings file parse result: No error", exact=True)
            s.wait_for_frames()
            dark = mean_brightness(s.screenshot("dark-at-start"), BACKGROUND)
            self.assertLess(dark, 80)

            # The first press of a run selects dark, which is already shown.
            s.key_down("F1")
            try:
                self.wait_for_theme(settings, "dark")
                written = os.stat(settings).st_ino
                # Many frames with F1 down, however long they take.
                s.wait_for_frames(12)
                self.assertEqual(os.stat(settings).st_ino, written,
                                 "the file was written again while F1 was held")
                held = s.screenshot("dark-while-held")
            finally:
                s.key_up("F1")
            self.assertLess(mean_brightness(held, BACKGROUND), 80)

            # The next press selects light.
            s.key("F1")
            self.wait_for_theme(settings, "light")
            s.wait_for_frames()
            light = mean_brightness(s.screenshot("light"), BACKGROUND)
            self.assertGreater(light, 200)

            # The rest of the file is as it was.
            self.assertIn('<Camera sens="0.300000" speed="4.000000" />', read(settings))
            self.assertEqual(sorted(os.listdir(s.path("Settings"))),
                             ["projecttemplate.xml", "settings.xml"])

            s.close_window()
            self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
