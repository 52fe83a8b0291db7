"""A run under the Vulkan validation layer reports no error."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402


class ValidationTest(unittest.TestCase):

    def test_start_frames_resize_and_close_are_valid(self):
        if not os.path.exists("/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json"):
            self.skipTest("vulkan-validationlayers is not installed")
        with korva.Session(self, validation=True) as s:
            s.start()
            s.wait_for_line("finish engine init", exact=True, timeout=120)
            s.wait_for_frames(timeout=120)
            after = len(s.lines())
            s.resize(1000, 600)  # swap-chain recreation under the layer too
            s.wait_for_line("resized window!", after=after, exact=True, timeout=120)
            s.wait_for_frames(timeout=120)
            s.close_window()
            self.assertEqual(s.wait_exit(120), 0)

            log = s.validation_messages()
            self.assertIn("Khronos Validation Layer Active", log, "the layer did not run")
            errors = [m for m in re.split(r"\n(?=\S)", log) if "Validation Error" in m]
            warnings = [m for m in re.split(r"\n(?=\S)", log) if "Validation Warning" in m
                        or "Validation Performance Warning" in m]
            for w in warnings:
                print("validation warning:", w.splitlines()[0])
            self.assertEqual(errors, [], "\n\n".join(errors[:10]))
            # The layer writes to its log, not to the program's output.
            self.assertFalse([l for l in s.lines() if "Validation" in l])


if __name__ == "__main__":
    unittest.main(verbosity=2)
