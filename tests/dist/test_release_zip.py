"""The zip as a user meets it: unpacked into a folder whose name has
spaces, the clock started from there the way a double click starts it,
with its own folder as the working folder."""

import os
import shutil
import unittest

from pendrillo.clock import Trace
from pendrillo.names import IDM_EXIT
from wineworld.current import world
from wineworld.win32 import WM_COMMAND
from tests.dist.release import ReleaseTestCase, clock_processes, trace_env, unpack_release_zip
from wineworld.registry import MODULE

# CTest runs the module as one test, dist.test_release_zip.
ctest_split = MODULE


class UnpackedZip(ReleaseTestCase):
    def test_started_in_its_folder_test_sound_plays_its_own_trellum_wav(self):
        downloads = os.path.join(world().state, "My Downloads")
        self.addCleanup(shutil.rmtree, downloads, ignore_errors=True)
        folder = unpack_release_zip(os.path.join(downloads, "Pendrillo zip"))
        self.assertEqual(sorted(os.listdir(folder)),
                         ["LICENSE.txt", "README.txt", "trellum.exe", "trellum.wav"])

        trace = Trace("zip")
        self.addCleanup(trace.close)
        clock = self.start_clock_from(folder, env=trace_env(), trace=trace)
        self.assert_clock_runs_from(folder)
        self.assert_plays_its_own_sound(trace, folder)

        main = self.held_main_window()
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, 0)
        self.assertEqual(clock_processes(), [])


if __name__ == "__main__":
    unittest.main()
