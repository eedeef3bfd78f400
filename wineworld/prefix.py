"""The one recipe for a Wine prefix, for the user's lasting prefix and the
tests' fresh ones alike; what differs between them is a parameter."""

import os
import time
from dataclasses import dataclass

from wineworld.processes import run_alone, start_alone

# The mark of a prefix whose preparation finished and whose registry is on
# disk; one cut short is prepared again.
READY_MARK = ".pendrillo-prepared"


@dataclass(frozen=True)
class Recipe:
    # Wine places its windows itself, with no window manager to wait for:
    # without this Wine waits 2 s at every hide on a bare display. On a
    # desktop it would take the window from the real window manager.
    unmanaged_windows: bool = False
    # A crash ends the program at once, where a person would rather see
    # Wine's dialog: a crash must fail a test, not wait for a click.
    no_crash_dialog: bool = False


USER = Recipe()
TEST = Recipe(unmanaged_windows=True, no_crash_dialog=True)


class PrefixError(Exception):
    pass


def is_prepared(prefix):
    return os.path.exists(os.path.join(prefix, READY_MARK))


def registry_steps(recipe):
    steps = []
    if recipe.unmanaged_windows:
        steps.append(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                      "/d", "N", "/f"])
    if recipe.no_crash_dialog:
        steps.append(["reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                      "/t", "REG_DWORD", "/d", "0", "/f"])
    return steps


def prepare(kind, env, recipe, log, *, lasting_server=False, timeout=120.0,
            interrupted=lambda: False):
    """Prepares the prefix that env names, Wine's output to the open file
    log. With lasting_server the server keeps running for a world's whole
    life (and writes the registry when it ends); otherwise the preparation
    waits for it to end, so that the registry is on disk before the mark.
    True once prepared; False when interrupted() said so, the step then
    running killed and the server ended. Raises PrefixError on a failed or
    overlong step."""
    prefix = env["WINEPREFIX"]
    try:
        os.makedirs(prefix, exist_ok=True)
    except OSError as e:
        raise PrefixError(f"preparing the prefix failed: {e.strerror}") from e
    # Wine writes its own mark of an up-to-date prefix early in wineboot: a
    # second wineboot over a cut-short one would then leave it half
    # registered (a clock without sound).
    for mark in (READY_MARK, ".update-timestamp"):
        try:
            os.remove(os.path.join(prefix, mark))
        except FileNotFoundError:
            pass
    steps = [kind.wine("wineboot", "-i")] + [kind.wine(*step) for step in registry_steps(recipe)]
    if lasting_server:
        steps.insert(0, kind.wineserver("-p"))
    else:
        steps.append(kind.wineserver("-w"))
    deadline = time.monotonic() + timeout
    for step in steps:
        if not run_step(kind, step, env, log, deadline, interrupted):
            return False
    open(os.path.join(prefix, READY_MARK), "w").close()
    return True


def run_step(kind, step, env, log, deadline, interrupted):
    proc = start_alone(step, env=env, stdout=log, stderr=log)
    while proc.poll() is None:
        if interrupted() or time.monotonic() > deadline:
            proc.kill()
            proc.wait()
            end_server(kind, env)
            if interrupted():
                return False
            raise PrefixError("preparing the prefix took over two minutes")
        time.sleep(0.05)
    if proc.returncode != 0:
        raise PrefixError("preparing the prefix failed")
    return True


def end_server(kind, env, timeout=5.0):
    """Ends the prefix's server and every Wine process on it."""
    run_alone(kind.wineserver("-k"), env=env, timeout=timeout)
