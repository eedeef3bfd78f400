"""The running program seen from outside: its windows and caption, its single
instance, the ways it ends, and its menu commands."""

import os
import signal
import time
import unittest

from tests.support.clock import ClockTestCase
from tests.support.linger import lingering_at_exit
from pendrillo.local_time import caption_seconds, clear_of_quarters, tz_placing_local_time
from pendrillo.names import (CAPTION_RE, HIDDEN_CLASS, IDM_ABOUT, IDM_EXIT, IDM_TESTSOUND,
                             MAIN_CLASS, REFUSAL_CAPTION, TITLE)
from pendrillo.clock import described, ticks_on
from wineworld.waits import MOMENT_S, START_S, wait
from wineworld.win32 import SC_CLOSE, SC_RESTORE, WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND, WM_TIMER

from wineworld.display import SCREEN_WIDTH  # of the world's Xvfb screen

FOREIGN_CLASS = "ProbeForeignWindow"  # of the window the probe holds

# The names by which other programs find a running clock, and an older copy
# finds a newer one, letter for letter. pendrillo.names reads them from the
# program's own header, as the program does, so a rename there changes both
# at once; the world outside still knows these.
KNOWN_NAMES = {
    "title": "Pendrillo-Emulator",
    "main class": "WndClassName",
    "hidden class": "WndClassName_hidden",
    "mutex": "Pendrillo-Emulator-Instance",
    "refusal caption": "Process already running!",
}


class Startup(ClockTestCase):
    def test_caption_shows_the_local_time_and_only_the_hidden_window_keeps_the_title(self):
        # An offset of hours, minutes and seconds from universal time: the
        # caption must follow the local clock, not the universal one.
        tz, offset = tz_placing_local_time(10 * 3600 + 20 * 60 + 17)
        clock, main = self.running_clock(tz, caption_wait=3)
        caption = self.wait_for_caption(main.hwnd)
        local_now = (time.time() + offset) % 86400
        self.assertLess(abs(caption_seconds(caption) - local_now), 1.5, caption[0])

        # It is rewritten every second, one second on each time. A tick held
        # back by the host rightly shows the current second, so a step of k
        # seconds is allowed only where the probe, which reads the caption
        # every millisecond, saw the caption before it stay at least k - 1
        # seconds.
        seen = self.probe.sample(main.hwnd, 2300)
        self.assertGreaterEqual(len(seen), 3, seen)
        readings = [(tick, caption_seconds(CAPTION_RE.match(text))) for tick, text in seen]
        steps = [(b - a, tick_b - tick_a) for (tick_a, a), (tick_b, b) in zip(readings, readings[1:])]
        for step, held_ms in steps:
            self.assertTrue(step == 1 or (step > 1 and held_ms >= (step - 1) * 1000),
                            f"a step of {step} s after the caption stayed {held_ms} ms: {seen}")

        titled = self.probe.find(title=TITLE)
        self.assertEqual([(w.cls, w.visible) for w in titled], [(HIDDEN_CLASS, False)])
        main = self.probe.find(cls=MAIN_CLASS)[0]
        self.assertTrue(main.visible and main.iconic, "shown minimised")
        self.assertEqual(main.pid, titled[0].pid)
        self.close_and_expect_exit(clock)

    def test_restored_main_window_stands_at_the_top_right_corner(self):
        clock = self.start_clock(args=("--ignored", "argument"))
        main = self.held_main_window()
        self.probe.post(main.hwnd, WM_SYSCOMMAND, SC_RESTORE)
        rect = wait(lambda: self.probe.rect(main.hwnd), "the restored window", MOMENT_S,
                    done=lambda r: r[1] >= 0 and r[0] > 0)
        self.assertEqual(rect, (SCREEN_WIDTH - 300, 0, SCREEN_WIDTH, 45))
        self.close_and_expect_exit(clock)


