"""Waits on something outside: a window, a caption, a process, a file. A
wait reads the state with its look, until done(state) holds; it fails at
once where hopeless(state) gives a reason (it can tell that the state will
never come), and on time-out; either way its message names what it waited
for and the last state it saw.

The waits' time-outs are the few below, each for a kind of step, in
seconds as a quiet host needs them, times the one factor that
PENDRILLO_WAIT_FACTOR sets for a slow host (1 unless it is set). No bound
that judges the clock lives here: those stay as they are, whatever the
host."""

import os

from wineworld import settings
from wineworld.processes import DONE, poll

FACTOR_VARIABLE = "PENDRILLO_WAIT_FACTOR"

# What a program does at once: a message handled, a box shown or gone, a
# caption rewritten, a sound call made or a trace line written.
MOMENT_S = 5
# A program's start to its first window, or to its refusal box.
START_S = 10
# A program's end once asked, Wine's end of its process included (which
# may lag on a loaded host).
END_S = 15
# Wine's slower steps: an installer's window or page, an answer of the
# probe, of xdotool or of ImageMagick on a loaded host.
WINE_STEP_S = 30
# A stage of a world or of a run: a display, a sound server, a desktop's
# services, a debugger attached.
STAGE_S = 60
# make's build and a prefix prepared from nothing: the longest a run takes
# to come up.
PREPARATION_S = 240


def factor(environ=os.environ):
    """The factor of every time-out: a whole number of 1 or more."""
    return settings.count(environ, FACTOR_VARIABLE, 1)


def scaled(seconds):
    """A time-out of the table (or one made of its entries) for this host."""
    return seconds * factor()


class WaitFailed(AssertionError):
    """A wait that timed out, or gave up for its state could no longer
    come. In a test, a failure."""


def wait(look, what, timeout, *, done=bool, hopeless=None, show=repr, interval=0.05):
    """Looks until done(look()) holds, and returns what the look saw.
    Raises WaitFailed once hopeless(seen) gives a reason, or once timeout
    seconds (scaled) have passed, naming what it waited for and what it
    saw last, as show(seen) writes it. A look may itself wait (the probe's
    await commands): interval is the pause between two looks."""
    limit = scaled(timeout)
    seen = []

    def settled():
        seen[:] = [look()]
        if done(seen[0]):
            return True
        reason = hopeless(seen[0]) if hopeless else None
        if reason:
            raise WaitFailed(f"gave up waiting for {what}: {reason}; last seen: {show(seen[0])}")
        return False
    if poll(settled, limit, interval=interval) != DONE:
        raise WaitFailed(f"timed out after {limit:g} s waiting for {what}; last seen: "
                         f"{show(seen[0])}")
    return seen[0]
