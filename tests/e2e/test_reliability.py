"""How the program holds up: copies started at the same instant, a storm
of stray messages, and timer messages that name a callback. `make test`
runs short versions; `make reliability` the full-size ones
(PENDRILLO_RACE_ROUNDS, PENDRILLO_STORM_MESSAGES)."""

import time
import unittest

from pendrillo.names import (ABOUT_CAPTION, HIDDEN_CLASS, IDM_ABOUT, MAIN_CLASS, REFUSAL_CAPTION,
                             TITLE)
from tests.support.clock import ClockTestCase
from wineworld.current import count_setting
from wineworld.win32 import (SC_KEYMENU, SC_MOVE, SC_RESTORE, VK_ESCAPE, WM_COMMAND,
                             WM_EXITMENULOOP, WM_EXITSIZEMOVE, WM_KEYDOWN, WM_SYSCOMMAND, WM_TIMER)
from wineworld.waits import MOMENT_S, START_S, wait


class StrayMessagesTestCase(ClockTestCase):
    """A running clock, and its hidden window, for messages from another
    program."""

    def running_clock_and_hidden_window(self):
        clock, main = self.running_clock()
        return clock, main, self.probe.find(cls=HIDDEN_CLASS)[0]


class Reliability(StrayMessagesTestCase):
    """Copies started at the same instant, and stray messages to either
    window."""

    def test_two_starts_at_the_same_instant_leave_exactly_one_running(self):
        rounds = count_setting("PENDRILLO_RACE_ROUNDS", 3)
        for round_ in range(rounds):
            with self.subTest(round=round_):
                a, b = self.start_clock(), self.start_clock()
                box = self.refusal_box()
                main = self.held_main_window()
                self.assertEqual(len(self.probe.find(cls=MAIN_CLASS)), 1)
                self.assertEqual(len(self.boxes(REFUSAL_CAPTION)), 1)
                self.probe.post(box.hwnd, WM_COMMAND, 1)
                refused, = wait(lambda: [c for c in (a, b) if c.proc.poll() is not None],
                                "the refused copy to end", START_S,
                                show=lambda _: f"{a.state()}; {b.state()}")[:1]
                running = b if refused is a else a
                self.assert_exit_code(refused, box, 1)
                self.assertIsNone(running.proc.poll())
                # By handle: the window may have been seen before it was shown.
                self.assertEqual([w.hwnd for w in self.probe.find(cls=MAIN_CLASS)], [main.hwnd])
                self.close_and_expect_exit(running)
        print(f"\n{rounds} rounds of two simultaneous starts done")

    def test_stray_timer_messages_to_the_hidden_window_leave_its_title(self):
        # Only the main window carries the clock's timers; a timer message
        # posted to the hidden one must not turn its title into the time,
        # or a later start would no longer find the running copy.
        # One of them lands before the clock's own first tick of a second.
        clock, main, hidden = self.running_clock_and_hidden_window()
        deadline = time.monotonic() + 2.5
        while time.monotonic() < deadline:
            self.probe.post(hidden.hwnd, WM_TIMER, 1)
            self.probe.post(hidden.hwnd, WM_TIMER, 2)
            time.sleep(0.03)
        self.assertEqual(self.probe.text(hidden.hwnd), TITLE)
        self.assertEqual(self.probe.find(title=TITLE), [self.probe.find(cls=HIDDEN_CLASS)[0]])
        self.assert_still_ticking(clock, main)
        self.close_and_expect_exit(clock)

    def test_a_storm_of_stray_messages_leaves_it_running_and_ticking(self):
        messages = count_setting("PENDRILLO_STORM_MESSAGES", 3000)
        clock, main, hidden = self.running_clock_and_hidden_window()
        taken = int(self.probe.cmd("storm", messages, 20271218,
                                   hex(main.hwnd), hex(hidden.hwnd))[0][0])
        self.assertEqual(taken, messages)
        self.assert_still_ticking(clock, main)
        self.assertEqual(self.probe.text(hidden.hwnd), TITLE)
        self.assertEqual(self.boxes(), [], "a box opened")
        self.close_and_expect_exit(clock)
        print(f"\nstorm: {taken} stray messages taken and survived")


