"""`make run`'s stress run (stress_make_run.py), a test of CTest's stress
configuration alone: `make stress-run` and `make reliability` run it
(`ctest -C stress`), `make test` does not. PENDRILLO_STRESS_ROUNDS gives
its rounds; it prints a line for each and a summary."""

import unittest

from tests.terminal import stress_make_run
from wineworld.registry import MODULE, World

# CTest runs the module as one test, terminal.make_run_stress.
ctest_name = "terminal.make_run_stress"
ctest_split = MODULE


class StressRun(unittest.TestCase):
    ctest_world = World()
    ctest_stress_only = True
    ctest_timeout = 3600

    def test_every_round_ends_in_time_with_its_last_word_and_leaves_nothing(self):
        self.assertEqual(stress_make_run.main([]), 0,
                         "a round failed: the lines above say which and how")


if __name__ == "__main__":
    unittest.main()
