"""What `make run` tells of the clock's sound calls, and how it writes its
status line, without Wine: the calls are told apart into chimes and Test
Sounds by their tick count and local time alone, and the lines go to a
pseudo-terminal or a pipe of the test's own."""

import os
import unittest

from pendrillo.names import seconds_of_day
from pendrillo.chimes import TICK_WRAP, Sounds
from pendrillo.run_view import Output
from wineworld.registry import MODULE

# CTest runs the module as one test, terminal.run_view.
ctest_name = "terminal.run_view"
ctest_split = MODULE


def local_ms(text):
    """ms since midnight of "HH:MM:SS.mmm"."""
    return round(seconds_of_day(text) * 1000)


def told(calls, first_tick=5_000_000):
    """The lines for calls given as local times, their ticks following the
    local time from first_tick on: those told as the calls came, and those
    told once the calls were over."""
    first_local = local_ms(calls[0])
    sounds = Sounds()
    lines = []
    for call in calls:
        tick = (first_tick + local_ms(call) - first_local) % TICK_WRAP
        sounds.add(tick, local_ms(call))
        lines += [heard.line() for heard in sounds.settle()]
    return lines, [heard.line() for heard in sounds.settle(done=True)]


class TellingCallsApart(unittest.TestCase):
    def test_chimes_and_test_sounds(self):
        cases = [  # what, the calls' local times, the lines
            ("the full hour", ["11:00:00.004", "11:00:01.003", "11:00:02.005", "11:00:03.004"],
             ["chime at 11:00:00: 4 calls"]),
            ("a quarter past, a little late on a loaded host", ["10:15:03.900"],
             ["chime at 10:15:03: 1 call"]),
            # A host that held the clock up: the chime starts late in its
            # minute, as the clock starts it, and keeps its calls.
            ("the full hour held back 10 s",
             ["11:00:10.000", "11:00:11.000", "11:00:12.001", "11:00:13.000"],
             ["chime at 11:00:10: 4 calls"]),
            ("the full hour held back 58 s, its last calls in the next minute",
             ["11:00:58.000", "11:00:59.000", "11:01:00.000", "11:01:01.000"],
             ["chime at 11:00:58: 4 calls"]),
            ("a clock started inside a quarter's minute chimes at once",
             ["10:30:41.200", "10:30:42.200"], ["chime at 10:30:41: 2 calls"]),
            # The rule's cost: a Test Sound in a quarter's minute that began
            # no chime reads as the quarter's chime.
            ("Test Sound in a quarter's minute that has not chimed", ["10:15:30.000"],
             ["chime at 10:15:30: 1 call"]),
            ("Test Sound outside the quarters", ["10:16:00.200"], ["Test Sound at 10:16:00"]),
            ("Test Sound between two calls of a chime",
             ["11:45:00.000", "11:45:00.400", "11:45:01.000", "11:45:02.000"],
             ["Test Sound at 11:45:00", "chime at 11:45:00: 3 calls"]),
            ("Test Sound a second after a quarter past's one call",
             ["12:15:00.000", "12:15:01.100"],
             ["chime at 12:15:00: 1 call", "Test Sound at 12:15:01"]),
            # A host that held a call back: the calls after it a period on.
            ("the full hour with a call held back 0.7 s",
             ["11:00:00.100", "11:00:01.100", "11:00:02.800", "11:00:03.800"],
             ["chime at 11:00:00: 4 calls"]),
            ("the full hour held back 2.5 s after its first call",
             ["11:00:00.100", "11:00:02.805", "11:00:03.806", "11:00:04.806"],
             ["chime at 11:00:00: 4 calls"]),
            ("Test Sound between two calls of a stalled chime",
             ["11:00:00.100", "11:00:01.100", "11:00:02.800", "11:00:03.200", "11:00:03.800"],
             ["Test Sound at 11:00:03", "chime at 11:00:00: 4 calls"]),
            ("a call 9 ms short of the period still counts into the chime",
             ["10:30:00.100", "10:30:01.091"], ["chime at 10:30:00: 2 calls"]),
            ("Test Sound in a quarter's minute, after its chime",
             ["10:30:00.100", "10:30:01.100", "10:30:03.000", "10:30:40.000"],
             ["chime at 10:30:00: 2 calls", "Test Sound at 10:30:03", "Test Sound at 10:30:40"]),
            ("Test Sound a while after a chime", ["12:30:00.000", "12:30:01.000", "12:30:09.000"],
             ["chime at 12:30:00: 2 calls", "Test Sound at 12:30:09"]),
        ]
        for what, calls, lines in cases:
            with self.subTest(what):
                self.assertEqual(sum(told(calls), []), lines)

    def test_a_chime_is_told_once_its_last_call_has_come(self):
        # However late its last call: a stalled host delays it.
        lines, _ = told(["13:00:00.000", "13:00:01.000", "13:00:02.000", "13:00:09.000"])
        self.assertEqual(lines, ["chime at 13:00:00: 4 calls"])
        lines, at_the_end = told(["13:00:00.000", "13:00:01.000"])
        self.assertEqual(lines, [], "told while its third call could still come")
        self.assertEqual(at_the_end, ["chime at 13:00:00: 2 calls"], "as far as it came")

    def test_a_chime_cut_short_by_another_quarter_s_is_told_as_far_as_it_came(self):
        # The clock set forward from the full hour into the quarter past.
        lines, _ = told(["13:00:00.000", "13:00:01.000", "13:15:00.200"])
        self.assertEqual(lines, ["chime at 13:00:00: 2 calls", "chime at 13:15:00: 1 call"])

    def test_across_a_wrap_of_the_tick_count(self):
        lines, _ = told(["14:00:00.000", "14:00:01.000", "14:00:02.000", "14:00:03.000"],
                        first_tick=TICK_WRAP - 1500)
        self.assertEqual(lines, ["chime at 14:00:00: 4 calls"])


class StatusLine(unittest.TestCase):
    def written(self, fds, steps):
        """What the output shows after the steps, read from the other end."""
        reader, writer = fds
        output = Output(writer)
        for step, text in steps:
            getattr(output, step)(text)
        os.close(writer)
        data = b""
        while True:
            try:
                chunk = os.read(reader, 4096)
            except OSError:  # a pseudo-terminal's end, closed
                break
            if not chunk:
                break
            data += chunk
        os.close(reader)
        return data.decode()

    steps = [("status", "Aktuelle Uhrzeit: 10:14:59"), ("status", "Aktuelle Uhrzeit: 10:14:59"),
             ("status", "short"), ("status", "Aktuelle Uhrzeit: 10:15:01"),
             ("line", "chime at 10:15:00: 1 call"), ("status", "Aktuelle Uhrzeit: 10:15:02")]

    def test_on_a_terminal_rewritten_in_place_and_ended_before_a_line(self):
        shown = self.written(os.openpty(), self.steps).replace("\r\n", "\n")
        self.assertEqual(shown, "\rrun: Aktuelle Uhrzeit: 10:14:59"
                                "\r" + "run: short".ljust(len("run: Aktuelle Uhrzeit: 10:14:59")) +
                                "\rrun: Aktuelle Uhrzeit: 10:15:01"
                                "\nrun: chime at 10:15:00: 1 call\n"
                                "\rrun: Aktuelle Uhrzeit: 10:15:02")

    def test_through_a_pipe_only_the_lines(self):
        self.assertEqual(self.written(os.pipe(), self.steps), "run: chime at 10:15:00: 1 call\n")


if __name__ == "__main__":
    unittest.main()