class Closing(ClockTestCase):
    def test_exit_close_box_and_close_request_to_the_hidden_window_end_with_0(self):
        ways = {
            "Exit command": lambda main, hidden: self.probe.post(main, WM_COMMAND, IDM_EXIT),
            "close box": lambda main, hidden: self.probe.post(main, WM_SYSCOMMAND, SC_CLOSE),
            "close request to the hidden window":
                lambda main, hidden: self.probe.post(hidden, WM_CLOSE),
        }
        for name, close in ways.items():
            with self.subTest(name):
                clock, main = self.running_clock()
                hidden = self.probe.find(cls=HIDDEN_CLASS)[0]
                close(main.hwnd, hidden.hwnd)
                self.assert_exit_code(clock, main, 0)
                self.assertEqual(self.probe.find(cls=MAIN_CLASS), [])

    def test_commands_with_a_notification_code_or_unknown_identifiers_do_nothing(self):
        # Far from a quarter hour, so that any sound call is the commands' doing.
        tz, _ = tz_placing_local_time(10 * 3600 + 5 * 60)
        clock, main = self.running_clock(tz)
        hidden = self.probe.find(cls=HIDDEN_CLASS)[0]
        for wparam in (1 << 16 | IDM_EXIT, 1 << 16 | IDM_TESTSOUND, 1 << 16 | IDM_ABOUT,
                       0xFFFF0000 | IDM_EXIT, 0, 3, 101, 112):
            self.probe.post(main.hwnd, WM_COMMAND, wparam)
        # Timer messages the program did not arm pass to the default handling.
        for wparam in (0, 3, 1 << 16 | 1):
            self.probe.post(main.hwnd, WM_TIMER, wparam)
            self.probe.post(hidden.hwnd, WM_TIMER, wparam)
        time.sleep(1.5)
        self.assertIsNone(clock.proc.poll(), "the program ended")
        self.assertEqual(self.boxes(), [])
        self.assert_no_sound_calls(clock, main)
        self.wait_for_caption(main.hwnd)
        self.close_and_expect_exit(clock)

    def close_lingering(self, clock, main):
        """Closes the clock while gdb holds its Unix side in exit() longer
        than Wine waits for it: Wine kills it, and Windows still gives the
        code it exited with."""
        with lingering_at_exit(clock.proc.pid) as linger:
            self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
            self.assertEqual(clock.wait_exit(hopeless=ticks_on(self.probe, main)), -signal.SIGKILL,
                             "Wine's status of the process")
        self.assertTrue(linger.killed, linger.account())
        self.assert_exit_code(clock, main, 0)

    def test_its_exit_code_is_windows_own_even_when_wine_kills_its_lingering_end(self):
        # Clear of the quarters it has not chimed: no sound threads.
        clock, main = self.running_clock(clear_of_quarters())
        self.close_lingering(clock, main)

    def test_so_too_after_a_chime_whose_threads_wine_ends_with_it(self):
        # Started in a quarter's minute it chimes at once, and Wine's sound
        # threads stay up until the process ends, which ends them (SIGQUIT).
        tz, _ = tz_placing_local_time(10 * 3600 + 15 * 60 + 2)
        clock, main = self.running_clock(tz)
        self.wait_for_sounds(clock, "the chime to have played", lambda sounds: sounds[0], START_S)
        threads = os.listdir(f"/proc/{clock.proc.pid}/task")
        self.assertGreater(len(threads), 1, "Wine's sound threads")
        self.close_lingering(clock, main)

    def test_without_a_window_system_it_ends_at_once_with_2(self):
        # No X display: Wine cannot create the windows. With no main window
        # there is nothing to tick and nothing to close.
        clock = self.start_clock(env={"DISPLAY": ""})
        self.assertEqual(clock.wait_exit(), 2)
        self.assertEqual(self.probe.find(cls=MAIN_CLASS), [])


