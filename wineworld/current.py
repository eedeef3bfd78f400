"""The world this process runs in, and its programs: the world the runner
started for a test (wineworld/runner.py), or one a benchmark opened for
itself, and programs started in it. Under 64-bit Wine the programs are the
64-bit twins."""

import contextlib
import os
import subprocess

from wineworld import kind as kinds
from wineworld import runner
from wineworld import settings
from wineworld import templates
from wineworld import world as worlds
from wineworld.processes import DONE, end_process, poll
from wineworld.signals import Signals

# A program run to its end in a test (an installer, `reg`) ends within a
# minute or two, the first in a world waiting for Wine's services.
RUN_WAIT_S = 120

_world = None


def use(world):
    """Sets the world, for a caller that started its own (the benchmarks,
    the soak)."""
    global _world
    _world = world


def world():
    """The world the tests run in: the one given to use(), or else the one
    the runner started for this test (wineworld/runner.py), read once,
    when a test first needs it."""
    if _world is None:
        use(worlds.load(os.environ[runner.STATE_VARIABLE]))
    return _world


@contextlib.contextmanager
def world_of_its_own(build, name):
    """A test world for a program that is no test (a benchmark, the soak):
    in build/name/world, beside its results and apart from the tests'
    worlds, which CTest's cleanup ends; of the kind a test gets, used by
    this harness, and ended on every way out, a signal's too (which ends
    the program: the benchmarks' long work waits for no cut)."""
    kind = kinds.choose(os.environ.get(kinds.FORCE_VARIABLE))
    signals = Signals(exits=True)
    with worlds.opened(os.path.join(build, name, "world"), kind,
                       templates.test_world(build, kind, signals), signals=signals) as world:
        use(world)
        yield world


def count_setting(name, default):
    """A test's count of rounds from its setting (the default when unset);
    a bad value fails the test at once, with the setting's one line."""
    try:
        return settings.count(os.environ, name, default)
    except settings.SettingError as e:
        raise AssertionError(str(e)) from None


def exe_dir():
    """The folder of the programs the world's Wine runs."""
    return world().exe_dir


def wine_env(extra=None):
    """The environment of a process in the test world."""
    return world().environment(extra)


def wine(*args):
    """The command that runs a Windows program in the test world."""
    return world().kind.wine(*args)


def start_program(args, cwd=None, extra=None, **streams):
    """Starts a Windows program in the test world, in a session of its own;
    its Popen's pid is the program's process."""
    return world().start_program(args, cwd=cwd, extra=extra, **streams)


def run_program(args, cwd=None, extra=None, timeout=RUN_WAIT_S, **streams):
    """Runs a Windows program in the test world to its end: its exit code."""
    proc = start_program(args, cwd, extra, **streams)
    if poll(lambda: proc.poll() is not None, timeout) != DONE:
        end_process(proc, grace=0)
        raise subprocess.TimeoutExpired(args, timeout)
    return proc.returncode
