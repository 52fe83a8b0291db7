"""`Game` running the project's scripts in a game folder laid out as an
export makes it.

The project's two scripts run once in file order in one Lua state; the
second loads a sound and defines `frame`, which moves the blue quad a little
every frame, makes a green quad from a model file once, plays the sound and
notices the K key held with xdotool. Sound goes to OpenAL Soft's null output,
which plays in real time without a sound card. A script with a syntax error,
a FIFO in a script's place, or a `frame` that fails, ends Game with its
message and exit code 1.
"""

import math
import os
import shutil
import struct
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import korva  # noqa: E402
from quad_scene import node, painted_pixels, project_xml, screen_color, write_quad  # noqa: E402

GAME = "scripted"
FOLDER = os.path.join("Projects", GAME)
CAMERA = (0.0, 0.0, 40.0)
BLUE = (20, 60, 230)
GREEN = (30, 200, 40)
RULE = "_" * 31
# No sound card on a test machine: OpenAL Soft's null output, whatever the
# machine's own configuration says.
AUDIO_ENV = {"ALSOFT_DRIVERS": "null"}

FIRST = 'order = "first"\nprint("first script ran")\n'
MOVER = """print("second script sees " .. order)
local sound = loadAudioFile("tone.wav")
print("sound index " .. sound)
local made = -1
local moved = 0
local heldSeen = false
function frame()
  if made == -1 then
    made = instantiateMesh("extra.obj", "Extra")
    print("instantiated model " .. made)
    playSound(sound)
  end
  -- 1.5 units a second whatever the frame rate, for ten seconds.
  if moved < 15 then
    local step = 1.5 * getDeltaTime()
    translateObject("Mover", step, 0, 0)
    moved = moved + step
  end
  if getInput(_KEY_K) and not heldSeen then
    heldSeen = true
    print("K held, sound playing: " .. tostring(isPlaying(sound)))
  end
end
"""


def write_tone(path, seconds=30.0, frequency=440.0):
    rate = 22050
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * frequency * i / rate)))
                               for i in range(int(seconds * rate))))


def make_game_folder(s, scripts):
    """The export layout with a blue quad "Mover" at (-8, -8, 0), the green
    quad's model, a tone and the scripts, given as (name, text) in file order
    (text None: a FIFO in the script's place)."""
    folder = s.path(FOLDER)
    shutil.copytree(s.path("EngineBinaries"), folder)
    with open(os.path.join(folder, "Game.txt"), "w") as f:
        f.write(GAME)
    project = project_xml([node("Mover", "mover.obj", (-8.0, -8.0, 0.0))], gravity=0.0, camera=CAMERA)
    entries = "".join('\t<script file="%s" object="0" />\n' % name for name, _ in scripts)
    project = project.replace("<Scripting />", "<Scripting>\n%s</Scripting>" % entries)
    with open(os.path.join(folder, GAME + ".xml"), "w") as f:
        f.write(project)
    assets = os.path.join(folder, "assets")
    write_quad(assets, "mover", BLUE)
    write_quad(assets, "extra", GREEN)
    # Long enough to be still playing when the key is held.
    write_tone(os.path.join(assets, "tone.wav"))
    for name, text in scripts:
        if text is None:
            os.mkfifo(os.path.join(assets, name + ".lua"))
            continue
        with open(os.path.join(assets, name + ".lua"), "w") as f:
            f.write(text)


class GameScripts(unittest.TestCase):
    def assertClosedInOrder(self, lines):
        """The state closes first, then the physics world and the device go."""
        self.assertEqual(lines[-3:], ["closing lua state!", "cleaning up physics engine",
                                      "finished engine uninit!"])

    def test_scripts_move_make_hear_and_play(self):
        with korva.Session(self) as s:
            make_game_folder(s, [("first", FIRST), ("mover", MOVER)])
            s.start(folder=FOLDER, env=AUDIO_ENV)
            first = s.wait_for_line("first script ran", exact=True)
            s.wait_for_line("second script sees first", after=first, exact=True)
            s.wait_for_line("sound index 0", exact=True)
            made = s.wait_for_line("instantiated model 1", exact=True)
            # playSound's lines: a rule, the index, the rule, the file.
            s.wait_for_line("assets/tone.wav", after=made, exact=True)
            self.assertEqual(s.lines()[made + 1:made + 5], [RULE, "0", RULE, "assets/tone.wav"])
            s.wait_for_frames()

            blue = screen_color(BLUE)
            before = painted_pixels(s.screenshot("before"), blue)
            # At least a second and 30 frames later: 1.5 units, about 30 pixels.
            time.sleep(1.0)
            s.wait_for_frames(30)
            shot = s.screenshot("after")
            after = painted_pixels(shot, blue)
            self.assertGreater(before[0], 0, "the moving quad is not in view")
            self.assertGreater(after[0], 0, "the moving quad left the view")
            self.assertGreater(after[1], before[1] + 5, "the quad did not move right: %r -> %r" % (before, after))
            self.assertGreater(painted_pixels(shot, screen_color(GREEN))[0], 0, "the made quad is not drawn")

            self.assertEqual(s.count_lines("K held", exact=False), 0)
            s.key_down("k")
            s.wait_for_line("K held, sound playing: true", exact=True)
            s.key_up("k")

            s.close_window()
            self.assertEqual(s.wait_exit(), 0)
            self.assertClosedInOrder(s.lines())

    def test_a_script_error_ends_game_with_its_message_and_1(self):
        cases = [
            ("syntax error", "function frame(\n  print('never')\nend\n",
             "script error in assets/broken.lua: assets/broken.lua:2: ')' expected near '('"),
            ("error in frame", "function frame()\n  error('frame broke')\nend\n",
             "script error in frame: assets/broken.lua:2: frame broke"),
            # Refused, never waited on until something writes into it.
            ("FIFO", None, "script error in assets/broken.lua: cannot open assets/broken.lua: not a regular file"),
        ]
        for label, text, message in cases:
            with self.subTest(label), korva.Session(self, name="game-scripts-" + label.replace(" ", "-")) as s:
                make_game_folder(s, [("broken", text)])
                s.start(folder=FOLDER, env=AUDIO_ENV)
                self.assertEqual(s.wait_exit(), 1)
                self.assertIn(message, s.lines())
                self.assertClosedInOrder(s.lines())


if __name__ == "__main__":
    unittest.main(verbosity=2)
