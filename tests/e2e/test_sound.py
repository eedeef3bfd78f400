"""The sound calls as the platform saw them: Wine's trace of winmm records
each call with its flags and time, and whether the file was found and
played. Wine's local clock is placed just before a quarter hour with a TZ
offset that has seconds in it."""

import time
import unittest

from harness import (IDM_EXIT, IDM_TESTSOUND, MAIN_CLASS, SND_ASYNC, WM_COMMAND, ClockTestCase,
                     tz_placing_local_time, wait_for)

LEAD_S = 5  # local time at the start, before the quarter: room for a slow start


def signed_seconds(a, b):
    """a - b on the 24-hour circle, in seconds."""
    return (a - b + 43200) % 86400 - 43200


class Sound(ClockTestCase):
    def start_before(self, local_seconds_of_day):
        tz, offset = tz_placing_local_time(local_seconds_of_day - LEAD_S)
        clock = self.start_clock(tz)
        # Wine's tick count, against which the trace stamps each call, tied
        # to universal time and so to the clock's local time.
        ticks, _, universal = self.probe.now()
        h, m, s = universal.split(":")
        self.universal_at_ticks = (ticks, int(h) * 3600 + int(m) * 60 + float(s))
        self.offset = offset
        return clock

    def local_time_of(self, call):
        ticks, universal = self.universal_at_ticks
        return (universal + (call.tick_ms - ticks) / 1000 + self.offset) % 86400

    def test_test_sound_makes_one_async_call_and_the_file_plays(self):
        clock = self.start_before(10 * 3600 + 7 * 60)
        main = self.main_window()
        self.wait_for_caption(main.hwnd)
        self.probe.post(main.hwnd, WM_COMMAND, IDM_TESTSOUND)
        wait_for(lambda: clock.sounds_played()[0], 5, what="the sound to finish playing")
        time.sleep(0.5)
        self.assertEqual([c.flags for c in clock.sound_calls()], [SND_ASYNC])
        self.assertEqual(clock.sounds_played(), (["trellum.wav"], []))
        self.close_and_expect_exit(clock)

    def test_each_quarter_calls_its_number_of_times_one_second_apart(self):
        for minute, calls in ((15, 1), (30, 2), (45, 3), (0, 4)):
            with self.subTest(minute=minute):
                quarter = 11 * 3600 + minute * 60
                clock = self.start_before(quarter)
                main = self.main_window()
                wait_for(lambda: len(clock.sound_calls()) >= calls, LEAD_S + calls + 5,
                         what=f"{calls} calls")
                time.sleep(1.5)  # none more may follow
                made = clock.sound_calls()
                self.assertEqual(len(made), calls)
                self.assertTrue(all(c.flags == SND_ASYNC for c in made))
                times = [self.local_time_of(c) for c in made]
                # None before the quarter; the first at the first clock tick in it.
                first = signed_seconds(times[0], quarter)
                self.assertGreaterEqual(first, -0.05)
                self.assertLess(first, 1.3)
                gaps = [b - a for a, b in zip(times, times[1:])]
                self.assertTrue(all(0.8 < g < 1.3 for g in gaps), gaps)
                wait_for(lambda: len(clock.sounds_played()[0]) == calls, 3,
                         what="every call to finish playing")
                self.assertEqual(clock.sounds_played()[1], [])
                self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
                self.assertEqual(clock.wait_exit(), 0)

    def test_a_minute_that_is_no_quarter_is_silent(self):
        clock = self.start_before(11 * 3600 + 8 * 60)
        main = self.main_window()
        self.wait_for_caption(main.hwnd)
        time.sleep(LEAD_S + 3)
        self.assert_no_sound_calls(clock, main)
        self.close_and_expect_exit(clock)

    def test_exit_during_the_full_hour_chime_stops_the_remaining_calls(self):
        clock = self.start_before(12 * 3600)
        main = self.main_window()
        wait_for(clock.sound_calls, LEAD_S + 5, interval=0.01, what="the first call")
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assertEqual(clock.wait_exit(), 0)
        self.assertEqual(len(clock.sound_calls()), 1)
        # The call still sounding was stopped before the process ended.
        self.assertEqual([c.flags for c in clock.sound_stops()], [0])
        self.assertEqual(self.probe.find(cls=MAIN_CLASS), [])


if __name__ == "__main__":
    unittest.main()
