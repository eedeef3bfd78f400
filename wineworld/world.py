"""A world for running the Windows build under Wine: an X display, a sound
server and a prefix of the kind of Wine chosen. The world lives in a state
folder, whose world.json says what it is.

Every process a world starts carries the world's mark in its environment
(MARK, whose value is the state folder), and so do the processes those
start, Wine's server and services among them, which leave their parents.
A world started by a process of another world (a `make run` that a
terminal test runs) carries its own mark, and the state folders of the
worlds around it in WITHIN. `stop` ends every process that carries the
mark, or the world's folder in WITHIN, whether or not anyone knew its pid:
Wine first, while its display is still there, then the sound server and
the display. A start that fails or is cut short ends what it
had started the same way. `opened` is the one lifecycle: start, and stop
on every way out, for the runner, the templates, `make run` and the
benchmarks; `start` and `stop` alone hold a world open by hand, between two
commands (python3 -m wineworld start STATE, and stop STATE).
"""

import contextlib
import json
import os
import shutil
import subprocess
import time
from dataclasses import dataclass, field

from wineworld import kind as kinds
from wineworld import prefix as prefixes
from wineworld import sound
from wineworld import temporary
from wineworld.display import start_private_display
from wineworld.processes import (DONE, end_processes, poll, processes_where, run_alone,
                                 start_alone, value_in_environment)

MARK = "PENDRILLO_WORLD"
WITHIN = "PENDRILLO_WITHIN"  # the state folders of the worlds around a world, outer first
STATE_FILE = "world.json"
# Wine's own chatter and the .NET and HTML engines it would offer to
# install are kept out of every run.
QUIET_WINE = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
# A process asked to end (SIGTERM) gets this long before it is killed.
END_GRACE_S = 5
# Ended after everything else of a world: the sound server, then the display.
ENDED_LAST = ("pulseaudio", "Xvfb")
# Ending a world's processes takes a few graces at most.
END_LIMIT_S = 6 * END_GRACE_S
# A process that starts while its world is being ended has started within this.
LATE_START_S = 0.2


@dataclass(frozen=True)
class Options:
    """What a world is made of. The defaults make a test world: a private
    Xvfb display, a PulseAudio null sink, a fresh prefix of the test
    recipe (copied from a template when one is given), whose server lasts
    as long as the world."""
    build: str                            # the native build whose Windows programs it runs
    recipe: prefixes.Recipe = prefixes.TEST
    private_display: bool = True          # else the caller's DISPLAY
    null_sink: bool = True                # else the caller's own PulseAudio, when one answers
    prefix: str = None                    # a lasting prefix, prepared once; None: a fresh one
    template: object = None               # a templates.Template that a fresh one is copied from
    lasting_server: bool = True           # else Wine's server ends by itself after its last program
    log: str = None                       # one log for all; None: a log each in the state folder
    desktop: str = None                   # a size ("1024x768"): Wine's desktop with its task bar;
                                          # None: the display's own windows


def user_options(build, prefix, *, own_display, log, desktop):
    """A person's world, make run's: their display (else a private one),
    their PulseAudio when one answers, their lasting prefix (user_prefix's,
    or one of their own) of the user's recipe, whose server ends by itself
    after the clock, and one log for all."""
    return Options(build, prefixes.USER, private_display=not own_display, null_sink=False,
                   prefix=prefix, lasting_server=False, log=log, desktop=desktop)


def exe_dir(build, kind):
    """The folder of the Windows programs a world of this kind runs: the
    PE32 build under 32-bit Wine, the 64-bit twins' under 64-bit."""
    return os.path.join(build, kind.exe_folder)


