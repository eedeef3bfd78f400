"""The one way the tooling handles the signals that end it by hand, by a
closed terminal or by CTest (SIGINT, SIGTERM, SIGHUP): the test runner,
`make run`, the world's own commands and the benchmarks alike."""

import signal
import sys

ENDING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Signals:
    """Counts the ending signals from the moment it is made, so that a wait
    can be cut short (came, since) and what was started ended before the
    program ends; last is the latest one's number. A hang-up comes twice,
    or more (from the kernel, and from the shell that ran the program): it
    counts once, and on_hang_up() then runs, once.

    With exits, the first signal also ends the program as SystemExit (128 +
    the signal) does, so that a world opened with `opened` is stopped on the
    way out: for a caller that does long work of its own rather than waits
    that a cut could cut short (the benchmarks). A signal that comes while
    it ends only counts."""

    def __init__(self, exits=False, on_hang_up=lambda: None):
        self.count = self.last = 0
        self.hung_up = False
        self.exits = exits
        self.on_hang_up = on_hang_up
        for sig in ENDING:
            signal.signal(sig, self.heard)

    def heard(self, signum, frame):
        if signum == signal.SIGHUP:
            if self.hung_up:
                return
            self.hung_up = True
        self.count += 1
        self.last = signum
        if signum == signal.SIGHUP:
            self.on_hang_up()
        if self.exits and self.count == 1:
            sys.exit(128 + signum)

    def came(self):
        """Whether a signal has come."""
        return self.count > 0

    def since(self, seen):
        """A cut for a wait: a signal has come since the count seen."""
        return lambda: self.count != seen

    def from_now(self):
        """A cut for a wait: a signal has come since this moment."""
        return self.since(self.count)
