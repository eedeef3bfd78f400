"""What make run's terminal shows once Ctrl-C is typed, without Wine: its
lines written to a pseudo-terminal of their own, whose driver echoes each
^C typed (ECHOCTL) where the cursor stands, as a terminal's does. The
status line ends as it stood, and no ^C stays in sight."""

import os
import select
import unittest

from pendrillo.run_view import ECHOED_CTRL_C, Output
from tests.terminal.screen import on_screen, written
from wineworld.registry import MODULE
from wineworld.waits import MOMENT_S, wait

# CTest runs the module as one test, terminal.ctrl_c_echo.
ctest_name = "terminal.ctrl_c_echo"
ctest_split = MODULE

CTRL_C = b"\x03"
STATUS = "Aktuelle Uhrzeit: 10:15:03"
CLOSING = "closing the clock (Ctrl-C again stops it at once)"
STOPPING = "stopping the clock at once"


class Echo(unittest.TestCase):
    def setUp(self):
        self.terminal, self.line = os.openpty()
        self.addCleanup(os.close, self.terminal)
        self.addCleanup(os.close, self.line)
        self.output = Output(self.line)
        self.typed = 0
        self.output.interrupted = lambda: self.typed > 0
        self.shown = ""
        self.written = ""
        write = self.output.write

        def write_and_keep(text):
            write(text)
            self.written += text
        self.output.write = write_and_keep

    def type_ctrl_c(self):
        """^C on the terminal once what was written so far shows, as a
        person types it, and then once its driver has echoed it. (A ^C
        typed throws away what the terminal has not shown yet: on a busy
        host, a line written just before it.)"""
        self.wait_shown(f"what was written before ^C number {self.typed + 1} to show",
                        lambda shown: shown.replace(ECHOED_CTRL_C, "") == self.written)
        os.write(self.terminal, CTRL_C)
        self.typed += 1

        self.wait_shown(f"the echo of ^C number {self.typed}",
                        lambda shown: shown.count(ECHOED_CTRL_C) == self.typed)

    def wait_shown(self, what, done):
        """What the terminal shows, with its line ends as written (the
        driver writes a line's end as a carriage return and a line feed),
        once done(it) holds: the driver echoes at once, and the wait is the
        control that it does."""
        def look():
            self.read(0.1)
            return self.shown.replace("\r\n", "\n")
        return wait(look, what, MOMENT_S, done=done, interval=0)

    def read(self, timeout):
        ready, _, _ = select.select([self.terminal], [], [], timeout)
        if ready:
            self.shown += os.read(self.terminal, 4096).decode()

    def screen(self):
        """The lines as the terminal shows them, once all that was written shows."""
        self.wait_shown("what was written to show",
                        lambda shown: shown.replace(ECHOED_CTRL_C, "") == self.written)
        return [on_screen(parts) for parts in written(self.shown)]

    def test_over_the_status_line_and_at_a_line_s_start(self):
        steps = [  # what happens, in order: a status line, a line, or ^C typed
            ("status", STATUS), ("ctrl_c", None), ("line", CLOSING),
            ("ctrl_c", None), ("line", STOPPING),
        ]
        for step, text in steps:
            if step == "ctrl_c":
                self.type_ctrl_c()
            else:
                getattr(self.output, step)(text)
        self.assertEqual([line.rstrip() for line in self.screen()],
                         [f"run: {STATUS}", f"run: {CLOSING}", f"run: {STOPPING}", ""],
                         repr(self.shown))


if __name__ == "__main__":
    unittest.main()