class ForgedTimerCallbacks(StrayMessagesTestCase):
    """Timer messages that name a callback, posted while the clock runs each
    of its message loops."""
    ctest_seconds = 36

    def modal(self, main):
        """Whether the clock's thread tracks a menu, and whether it moves or
        sizes a window."""
        menu, move_size = self.probe.cmd("modal", hex(main.hwnd))[0]
        return menu == "1", move_size == "1"

    def loops(self, main):
        """What the clock's thread is in, for a failure's message."""
        menu, move_size = self.modal(main)
        return (f"menu tracked {menu}, a move or size {move_size}, About boxes "
                f"{len(self.boxes(ABOUT_CAPTION))}")

    def test_timer_messages_naming_a_callback_are_not_called_in_any_loop(self):
        # A timer message's lParam is the address of a timer procedure to
        # call, and another program can post one with any address: here the
        # system's ExitProcess. Every loop the program can be in dispatches
        # messages: its own, the About box's, menu tracking and move/size.
        exit_process = int(self.probe.cmd("proc-address", "kernel32.dll", "ExitProcess")[0][0], 16)
        restore = lambda main: self.probe.post(main.hwnd, WM_SYSCOMMAND, SC_RESTORE)
        loops = {
            "main loop": (None, lambda main: True),
            "About box": (lambda main: self.probe.post(main.hwnd, WM_COMMAND, IDM_ABOUT),
                          lambda main: self.boxes(ABOUT_CAPTION)),
            "system menu": (lambda main: self.probe.post(main.hwnd, WM_SYSCOMMAND, SC_KEYMENU,
                                                         ord(" ")),
                            lambda main: self.modal(main) == (True, False)),
            "menu bar": (lambda main: (restore(main), time.sleep(0.5),
                                       self.probe.post(main.hwnd, WM_SYSCOMMAND, SC_KEYMENU)),
                         lambda main: self.modal(main) == (True, False)),
            "keyboard move": (lambda main: (restore(main), time.sleep(0.5),
                                            self.probe.post(main.hwnd, WM_SYSCOMMAND, SC_MOVE)),
                              lambda main: self.modal(main) == (False, True)),
        }
        for name, (enter, entered) in loops.items():
            # The platform sends the notices that bracket a menu or move loop;
            # posted by another program before the callback, they must not
            # switch off the guard.
            for forged_notices in ((), (WM_EXITMENULOOP, WM_EXITSIZEMOVE)):
                if forged_notices and enter is None:
                    continue
                with self.subTest(name, forged_notices=bool(forged_notices)):
                    clock, main, hidden = self.running_clock_and_hidden_window()
                    if enter:
                        enter(main)
                    wait(lambda: entered(main), f"the {name} to run", MOMENT_S,
                         show=lambda _: self.loops(main))
                    for notice in forged_notices:
                        self.probe.post(main.hwnd, notice)
                    for timer in (0, 1, 2, 3):
                        self.probe.post(main.hwnd, WM_TIMER, timer, exit_process)
                        self.probe.post(hidden.hwnd, WM_TIMER, timer, exit_process)
                    self.assert_still_ticking(clock, main)
                    self.assertTrue(entered(main), f"the {name} ended on its own")
                    self.leave_modal_loops(main)
                    self.close_and_expect_exit(clock)

    def leave_modal_loops(self, main):
        for box in self.boxes(ABOUT_CAPTION):
            self.probe.post(box.hwnd, WM_COMMAND, 1)
        wait(lambda: self.boxes(ABOUT_CAPTION), "the box to close", MOMENT_S,
             done=lambda boxes: not boxes, show=lambda _: self.loops(main))
        for _ in range(2):  # a menu item, then the menu
            if self.modal(main) != (False, False):
                self.probe.post(main.hwnd, WM_KEYDOWN, VK_ESCAPE)
                time.sleep(0.3)
        wait(lambda: self.modal(main), "the menu or move to end", MOMENT_S,
             done=lambda modal: modal == (False, False), show=lambda _: self.loops(main))


if __name__ == "__main__":
    unittest.main()
