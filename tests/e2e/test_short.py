"""The program's short round, run on the 64-bit twins in a world of 64-bit
Wine of its own wherever the full suite runs the PE32: it starts, its
caption shows the local time, Test Sound plays the file beside it, and
Exit ends it with 0, stopping the sound."""

import os
import time
import unittest

from pendrillo.names import IDM_EXIT, IDM_TESTSOUND, SND_ASYNC
from tests.support.clock import ClockTestCase
from pendrillo.local_time import caption_seconds, tz_placing_local_time
from wineworld.current import exe_dir, world
from wineworld.win32 import WM_COMMAND
from wineworld.registry import MODULE, World

# CTest runs the module as one test, e2e.twins.
ctest_name = "e2e.twins"
ctest_split = MODULE


class ShortRound(ClockTestCase):
    ctest_world = World(kind="win64")

    def test_it_starts_shows_the_time_plays_test_sound_and_exits_with_0(self):
        tz, offset = tz_placing_local_time(10 * 3600 + 7 * 60)
        clock, main = self.running_clock(tz)
        caption = self.wait_for_caption(main.hwnd)
        shown = caption_seconds(caption)
        self.assertLess(abs(shown - (time.time() + offset) % 86400), 1.5, caption[0])

        self.probe.post(main.hwnd, WM_COMMAND, IDM_TESTSOUND)
        self.wait_for_sounds(clock, "the sound to finish playing", lambda sounds: sounds[0])
        self.assertEqual([c.flags for c in clock.sound_calls()], [SND_ASYNC])
        self.assertEqual(clock.sounds_played()[1], [])
        self.assert_played(clock.played(), os.path.join(exe_dir(), "trellum.wav"))

        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, 0)
        self.assertEqual(len(clock.sound_stops()), 1, "Exit stops the sound")
        print(f"ran {exe_dir()} under {world().kind.describe()} Wine")


if __name__ == "__main__":
    unittest.main()