@dataclass
class World:
    state: str
    kind: kinds.Kind
    build: str                     # the native build; its Windows programs are in exe_dir
    env: dict = field(default_factory=dict)   # what every process of the world runs with

    @property
    def prefix(self):
        return self.env["WINEPREFIX"]

    @property
    def marks(self):
        """The world's mark, and the worlds around it, that its processes carry."""
        return {name: value for name, value in self.env.items() if name in (MARK, WITHIN)}

    @property
    def exe_dir(self):
        return exe_dir(self.build, self.kind)

    def program(self, path):
        """A program of the PE32 build, as this world runs it: under 64-bit
        Wine, its twin at the same place in the twins' build."""
        pe32_dir = os.path.join(self.build, kinds.WIN32.exe_folder)
        return os.path.join(self.exe_dir, os.path.relpath(os.path.abspath(path), pe32_dir))

    def environment(self, extra=None, base=None):
        """The environment for a process in this world: base (the caller's
        own by default) with the world's settings and then extra over it."""
        return {**(os.environ if base is None else base), **self.env, **(extra or {})}

    def start_program(self, args, *, cwd=None, extra=None, stdin=subprocess.DEVNULL,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        """Starts a Windows program (or one of Wine's own) in this world, in
        a session of its own. Wine's loader becomes the program, so the
        Popen's pid is the program's own process."""
        return start_alone(self.kind.wine(*args), env=self.environment(extra), cwd=cwd,
                           stdin=stdin, stdout=stdout, stderr=stderr)

    def save(self):
        """Written whole or not at all: a world cut short while saving still
        reads as the world it was."""
        path = os.path.join(self.state, STATE_FILE)
        with open(path + ".new", "w") as f:
            json.dump({"kind": self.kind.name, "build": self.build, "env": self.env}, f, indent=1)
        os.replace(path + ".new", path)


def load(state):
    """The world started in the folder state."""
    with open(os.path.join(state, STATE_FILE)) as f:
        saved = json.load(f)
    return World(state, kinds.KINDS[saved["kind"]], saved["build"], saved["env"])


class Cut(Exception):
    """The start was cut short by its caller (cut() said so)."""


def start(state, kind, options, base_env=None, cut=None, on_stage=lambda stage, detail: None):
    """Starts a world in the folder state (emptied first, after the end of
    whatever an earlier world there left) and returns it. cut() is asked
    all along whether to give up (Cut is raised); on_stage(stage, detail)
    hears of "display" (its name, when private), "sound" (whether the
    caller's own server answers, when it is used) and "preparing" (a
    lasting prefix, before its first preparation). On every way out but a
    world that is ready, everything started is ended again, and the error
    raised."""
    stop(state)
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    outer = os.environ if base_env is None else base_env
    marks = {MARK: state}
    around = [folder for folder in world_folders(outer.get(MARK), outer.get(WITHIN))
              if folder != state]
    if around:
        marks[WITHIN] = os.pathsep.join(reversed(around))
    base = {**outer, **marks}
    world = World(state, kind, os.path.abspath(options.build), marks)
    try:
        make(world, options, base, cut, on_stage)
    except BaseException:
        stop(state)
        raise
    return world


def make(world, options, base, cut, on_stage):
    def checked(started):
        if started is None:
            raise Cut()
        return started

    with logs(world.state, options.log) as log:
        if options.private_display:
            _, display = checked(start_private_display(base, log("xvfb"), cut))
            world.env["DISPLAY"] = display
            on_stage("display", display)
        if options.null_sink:
            _, reach = checked(sound.start_null_sink(world.state, base, log("pulseaudio"), cut))
            world.env.update(reach)
        else:
            on_stage("sound", sound.answers(world.environment(base=base)))
        world.env.update(WINEPREFIX=options.prefix or os.path.join(world.state, "prefix"),
                         **world.kind.environment(), **QUIET_WINE)
        world.save()
        env = world.environment(base=base)
        prepare_prefix(world, options, env, log("prepare"), cut, on_stage)
        # A lasting prefix keeps the desktop its last run set, so every start
        # sets it or clears it; a fresh one has none to clear.
        if (options.desktop or options.prefix) and not prefixes.set_desktop(
                world.kind, env, options.desktop, world.state, log("prepare"), cut,
                wait_for_server=not options.lasting_server):
            raise Cut()


def prepare_prefix(world, options, env, log, cut, on_stage):
    lasting = options.prefix is not None
    if lasting and prefixes.is_prepared(world.prefix):
        return
    if not lasting and options.template:
        options.template.copy(world.prefix)
        server = prefixes.with_server(world.kind, [], options.lasting_server)
        if not prefixes.run_steps(world.kind, server, env, log, cut, "readying Wine's server"):
            raise Cut()
        return
    if lasting:
        on_stage("preparing", world.prefix)
    if not prefixes.prepare(world.kind, env, options.recipe, log,
                            lasting_server=options.lasting_server, cut=cut):
        raise Cut()


def log_path(state, name):
    """The log of a part of the world started in the folder state, when it
    has no one log for all."""
    return os.path.join(state, f"{name}.log")


@contextlib.contextmanager
def logs(state, one_log):
    """log(name) is the open file a part of the world writes to: one_log
    for all when given, else name.log in the state folder."""
    files = {}

    def log(name):
        path = one_log or log_path(state, name)
        if path not in files:
            files[path] = open(path, "ab")
        return files[path]

    try:
        yield log
    finally:
        for f in files.values():
            f.close()


@contextlib.contextmanager
def opened(state, kind, options, base_env=None, signals=None,
           on_stage=lambda stage, detail: None, wine_grace=0):
    """A world for the block in the folder state, ended on every way out of
    it; state None gives it a temporary folder of its own, removed once the
    world has ended (a person's run keeps none). signals (a
    wineworld.signals.Signals), when given, cuts its start short (Cut), and
    its end: Wine's server gets wine_grace seconds to end by itself (see
    stop), none once a second signal has come, and a signal during that
    wait ends it at once."""
    own_folder = state is None
    if own_folder:
        state = temporary.new_folder("wld")
    try:
        world = start(state, kind, options, base_env, signals and signals.came, on_stage)
        try:
            yield world
        finally:
            if signals is None:
                stop(state, wine_grace)
            else:
                stop(state, 0 if signals.count >= 2 else wine_grace, signals.from_now())
    finally:
        if own_folder:
            shutil.rmtree(state, ignore_errors=True)


def stop(state, wine_grace=0, cut=None):
    """Ends everything of the world in state. Wine's server first gets
    wine_grace seconds to end by itself (unless cut() says to stop
    waiting), and is then ended with every Wine process; then whatever
    else carries the world's mark ends, the sound server and the display
    last. A lasting prefix may serve programs of no world (a clock the
    user started by hand): then its server and Wine's own processes,
    which serve those too, are left to them."""
    try:
        world = load(state)
    except (OSError, ValueError, KeyError):
        world = None
    shared = None
    if world is not None and "WINEPREFIX" in world.env:
        env = world.environment()
        if others_in_prefix(state, world.prefix):
            shared = world.prefix
        else:
            if wine_grace > 0:
                run_alone(world.kind.wineserver("-w"), env=env, timeout=wine_grace, cut=cut)
            prefixes.end_server(world.kind, env)
    end_marked(state, spared_prefix=shared)
    sound.remove_runtime_folder(state)


def others_in_prefix(state, prefix):
    """Whether a process that is not of the world in state runs in the prefix."""
    def other(values):
        held_prefix, mark, within = values
        return held_prefix == prefix and state not in world_folders(mark, within)
    return bool(processes_where(["WINEPREFIX", MARK, WITHIN], other))


def end_marked(state, spared_prefix=None):
    """Ends every process that carries the mark of the world in state, in
    order: Wine's and any other, then the sound server, then the display;
    but none of spared_prefix's, when given.
    A process that began just as the world was being ended may not carry
    the mark yet (it is still the copy of its starter that runs it):
    looking again a moment later finds it. A process that outlives its
    SIGKILL (stuck in the kernel) is left after END_LIMIT_S."""
    def to_end():
        return [(pid, name) for pid, name in marked(state) if spared_prefix is None
                or value_in_environment(pid, "WINEPREFIX") != spared_prefix]

    deadline = time.monotonic() + END_LIMIT_S
    while time.monotonic() < deadline:
        found = to_end()
        if not found:
            if poll(to_end, LATE_START_S) != DONE:
                return
            continue
        for rank in sorted({end_rank(name) for _, name in found}):
            end_processes([pid for pid, name in found if end_rank(name) == rank], END_GRACE_S)


def end_rank(program):
    return ENDED_LAST.index(program) + 1 if program in ENDED_LAST else 0


def world_folders(mark, within):
    """The state folders of the worlds a process belongs to, from the values
    of its MARK and WITHIN: its own world's first, then those around it,
    innermost first."""
    around = [folder for folder in (within or "").split(os.pathsep) if folder]
    return ([mark] if mark else []) + list(reversed(around))


def marked(state, under=False):
    """(pid, program name) of every running process of the world, or of a
    world started inside it (with under, of any world whose state folder
    lies in this folder), but this one."""
    def belongs(values):
        return any(folder == state or under and folder.startswith(state + os.sep)
                   for folder in world_folders(*values))
    return [(pid, os.path.basename(command.split(" ", 1)[0]))
            for pid, command, _ in processes_where([MARK, WITHIN], belongs)
            if pid != os.getpid()]


def stop_all(folder):
    """Ends every world whose state folder lies in folder (or is it): what CTest's
    cleanup does after the tests, one of which its time-out may have
    killed with its world still running."""
    folder = os.path.abspath(folder)
    states = {state for pid, _ in marked(folder, under=True)
              for state in world_folders(value_in_environment(pid, MARK),
                                         value_in_environment(pid, WITHIN))
              if state == folder or state.startswith(folder + os.sep)}
    for state in sorted(states):
        stop(state)