class SingleInstance(ClockTestCase):
    def assert_refused(self, start):
        """Starts a copy with start() and sees it refused: the refusal box
        with its text, no window of the program's own, and exit code 1 once
        the box is dismissed."""
        clock, box = self.refused_start(start)
        texts = [text for _, _, _, cls, text in self.probe.children(box.hwnd) if cls == "Static"]
        # The box as the user reads it, word for word.
        self.assertEqual(box.title, KNOWN_NAMES["refusal caption"])
        self.assertIn("Already one instance of this process running!", texts)
        own = [w for w in self.probe.windows() if w.pid == box.pid and w.cls in
               (MAIN_CLASS, HIDDEN_CLASS)]
        self.assertEqual(own, [])
        self.probe.hold_process(box.pid)
        self.probe.post(box.hwnd, WM_COMMAND, 1)  # IDOK
        self.assert_exit_code(clock, box, 1)

    def test_second_start_is_refused_after_the_caption_has_turned_into_the_time(self):
        first, _ = self.running_clock()
        self.assert_refused(self.start_clock)
        self.assertEqual(len(self.probe.find(cls=MAIN_CLASS)), 1)
        self.close_and_expect_exit(first)

    def test_refused_copies_still_showing_their_boxes_do_not_refuse_a_start_once_none_runs(self):
        for refused_count in (1, 3):
            with self.subTest(refused_copies=refused_count):
                first, _ = self.running_clock()
                refused = [self.start_clock() for _ in range(refused_count)]
                wait(lambda: self.boxes(REFUSAL_CAPTION), f"{refused_count} refusal boxes",
                     refused_count * START_S, done=lambda boxes: len(boxes) == refused_count,
                     show=described)
                self.close_and_expect_exit(first)
                # Nobody has clicked OK yet: every refused copy still runs.
                self.assertEqual([c.proc.poll() for c in refused], [None] * refused_count,
                                 "the refused copies' exit codes")
                again, _ = self.running_clock()
                self.assertEqual(len(self.boxes(REFUSAL_CAPTION)), refused_count,
                                 "the new start was refused")
                # And now the new clock is the one that refuses a start.
                self.assert_refused(self.start_clock)
                self.close_and_expect_exit(again)
                boxes = self.boxes(REFUSAL_CAPTION)
                for box in boxes:
                    self.probe.hold_process(box.pid)
                    self.probe.post(box.hwnd, WM_COMMAND, 1)
                for clock, box in zip(refused, boxes):  # each box is one refused copy's
                    self.assert_exit_code(clock, box, 1)

    def test_a_killed_clock_leaves_nothing_that_refuses_the_next_start(self):
        killed, _ = self.running_clock()
        killed.kill()
        wait(lambda: self.probe.find(title=TITLE) + self.probe.find(cls=MAIN_CLASS),
             "the killed clock's windows to go", START_S, done=lambda left: not left,
             show=described)
        clock, _ = self.running_clock()
        self.assertEqual(self.boxes(REFUSAL_CAPTION), [])
        self.assert_refused(self.start_clock)
        self.close_and_expect_exit(clock)

    def mutex_exists(self, name):
        """Whether a mutex of that name exists, as the probe's try to create
        it tells; it lets go of its handle at once either way."""
        answer = self.probe.cmd("hold-mutex", name)
        self.probe.drop_mutex()
        return answer == [["0"]]

    def test_a_running_clock_is_found_by_the_names_the_world_knows(self):
        """Other programs find a running clock by its title and its classes,
        an older copy finds it by its mutex, and a refused copy's box bears
        its caption (assert_refused), each by the letters of KNOWN_NAMES.
        Once the clock has ended none is found: what was found was the
        clock's."""
        clock, main = self.running_clock()
        title, hidden_class = KNOWN_NAMES["title"], KNOWN_NAMES["hidden class"]
        main_class, mutex = KNOWN_NAMES["main class"], KNOWN_NAMES["mutex"]
        self.assertEqual([(w.cls, w.pid) for w in self.probe.find(title=title)],
                         [(hidden_class, main.pid)],
                         f"the windows titled {title!r}: the clock's hidden one of class "
                         f"{hidden_class!r} alone")
        self.assertEqual([w.hwnd for w in self.probe.find(cls=main_class)], [main.hwnd],
                         f"the windows of class {main_class!r}: the clock's main window alone")
        self.assertTrue(self.mutex_exists(mutex), f"no mutex {mutex!r} while the clock runs")
        self.assert_refused(self.start_clock)
        self.close_and_expect_exit(clock)
        self.assertEqual(self.probe.find(title=title) + self.probe.find(cls=main_class), [])
        self.assertFalse(self.mutex_exists(mutex), f"the mutex {mutex!r} outlived the clock")
    def test_a_window_whose_title_only_resembles_the_clock_s_refuses_nothing(self):
        """A title with a space and a letter outside ASCII, carried whole to
        the probe and back: the probe finds the window by it, and a start
        beside it runs."""
        resembling = "Pendrillo Emulator é"
        held = self.probe.hold_window(resembling)
        try:
            self.assertEqual([(w.hwnd, w.cls) for w in self.probe.find(title=resembling)],
                             [(held, FOREIGN_CLASS)],
                             f"the windows held: {described(self.probe.find(cls=FOREIGN_CLASS))}")
            self.assertEqual(self.probe.find(title=TITLE), [])
            clock, _ = self.running_clock()
            self.close_and_expect_exit(clock)
        finally:
            self.probe.drop_window()

    def test_either_mark_of_a_running_copy_alone_refuses_the_start(self):
        """A window with the clock's title (of another class), or the
        clock's mutex held by another process while no window bears the
        title: each alone refuses a start, and once it is let go the next
        start runs."""
        title, mutex = KNOWN_NAMES["title"], KNOWN_NAMES["mutex"]
        marks = {  # how to hold it and let it go, the classes of the windows with the title
            "a foreign window with the title":
                (lambda: self.probe.hold_window(title), self.probe.drop_window, [FOREIGN_CLASS]),
            "the mutex, held by another process":
                (lambda: self.probe.hold_mutex(mutex), self.probe.drop_mutex, []),
        }
        for mark, (hold, drop, titled) in marks.items():
            with self.subTest(mark):
                hold()
                try:
                    self.assertEqual([w.cls for w in self.probe.find(title=title)], titled)
                    self.assert_refused(self.start_clock)
                finally:
                    drop()
                clock, _ = self.running_clock()
                self.close_and_expect_exit(clock)


if __name__ == "__main__":
    unittest.main()
