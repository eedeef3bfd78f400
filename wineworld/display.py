"""A private, invisible X display: Xvfb picks a free number itself and says
it through a pipe (-displayfd), so no number is guessed and none is taken
from another world."""

import os
import select

from wineworld.processes import CUT, TIME, end_process, poll, start_alone

# Every world's screen; make run's on a smaller one is tried on one of its own.
SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 800
# Xvfb says its number within a second or two, even on a loaded machine.
DISPLAY_LIMIT_S = 20


class DisplayError(Exception):
    pass


class NumberReader:
    """What Xvfb writes to the pipe: its number and a newline, once it listens."""

    def __init__(self, fd):
        self.fd = fd
        self.said = b""
        self.closed = False

    def done(self):
        while not self.closed and select.select([self.fd], [], [], 0)[0]:
            data = os.read(self.fd, 64)
            self.closed = not data
            self.said += data
        return self.closed or b"\n" in self.said

    def number(self):
        line, newline, _ = self.said.partition(b"\n")
        return line.strip().decode() if newline and line.strip().isdigit() else None


def start_private_display(env, log, cut=None, screen=(SCREEN_WIDTH, SCREEN_HEIGHT)):
    """Starts Xvfb with a screen of that width and height, its messages to
    the open file log; returns (its Popen, the display's name such as
    ":3"), or None when cut() said so first. On every way out but a display
    that answers, Xvfb is ended again."""
    read_end, write_end = os.pipe()
    try:
        try:
            width, height = screen
            proc = start_alone(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                f"{width}x{height}x24", "-nolisten", "tcp"], env=env,
                               stdout=log, stderr=log, pass_fds=(write_end,))
        finally:
            os.close(write_end)
    except OSError as e:
        os.close(read_end)
        raise DisplayError(f"Xvfb did not start: {e}") from e
    answered = False
    try:
        reader = NumberReader(read_end)
        outcome = poll(reader.done, DISPLAY_LIMIT_S, cut=cut)
        if outcome == CUT:
            return None
        if outcome == TIME:
            raise DisplayError(f"the private Xvfb display did not answer within {DISPLAY_LIMIT_S} s")
        if reader.number() is None:
            raise DisplayError("the private Xvfb display did not start")
        answered = True
        return proc, f":{reader.number()}"
    finally:
        os.close(read_end)
        if not answered:
            end_process(proc)
