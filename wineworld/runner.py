"""A test in a world of its own: the world is started (its prefix copied
from the build's template), the test runs in it, the world is stopped and
its folder kept, with the test's traces and the world's logs, until the
world is next started. CTest runs every Windows test so, and a person runs
any one test so from a clean shell, in the checkout's root:

    python3 -m wineworld test tests/e2e/test_sound.py [Sound.test_x ...]
    python3 -m wineworld test build/windows/tests/unit/clock_tests_windows.exe [ARGS...]
    python3 -m wineworld test --script tests/terminal/stress_make_run.py [ARGS...]

A test module (*.py) runs under unittest, the names given (classes, or
Class.method) or else the whole module; a script runs with the arguments
given; a Windows program runs under the
world's Wine, as its 64-bit twin under 64-bit Wine. The test finds its
world through STATE_VARIABLE, and its packages through the Python path
(wineworld.checkout) that the runner gives it. A test that is no file ends
the command at once, with "no such file: TEST", before any world.
"""

import os
import sys

from wineworld import templates
from wineworld import world as worlds
from wineworld.checkout import PYTHON_PATH
from wineworld.processes import DONE, end_process, poll, shell_status, start_alone
from wineworld.signals import Signals

STATE_VARIABLE = "PENDRILLO_WINE_STATE"
# A test asked to end (a signal came) gets this long before it is killed.
TEST_END_GRACE_S = 10


def default_world_name(test, names):
    """The world's folder name for a test: its folder and module, and the
    names asked for (build/worlds/e2e.test_sound.Sound, say)."""
    base = os.path.splitext(os.path.basename(test))[0]
    if test.endswith(".py"):
        base = f"{os.path.basename(os.path.dirname(os.path.abspath(test)))}.{base}"
    return ".".join([base, *names]).replace(os.sep, "_")


def test_command(test, names, script):
    """The command and its working folder: unittest (or the script) in the
    module's folder."""
    folder = os.path.dirname(os.path.abspath(test))
    if script:
        return [sys.executable, os.path.abspath(test), *names], folder
    module = os.path.splitext(os.path.basename(test))[0]
    selected = [f"{module}.{name}" for name in names] or [module]
    return [sys.executable, "-m", "unittest", "-v", *selected], folder


def run(test, names, build, state, kind, environ, script=False, desktop=None):
    """Runs the test in its world: the test's exit status (128 + the signal
    for one ended by a signal, which also cuts the world's start short and
    ends the test, and the world, before the runner ends)."""
    signals = Signals()
    try:
        options = templates.test_world(build, kind, signals, desktop)
        with worlds.opened(state, kind, options, base_env=environ, signals=signals) as world:
            if test.endswith(".py"):
                args, cwd = test_command(test, names, script)
                # The test is a process of its world, and so is all it starts:
                # ending the world ends what the test left, a world of its own
                # (make run's) too.
                env = {**environ, **world.marks, STATE_VARIABLE: state,
                       "PYTHONPATH": os.pathsep.join(filter(None, [PYTHON_PATH,
                                                                   environ.get("PYTHONPATH")]))}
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
