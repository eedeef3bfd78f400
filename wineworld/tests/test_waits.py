"""The waits, without Wine: what a wait says when it gives up or times out,
and the one factor of their time-outs."""

import os
import unittest
from unittest import mock

from wineworld import waits
from wineworld.registry import MODULE
from wineworld.settings import SettingError
from wineworld.waits import FACTOR_VARIABLE, WaitFailed, factor, wait

# CTest runs the module as one test, wineworld.waits.
ctest_name = "wineworld.waits"
ctest_split = MODULE


class Looks:
    """A look that reads the states given in turn, the last one for good."""

    def __init__(self, *states):
        self.states = list(states)
        self.count = 0

    def __call__(self):
        self.count += 1
        return self.states.pop(0) if len(self.states) > 1 else self.states[0]


class WaitTest(unittest.TestCase):
    def test_returns_the_state_it_waited_for(self):
        look = Looks("Pendrillo-Emulator", "Pendrillo-Emulator", "Aktuelle Uhrzeit: 10:15:03")
        self.assertEqual(wait(look, "the time", 5, done=lambda text: "Uhrzeit" in text,
                              interval=0), "Aktuelle Uhrzeit: 10:15:03")
        self.assertEqual(look.count, 3)

    def test_a_time_out_names_what_it_waited_for_and_the_last_state_seen(self):
        look = Looks("Pendrillo-Emulator", "Aktuelle Uhrzeit: 10:15")
        with self.assertRaises(WaitFailed) as failed:
            wait(look, "the caption to show the time", 0.2, done=lambda text: False,
                 interval=0.01)
        self.assertEqual(str(failed.exception), "timed out after 0.2 s waiting for the caption "
                                                "to show the time; last seen: 'Aktuelle "
                                                "Uhrzeit: 10:15'")

    def test_a_hopeless_state_fails_at_once_with_its_reason(self):
        look = Looks("Pendrillo-Emulator", "Aktuelle Uhrzeit: 10:15")
        with self.assertRaises(WaitFailed) as failed:
            wait(look, "the caption to show the time", 5, done=lambda text: False,
                 hopeless=lambda text: "Uhrzeit" in text and "not the time", interval=0.01,
                 show=lambda text: f"<{text}>")
        self.assertEqual(look.count, 2, "it gave up at the first hopeless state")
        self.assertEqual(str(failed.exception), "gave up waiting for the caption to show the "
                                                "time: not the time; last seen: <Aktuelle "
                                                "Uhrzeit: 10:15>")

    def test_a_state_both_done_and_hopeless_is_done(self):
        self.assertEqual(wait(lambda: 3, "three", 5, hopeless=lambda n: "never"), 3)


class FactorTest(unittest.TestCase):
    def test_every_time_out_is_scaled_by_the_one_factor(self):
        cases = [({}, 1), ({FACTOR_VARIABLE: ""}, 1), ({FACTOR_VARIABLE: "3"}, 3)]
        for environ, expected in cases:
            with self.subTest(environ=environ), mock.patch.dict(os.environ, environ):
                self.assertEqual(factor(), expected)
                self.assertEqual(waits.scaled(waits.MOMENT_S), waits.MOMENT_S * expected)

    def test_a_wait_times_out_after_the_scaled_time(self):
        with mock.patch.dict(os.environ, {FACTOR_VARIABLE: "2"}), \
                self.assertRaisesRegex(WaitFailed, r"^timed out after 0\.4 s "):
            wait(lambda: False, "nothing", 0.2, interval=0.01)

    def test_a_factor_that_is_no_whole_number_of_1_or_more_is_refused(self):
        for value in ("0", "1.5", "slow"):
            with self.subTest(value=value), mock.patch.dict(os.environ, {FACTOR_VARIABLE: value}):
                with self.assertRaisesRegex(SettingError, f"^{FACTOR_VARIABLE} is a whole number "
                                                          f"of 1 or more, not '{value}'$"):
                    factor()


if __name__ == "__main__":
    unittest.main()
