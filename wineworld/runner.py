"""A test in a world of its own: the world is started (its prefix copied
from the build's template), the test runs in it, the world is stopped and
its folder kept, with the test's traces and the world's logs, until the
world is next started. CTest runs every Windows test so, and a person runs
any one test so from a clean shell, in the checkout's root:

    python3 -m wineworld test tests.e2e.test_sound [Sound.test_x ...]
    python3 -m wineworld test build/windows/tests/unit/clock_tests_windows.exe [ARGS...]
    python3 -m wineworld test --script tests.terminal.stress_make_run [ARGS...]

A test module, named by its dotted path from the checkout's root as Python
imports it, runs under unittest, the names given (classes, or
Class.method) or else the whole module; a script, a module too, runs with
the arguments given; a Windows program, named by its path, runs under the
world's Wine, as its 64-bit twin under 64-bit Wine. Each runs in the
checkout's root, where Python finds every package of the checkout, and
finds its world through STATE_VARIABLE. A test that is not there ends the
command at once, with "no such module: NAME" or "no such file: PATH",
before any world.
"""

import importlib.util
import os
import sys

from wineworld import templates
from wineworld import world as worlds
from wineworld.checkout import ROOT
from wineworld.processes import DONE, end_process, poll, shell_status, start_alone
from wineworld.signals import Signals

STATE_VARIABLE = "PENDRILLO_WINE_STATE"
# A test asked to end (a signal came) gets this long before it is killed.
TEST_END_GRACE_S = 10


def is_program(test):
    """A Windows program is named by its path; a module by its dotted name."""
    return test.lower().endswith(".exe") or os.sep in test


def missing(test):
    """What is wrong with a test that is not there, or None."""
    if test.endswith(".py"):
        dotted = os.path.splitext(os.path.relpath(os.path.abspath(test), ROOT))[0]
        return (f"a test module is named as Python imports it from the checkout's root, "
                f"{dotted.replace(os.sep, '.')}, not by its file {test}")
    if is_program(test):
        return None if os.path.isfile(test) else f"no such file: {test}"
    try:
        found = importlib.util.find_spec(test) is not None
    except (ImportError, ValueError):
        found = False
    return None if found else f"no such module: {test}"


def default_world_name(test, names):
    """The world's folder name for a test: its package's last part and its
    module (or the program's name), and the names asked for
    (build/worlds/e2e.test_sound.Sound, say)."""
    base = os.path.splitext(os.path.basename(test))[0] if is_program(test) else \
        ".".join(test.split(".")[-2:])
    return ".".join([base, *names]).replace(os.sep, "_")


def test_command(test, names, script):
    """The command of a test module (under unittest) or a script, run in
    the checkout's root."""
    if script:
        return [sys.executable, "-m", test, *names]
    selected = [f"{test}.{name}" for name in names] or [test]
    return [sys.executable, "-m", "unittest", "-v", *selected]


def run(test, names, build, state, kind, environ, script=False, desktop=None):
    """Runs the test in its world: the test's exit status (128 + the signal
    for one ended by a signal, which also cuts the world's start short and
    ends the test, and the world, before the runner ends)."""
    signals = Signals()
    try:
        options = templates.test_world(build, kind, signals, desktop)
        with worlds.opened(state, kind, options, base_env=environ, signals=signals) as world:
            if not is_program(test):
                args, cwd = test_command(test, names, script), ROOT
                # The test is a process of its world, and so is all it starts:
                # ending the world ends what the test left, a world of its own
                # (make run's) too.
                env = {**environ, **world.marks, STATE_VARIABLE: state}
            else:
                args, cwd = world.kind.wine(world.program(test), *names), os.getcwd()
                env = world.environment(base=environ)
            status = run_to_end(args, cwd, env, signals)
    except worlds.Cut:
        status = 128 + signals.last
    say_where(state)
    return status


def run_to_end(args, cwd, env, signals):
    """Runs the test in a session of its own, its output the runner's; a
    signal to the runner ends it."""
    proc = start_alone(args, env=env, cwd=cwd, stdout=None, stderr=None)
    if poll(lambda: proc.poll() is not None, float("inf"), cut=signals.came) != DONE:
        end_process(proc, grace=TEST_END_GRACE_S)
        return 128 + signals.last
    return shell_status(proc.returncode)


def say_where(state):
    print(f"wineworld: the test's world was {state}: its traces (*.trace), the logs of its "
          f"display, sound server and prefix (*.log) and its prefix stay there until it is "
          f"next started", flush=True)


def main(args, build, kind, environ):
    state = os.path.abspath(args.world or os.path.join(
        build, "worlds", default_world_name(args.test, args.names)))
    return run(args.test, args.names, build, state, kind, environ, args.script, args.desktop)
