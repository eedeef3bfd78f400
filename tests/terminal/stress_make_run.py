"""`make run` ended by Ctrl-C twice, round after round: on a pseudo-terminal,
with a display and without one, while the clock chimes its full hour. The
second ^C comes 0 ms to 1 s after the script says it is closing the clock,
or once the clock has already closed by itself. Every round must end within
5 s of the last press, with the script's last word on how the clock ended,
and leave no process of the run.

    stress_make_run.py [ROUNDS]   (default: PENDRILLO_STRESS_ROUNDS, or 36)

Prints a line per round and a summary; exits 1 when a round failed."""

import collections
import os
import signal
import sys
import time

from tests.terminal.pseudo_terminal import CTRL_C, Runs, user_template
from wineworld import settings
from wineworld.processes import running

ROUNDS_VARIABLE = "PENDRILLO_STRESS_ROUNDS"

# When the run starts, the local time is just past a full hour, so that the
# clock starts its four calls (three seconds of chime) as its caption first
# shows: the first ^C comes while it chimes.
FULL_HOUR = 11 * 3600 + 1
SECOND_PRESS = [0.0, 0.02, 0.1, 0.3, 1.0, "after the clock closed"]
BOUND = 5.0
LAST_WORDS = {
    "run: the clock ended with exit code 0": "closed (0)",
    "run: the clock was stopped at once (killed: exit code 137)": "stopped at once (137)",
}


def press_twice(runs, terminal, second):
    """Ctrl-C, and the second Ctrl-C as the round asks: the time of the
    last press, and whether the second one found the run still there."""
    clock = runs.clock_pid()
    terminal.type(CTRL_C)
    first = time.monotonic()
    terminal.read_until(lambda: "run: closing the clock" in terminal.output, BOUND,
                        "the script's word that it closes the clock")
    if second == "after the clock closed":
        terminal.read_while(BOUND, lambda: not running(clock))
    else:
        terminal.read_while(second)
    if terminal.status is not None or not terminal.type(CTRL_C):
        return first, False
    return time.monotonic(), True


def one_round(template, display, second):
    """What went wrong in one round (None: nothing), and what it showed."""
    runs = Runs(template)
    try:
        terminal = runs.start(display, FULL_HOUR)
        if not display:
            runs.wait_for_sound_stack()  # the chime has begun
        last_press, pressed = press_twice(runs, terminal, second)
        terminal.read_to_end(BOUND)
        if terminal.status is None:
            return runs.report(terminal, f"still running {BOUND:.0f} s after the last ^C"), None
        took = terminal.ended_at - last_press
        outcome = LAST_WORDS.get(terminal.last_word())
        if outcome is None:
            return runs.report(terminal, "no last word on how the clock ended"), None
        if terminal.stray_lines():
            return runs.report(terminal, f"stray lines {terminal.stray_lines()}"), None
        if runs.displays_left() or not runs.wait_until_nothing_left():
            return runs.report(terminal, "processes of the run left behind"), None
        return None, (outcome if pressed else outcome + " before the second ^C", took)
    except AssertionError as e:
        return (runs.report(runs.terminals[-1], str(e)) if runs.terminals else str(e)), None
    finally:
        runs.close()


def main(args):
    try:
        given = {ROUNDS_VARIABLE: args[0]} if args else {}
        rounds = settings.count({**os.environ, **given}, ROUNDS_VARIABLE, 36)
    except settings.SettingError as e:
        print(e, file=sys.stderr)
        return 1
    template = user_template()
    failures = []
    outcomes = collections.Counter()
    slowest = 0.0
    for n in range(rounds):
        display = n % 2 == 0
        second = SECOND_PRESS[n // 2 % len(SECOND_PRESS)]
        what = ("on a display" if display else "no display") + ", second ^C " + (
            second if isinstance(second, str) else f"{second * 1000:.0f} ms after 'closing'")
        failure, result = one_round(template, display, second)
        if failure:
            failures.append((n + 1, what, failure))
            print(f"round {n + 1}/{rounds}: {what}: FAILED: {failure}", flush=True)
            continue
        outcome, took = result
        outcomes[(what.split(",")[0], outcome)] += 1
        slowest = max(slowest, took)
        print(f"round {n + 1}/{rounds}: {what}: {outcome}, ended {took:.2f} s after the "
              f"last ^C, nothing left", flush=True)
    print(f"\n{rounds - len(failures)} of {rounds} rounds passed; the slowest ended "
          f"{slowest:.2f} s after its last ^C (bound {BOUND:.0f} s)")
    for (where, outcome), count in sorted(outcomes.items()):
        print(f"  {where}: {outcome} in {count} rounds")
    for n, what, failure in failures:
        print(f"  round {n} failed ({what}): {failure.splitlines()[0]}")
    return 1 if failures else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main(sys.argv[1:]))
