"""A private, invisible X display: Xvfb picks a free number itself and says
it through a pipe (-displayfd), so no number is guessed and none is taken
from another world."""

import os
import select
import time

from wineworld.processes import end_session, start_alone

SCREEN = "1280x800x24"
SCREEN_WIDTH = 1280


class DisplayError(Exception):
    pass


def start_private_display(env, log, timeout=10.0):
    """Starts Xvfb, its messages to the open file log; returns (its Popen,
    the display's name such as ":3")."""
    read_end, write_end = os.pipe()
    try:
        proc = start_alone(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                            "-nolisten", "tcp"], env=env, stdout=log, stderr=log,
                           pass_fds=(write_end,))
    except OSError as e:
        os.close(read_end)
        os.close(write_end)
        raise DisplayError(f"Xvfb did not start: {e}") from e
    os.close(write_end)
    try:
        number = read_number(read_end, timeout)
    finally:
        os.close(read_end)
    if number is None:
        end_session(proc)
        raise DisplayError("the private Xvfb display did not start")
    return proc, f":{number}"


def read_number(fd, timeout):
    """The line Xvfb writes once it listens; None if it ends or says
    nothing in time."""
    said = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in said:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        data = os.read(fd, 64)
        if not data:
            return None
        said += data
    number = said.split(b"\n", 1)[0].strip()
    return number.decode() if number.isdigit() else None
