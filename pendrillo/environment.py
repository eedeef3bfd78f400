"""The PENDRILLO_* variables of the environment, all listed here: the
settings a user can give (README.md's table of settings says what each
does), and the variables that the build and the harness set for
themselves, which are no settings. Any other is most likely a setting
misspelt, which would change nothing without a word: make run, make test,
make bench-program and make soak say so in one line each, naming the
setting nearest to it, and go on.

    python3 -m pendrillo.environment COMMAND     (the Makefile's check-settings)

COMMAND, the make target, begins each line, as make run's lines begin with
"run: ".

Going on rather than refusing: the variable changes nothing, so the
command does what it would do without it; and a name that is no setting
need not be a mistake (a shell's profile may hold one of an older or a
newer checkout), while refusing would hold up every command until it is
unset. A setting's bad value is refused, for the command would not do what
was asked (wineworld/settings.py)."""

import argparse
import difflib
import os
import sys

from pendrillo.run import DESKTOP_VARIABLE, LOG_VARIABLE, PREFIX_VARIABLE
from wineworld import kind as kinds
from wineworld import runner
from wineworld import waits
from wineworld import world as worlds

PREFIX = "PENDRILLO_"
SETTINGS = (
    kinds.FORCE_VARIABLE, PREFIX_VARIABLE, LOG_VARIABLE, DESKTOP_VARIABLE,
    # the rounds of the reliability tests (tests/e2e/test_reliability.py) and
    # of the stress run (tests/terminal/stress_make_run.py)
    "PENDRILLO_RACE_ROUNDS", "PENDRILLO_STORM_MESSAGES", "PENDRILLO_STRESS_ROUNDS",
    # the one factor of the waits' time-outs (wineworld/waits.py)
    waits.FACTOR_VARIABLE,
)
TOOLS_OWN = (
    runner.STATE_VARIABLE, worlds.MARK, worlds.WITHIN,
    # what CTest hands the tests that read the build (the release's, the
    # world's own, the PE reader's, the check that every test is registered)
    "PENDRILLO_BUILD_DIR", "PENDRILLO_BUILD_TYPE",
    # what a lingering end hands gdb's script (tests/support/linger.py), and
    # the mark of the processes' own test (wineworld/tests/test_processes.py)
    "PENDRILLO_HOLD_S", "PENDRILLO_HOLD_READY", "PENDRILLO_TEST_MARK",
)


def misspelt(environ):
    """Each PENDRILLO_* variable of environ that is neither a setting nor
    the tools' own, in order, with the setting nearest to its name."""
    known = set(SETTINGS) | set(TOOLS_OWN)
    return [(name, difflib.get_close_matches(name, SETTINGS, n=1, cutoff=0)[0])
            for name in sorted(environ) if name.startswith(PREFIX) and name not in known]


def line(name, nearest):
    return f"{name} is no setting, so it changes nothing (the nearest setting is {nearest})"


def main(argv, environ):
    parser = argparse.ArgumentParser(prog="python3 -m pendrillo.environment")
    parser.add_argument("command", help="the make target whose line it is (run, test...)")
    command = parser.parse_args(argv).command
    for name, nearest in misspelt(environ):
        print(f"{command}: {line(name, nearest)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], os.environ))
