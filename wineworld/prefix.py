"""The one recipe for a Wine prefix, for the user's lasting prefix and the
tests' fresh ones alike; what differs between them is a parameter."""

import os
import re
import shutil
import subprocess
from dataclasses import dataclass

from wineworld.kind import WINE_DIR
from wineworld.processes import (end_processes, output_of, processes_of_prefix, program_of,
                                 run_alone)

# The mark of a prefix whose preparation finished and whose registry is on
# disk; one cut short is prepared again. It holds the version of the Wine
# that prepared it.
READY_MARK = ".pendrillo-prepared"
# The mark of a preparation begun in a folder that held nothing, the
# tooling's own prefix. Cut short, it may have left a program file cut off
# as it was written, which the next wineboot takes for one of the user's
# own and leaves unregistered (a clock without sound): so such a prefix is
# emptied and prepared from nothing. A folder that held anything else is
# someone's own, and is prepared over as it stands.
BEGUN_MARK = ".pendrillo-preparing"
# wineboot fills a fresh prefix in some ten seconds; on two loaded CPUs it
# has been seen to take a minute.
PREPARATION_LIMIT_S = 240
# Wine's server ends its processes and itself within a few seconds.
SERVER_END_LIMIT_S = 30
VERSION_LIMIT_S = 30  # `wine --version` starts no server


@dataclass(frozen=True)
class Recipe:
    name: str
    # Wine places its windows itself, with no window manager to wait for:
    # without this Wine waits 2 s at every hide on a bare display. On a
    # desktop it would take the window from the real window manager.
    unmanaged_windows: bool = False
    # A crash ends the program at once, where a person would rather see
    # Wine's dialog: a crash must fail a test, not wait for a click.
    no_crash_dialog: bool = False


USER = Recipe("user")
TEST = Recipe("test", unmanaged_windows=True, no_crash_dialog=True)


def user_prefix(kind, home):
    """The user's lasting prefix of this kind, in their home folder: one per
    kind, for a prefix made for one kind cannot serve the other."""
    return os.path.join(home, ".local", "share", "pendrillo",
                        "wine" if kind.bits == 32 else "wine64")


class PrefixError(Exception):
    pass


def is_prepared(prefix):
    return os.path.exists(os.path.join(prefix, READY_MARK))


def prepared_by(prefix):
    """The Wine version that prepared the prefix, or None when it is not prepared."""
    try:
        with open(os.path.join(prefix, READY_MARK)) as f:
            return f.read().strip()
    except OSError:
        return None


def wine_version(kind, env):
    """What `wine --version` says, such as "wine-8.0 (Debian 8.0~repack-4)"."""
    try:
        status, said = output_of(kind.wine("--version"), env=env, timeout=VERSION_LIMIT_S)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise PrefixError(f"{kind.loader} --version failed: {e}") from e
    if status != 0:
        raise PrefixError(f"{kind.loader} --version failed")
    return said.strip()


