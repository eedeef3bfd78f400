"""A private world for running the Windows build under Wine: a virtual X
display, a PulseAudio server with a null sink, and a fresh prefix of the
kind of Wine this host runs. Everything lives in a state folder, whose
world.json says what the world is; `stop` ends every process it started,
Wine before its display."""

import json
import os
import shutil
import subprocess
from dataclasses import dataclass, field

from wineworld import kind as kinds
from wineworld import prefix as prefixes
from wineworld.display import start_private_display
from wineworld.processes import end_process, start_alone
from wineworld.sound import start_null_sink

STATE_FILE = "world.json"
# Wine's own chatter and the .NET and HTML engines it would offer to
# install are kept out of every run.
QUIET_WINE = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


@dataclass
class World:
    state: str
    kind: kinds.Kind
    env: dict                      # what every process of the world runs with
    pids: dict = field(default_factory=dict)

    @property
    def prefix(self):
        return self.env["WINEPREFIX"]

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
        with open(os.path.join(self.state, STATE_FILE), "w") as f:
            json.dump({"kind": self.kind.name, "env": self.env, "pids": self.pids}, f, indent=1)


def load(state):
    """The world started in the folder state."""
    with open(os.path.join(state, STATE_FILE)) as f:
        saved = json.load(f)
    return World(state, kinds.KINDS[saved["kind"]], saved["env"], saved["pids"])


def start(state, kind, base_env=None):
    """Starts a world in the folder state (emptied first), for the kind of
    Wine given. On any failure it ends what it started, and raises."""
    stop(state)
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    base = dict(os.environ if base_env is None else base_env)
    world = World(state, kind, {})
    try:
        with open(os.path.join(state, "xvfb.log"), "w") as log:
            xvfb, display = start_private_display(base, log)
        world.pids["xvfb"] = xvfb.pid
        world.save()
        with open(os.path.join(state, "pulseaudio.log"), "w") as log:
            pulse, reach = start_null_sink(state, base, log)
        world.pids["pulseaudio"] = pulse.pid
        world.env = {"DISPLAY": display, **reach, "WINEPREFIX": os.path.join(state, "prefix"),
                     **kind.environment(), **QUIET_WINE}
        world.save()
        with open(os.path.join(state, "prepare.log"), "w") as log:
            prefixes.prepare(kind, world.environment(base=base), prefixes.TEST, log,
                             lasting_server=True, timeout=300)
    except BaseException:
        stop(state)
        raise
    return world


def stop(state):
    """Ends everything the world in state started: Wine first, while its
    display is still there, then the sound server and the display."""
    try:
        world = load(state)
    except (OSError, ValueError, KeyError):
        return
    if world.env:
        prefixes.end_server(world.kind, world.environment(), timeout=30.0)
    for name in ("pulseaudio", "xvfb"):
        if name in world.pids:
            end_process(world.pids.pop(name))
    world.save()