def registry_steps(recipe):
    steps = []
    if recipe.unmanaged_windows:
        steps.append(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                      "/d", "N", "/f"])
    if recipe.no_crash_dialog:
        steps.append(["reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                      "/t", "REG_DWORD", "/d", "0", "/f"])
    return steps


# Wine's explorer shows a desktop with a Start button and a task bar, as
# Windows users see their programs, for the desktop named "shell" (whose
# shell is on by default; another name shows no task bar).
SHELL_DESKTOP = "shell"
EXPLORER_KEY = r"HKEY_CURRENT_USER\Software\Wine\Explorer"
DESKTOP_FILE = "desktop.reg"


def desktop_registry(size):
    """The registry file (as `reg import` reads it) that runs every program
    of the prefix in a desktop window of size ("1024x768") with Wine's task
    bar; for None, the one that clears those values, so that the programs
    run as windows of the display's own window manager (a value already
    absent stays absent, where `reg delete` would fail)."""
    def value(data):
        return f'"{data}"' if size else "-"
    return "\r\n".join(["Windows Registry Editor Version 5.00", "",
                         f"[{EXPLORER_KEY}]", f'"Desktop"={value(SHELL_DESKTOP)}', "",
                         f"[{EXPLORER_KEY}\\Desktops]", f'"{SHELL_DESKTOP}"={value(size)}', ""])


def set_desktop(kind, env, size, folder, log, cut=None, wait_for_server=False):
    """Sets the prefix env names to desktop_registry(size), unless it holds
    those values already, through a file written into folder: True once
    done, False when cut() said so.

    Any program started there, `reg` too, has Wine's explorer open the
    desktop that the registry named before the change; with
    wait_for_server the server and that explorer are waited for to end,
    so that no desktop of the old values stays on the display and the
    next program starts on the new ones (a server that lasts never ends:
    a prefix fresh from a template has no old desktop to leave)."""
    if desktop_of(env["WINEPREFIX"]) == size:
        return True
    path = os.path.join(folder, DESKTOP_FILE)
    with open(path, "w", newline="") as f:
        f.write(desktop_registry(size))
    steps = [kind.wine("reg", "import", windows_path(env["WINEPREFIX"], path))]
    if wait_for_server:
        steps.append(kind.wineserver("-w"))
    return run_steps(kind, steps, env, log, cut,
                     "setting the desktop" if size else "clearing the desktop")


def desktop_of(prefix):
    """The size of the prefix's desktop with Wine's task bar, as its user
    registry was last written to disk; None for none."""
    explorer = user_registry_key(prefix, r"Software\\Wine\\Explorer")
    desktops = user_registry_key(prefix, r"Software\\Wine\\Explorer\\Desktops")
    if explorer.get("Desktop") != SHELL_DESKTOP:
        return None
    return desktops.get(SHELL_DESKTOP)


def user_registry_key(prefix, key):
    """The string values of a key of the prefix's user registry file (key
    as the file writes it, backslashes doubled): name to data. Empty for a
    key, or a file, that is not there."""
    try:
        with open(os.path.join(prefix, "user.reg"), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return {}
    values = {}
    inside = False
    for line in lines:
        if line.startswith("["):
            inside = line[1:].partition("]")[0] == key
        elif inside:
            match = re.match(r'^"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"$', line)
            if match:
                values[match[1]] = match[2]
    return values


def windows_path(prefix, path):
    """The Windows name of a Unix path in a prefix's Wine: on drive C: inside
    the prefix, else on Z:, Wine's drive for the root."""
    path = os.path.abspath(path)
    drive_c = os.path.join(prefix, "drive_c")
    if path.startswith(drive_c + os.sep):
        return "C:" + path[len(drive_c):].replace("/", "\\")
    return "Z:" + path.replace("/", "\\")


def run_steps(kind, steps, env, log, cut, what):
    """Runs the commands one after the other, their output to log: True
    once all have ended well; False when cut() said so, the step then
    running ended and the prefix's server too. Raises PrefixError, naming
    what was being done, on a failed or overlong step."""
    for step in steps:
        status = run_alone(step, env=env, log=log, timeout=PREPARATION_LIMIT_S, cut=cut)
        if status is None:
            end_server(kind, env)
            if cut is not None and cut():
                return False
            raise PrefixError(f"{what} took over {PREPARATION_LIMIT_S} s")
        if status != 0:
            raise PrefixError(f"{what} failed")
    return True


def with_server(kind, steps, lasting_server):
    """The steps, and the prefix's server as a world wants it: started first
    to last the world's whole life (it writes the registry when it ends), or
    else waited for to end after them, so that the registry is on disk."""
    if lasting_server:
        return [kind.wineserver("-p"), *steps]
    return [*steps, kind.wineserver("-w")]


def prepare(kind, env, recipe, log, *, lasting_server=False, cut=None):
    """Prepares the prefix that env names, Wine's output to the open file
    log. With lasting_server the server keeps running for a world's whole
    life (and writes the registry when it ends); otherwise the preparation
    waits for it to end, so that the registry is on disk before the mark.
    True once prepared; False when cut() said so, the step then running
    ended and the server too. Raises PrefixError on a failed or overlong
    step."""
    prefix = env["WINEPREFIX"]
    try:
        begin_or_begin_again(prefix)
    except OSError as e:
        raise PrefixError(f"preparing the prefix failed: {e.strerror}") from e
    # Wine writes its own mark of an up-to-date prefix early in wineboot: a
    # second wineboot over a cut-short one would then leave it half
    # registered (a clock without sound).
    for mark in (READY_MARK, ".update-timestamp"):
        remove_if_there(os.path.join(prefix, mark))
    steps = [kind.wine("wineboot", "-i")] + [kind.wine(*step) for step in registry_steps(recipe)]
    if not run_steps(kind, with_server(kind, steps, lasting_server), env, log, cut,
                     "preparing the prefix"):
        return False
    version = wine_version(kind, env)
    with open(os.path.join(prefix, READY_MARK), "w") as f:
        f.write(version + "\n")
    remove_if_there(os.path.join(prefix, BEGUN_MARK))
    return True


def begin_or_begin_again(prefix):
    """Makes the prefix's folder ready for a preparation: one whose
    preparation from nothing was cut short (still marked as begun) is
    emptied, unless a program runs in it, and one that holds nothing is
    marked as begun."""
    os.makedirs(prefix, exist_ok=True)
    entries = os.listdir(prefix)
    if BEGUN_MARK in entries and not processes_of_prefix(prefix):
        for name in entries:
            path = os.path.join(prefix, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        entries = []
    if not entries:
        open(os.path.join(prefix, BEGUN_MARK), "w").close()


def remove_if_there(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def end_server(kind, env):
    """Ends every Wine process on the prefix's server, then the server.
    `wineserver -k` does both, but its server then waits two seconds
    before it ends, whatever still runs (a world's end would wait them out
    every time); on SIGTERM (`-k15`) it writes the registry and ends at
    once. `-w` waits for that end as Wine knows it, by the server's lock,
    which it holds until it has gone. A program started meanwhile, left
    without its server, is ended after it."""
    prefix = env["WINEPREFIX"]
    end_processes(wine_programs(prefix), grace=0)
    for ending in ("-k15", "-w"):
        run_alone(kind.wineserver(ending), env=env, timeout=SERVER_END_LIMIT_S)
    end_processes(wine_programs(prefix), grace=0)


def wine_programs(prefix):
    """The pids of the Windows programs on the prefix: the processes that
    run in Wine's loader, its server aside."""
    found = ((pid, program_of(pid)) for pid, _, _ in processes_of_prefix(prefix))
    return [pid for pid, program in found if program and os.path.dirname(program) == WINE_DIR
            and not os.path.basename(program).startswith("wineserver")]
