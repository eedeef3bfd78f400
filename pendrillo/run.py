"""Starts the clock under Wine, from the build's output folder (where its
sound file lies): on $DISPLAY when there is one, in a window of Wine's
desktop with its task bar (unless PENDRILLO_RUN_DESKTOP=0), otherwise on a
private Xvfb display; with sound through your PulseAudio when it answers.
The terminal shows the clock's caption in a status line and a line for
each chime (run_view.py). Ctrl-C closes the clock through its Exit
command; a second Ctrl-C stops it at once. Wine's own messages go to a log
file, named at the start, and the trace of the clock's sound calls to a
file beside it.

One run at a time per prefix: a lock beside the prefix, held for the
run's life (and so gone with a run that was killed), turns a second run
away before it touches anything of the first. A bad setting, or a display
that does not answer, ends the run before anything starts, in one line.

    python3 -m pendrillo [BUILD_DIR]     (the Makefile's `make run`)

from the checkout's root, in a shell as it comes: Python finds the
packages there. wineworld gives the run its prefix (prefix.user_prefix)
and its world (world.opened, of world.user_options), and the clock's own
exit code (wineworld.probe); what is here is the run's own: its settings,
its lock, its lines in the terminal and when the clock ends.

How it waits: the signal handlers only count (wineworld.signals; a
hang-up also sends the output to the log), and every wait is a poll of a
tenth of a second at most that looks at the count and at the process
waited for. Every command runs in a session of its own, so the terminal's
Ctrl-C reaches make and this script alone; a signal that comes while a
command is being started only counts, for the child keeps this script's
handlers until it runs its program.
"""

import fcntl
import os
import subprocess
import sys
import time

from pendrillo.names import SOUND_TRACE_WITH_PID
from pendrillo.run_view import Output, View
from wineworld import kind as kinds
from wineworld import prefix as prefixes
from wineworld import settings
from wineworld import waits
from wineworld import world as worlds
from wineworld.display import DisplayError
from wineworld.probe import Probe, ProbeError, own_exit_code
from wineworld.processes import CUT, DONE, end_process, output_of, poll, shell_status

POLL = 0.1
CLOSER_GIVES_UP_MS = 10000   # the closer's own wait for the clock's end
AFTER_THE_CLOSER = 10.0      # a clock still running this long after its closer ended is stopped
WINE_ENDS_WITHIN = 10.0      # Wine's server, left to end by itself after the clock
CLOSER_QUITS_WITHIN_S = 1    # the closer's probe ends at once on `quit`
DESKTOP_VARIABLE = "PENDRILLO_RUN_DESKTOP"
DESKTOP_CHOICES = {"1": "Wine's desktop, the default", "0": "a window of your own window manager"}
PREFIX_VARIABLE = "PENDRILLO_WINEPREFIX"
LOG_VARIABLE = "PENDRILLO_RUN_LOG"
LOG_TAKES = "a file for Wine's messages (made if need be, with its trace beside it)"
# Wine's desktop, as large as a small Windows screen at most, and with room
# on a smaller screen for the window manager's frame and panels.
LARGEST_DESKTOP = (1024, 768)
SCREEN_MARGIN = 80
GEOMETRY_LIMIT_S = 5         # xdotool answers at once, or not at all
# A clock whose trace has not named its process this long after the first
# Ctrl-C cannot be closed through Exit.
PID_KNOWN_WITHIN_S = 10.0

output = Output()


def say(line):
    """One of the script's own lines (after the status line, ended); once
    the terminal has gone it can only go to the log."""
    output.line(line)


class Failure(Exception):
    """Ends the run with its message as the last line, and exit code 1."""


def ended(proc):
    return proc.poll() is not None


def screen_size(environ):
    """The width and height of the screen of the display environ names, or
    None where it does not answer (within GEOMETRY_LIMIT_S)."""
    try:
        _, said = output_of(["xdotool", "getdisplaygeometry"], env=environ,
                            timeout=GEOMETRY_LIMIT_S)
        width, height = (int(n) for n in said.split())
    except (OSError, subprocess.TimeoutExpired, ValueError):
        return None
    return width, height


def desktop_size(screen):
    """The size of Wine's desktop on a screen of that size ("1024x768"): the
    largest, or less on a smaller screen."""
    width, height = screen
    largest_width, largest_height = LARGEST_DESKTOP
    return (f"{min(largest_width, max(width - SCREEN_MARGIN, width // 2))}x"
            f"{min(largest_height, max(height - SCREEN_MARGIN, height // 2))}")


class RunLock:
    """The one run of a prefix: an exclusive lock on a file beside it, which
    holds the pid of the run's script. The kernel lets go of it when the
    script ends, however it ends; the file itself stays, harmless."""

    def __init__(self, prefix):
        self.path = prefix.rstrip(os.sep) + ".run-lock"
        self.fd = None

    def take(self):
        """True once held; False where another run holds it."""
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        fd = os.open(self.path, os.O_RDWR | os.O_CREAT, 0o644)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            return False
        os.ftruncate(fd, 0)
        os.write(fd, f"{os.getpid()}\n".encode())
        self.fd = fd
        return True

    def holder(self):
        """The pid of the script of the run that holds the lock, as it wrote
        it (None in the moment before it has)."""
        try:
            with open(self.path) as f:
                said = f.read().strip()
        except OSError:
            return None
        return int(said) if said.isdigit() else None


class Run:
    def __init__(self, build, environ, signals):
        self.environ = environ
        self.signals = signals
        self.forced = environ.get(kinds.FORCE_VARIABLE)
        self.build = os.path.abspath(build)
        self.world = None
        self.clock = None
        self.stopped = False
        self.view = None

    # ---- the setting -------------------------------------------------------------------------

    def choose(self):
        """The kind of Wine, its programs' folder, the prefix, the log and
        the desktop, each setting checked before anything starts: relative
        names are the checkout's, where make runs, resolved once."""
        try:
            self.choose_settings()
        except (kinds.KindError, settings.SettingError) as e:
            print(f"run: {e}", file=sys.stderr)
            return False
        return True

    def choose_settings(self):
        self.kind = kinds.choose(self.forced)
        self.exe_dir = worlds.exe_dir(self.build, self.kind)
        for name in ("trellum.exe", "trellum.wav", "winprobe.exe"):
            if not os.path.isfile(os.path.join(self.exe_dir, name)):
                raise settings.SettingError(f"{os.path.join(self.exe_dir, name)} is missing; "
                                            f"run 'make build' first")
        self.prefix = settings.folder(self.environ, PREFIX_VARIABLE,
                                      prefixes.user_prefix(self.kind, os.path.expanduser("~")),
                                      "a folder for Wine's prefix (made if need be)")
        self.log = settings.file(self.environ, LOG_VARIABLE,
                                 os.path.join(os.path.dirname(self.prefix), "run.log"), LOG_TAKES)
        # Beside the log: its name with .trace for its extension, never the log itself.
        self.trace = os.path.splitext(self.log)[0] + ".trace"
        if self.trace == self.log:
            self.trace += ".trace"
        if os.path.isdir(self.trace):
            raise settings.refused(LOG_VARIABLE, self.log, LOG_TAKES,
                                   f"its trace's name, '{self.trace}', is a folder")
        self.in_desktop = settings.word(self.environ, DESKTOP_VARIABLE, DESKTOP_CHOICES, "1")
        waits.factor(self.environ)  # of the probe's deadlines

    def check_display(self):
        """The user's display, where one is given, answers; and the size of
        Wine's desktop on it."""
        self.desktop = None
        display = self.environ.get("DISPLAY")
        if not display:
            return True
        screen = screen_size(self.environ)
        if screen is None:
            print(f"run: your display {display} (DISPLAY) does not answer: start its X server, "
                  f"or set DISPLAY to one that runs, or unset it to run the clock on a private "
                  f"display", file=sys.stderr)
            return False
        if self.in_desktop == "1":
            self.desktop = desktop_size(screen)
        return True

    def take_lock(self):
        """Turns this run away where another runs the clock from the prefix."""
        self.lock = RunLock(self.prefix)
        if self.lock.take():
            return True
        poll(lambda: self.lock.holder() is not None, 1.0)
        holder = self.lock.holder()
        print(f"run: a make run already runs the clock from {self.prefix} (its script is "
              f"process {holder or '?'}): end it with Ctrl-C in its terminal, or with "
              f"'kill -INT {holder or 'PID'}', or give this one another PENDRILLO_WINEPREFIX",
              file=sys.stderr)
        return False

    def open_log(self):
        os.makedirs(os.path.dirname(self.log), exist_ok=True)
        output.log_fd = os.open(self.log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND,
                                0o644)
        os.dup2(output.log_fd, 2)
        self.log_file = os.fdopen(os.dup(output.log_fd), "ab", buffering=0)

    # ---- the world ---------------------------------------------------------------------------

    def options(self):
        return worlds.user_options(self.build, self.prefix,
                                   own_display=bool(self.environ.get("DISPLAY")), log=self.log,
                                   desktop=self.desktop)

    def on_stage(self, stage, detail):
        if self.signals.came():
            return
        if stage == "display":
            say(f"no $DISPLAY: the clock runs on a private, invisible Xvfb display {detail}")
        elif stage == "sound":
            say("sound goes to your PulseAudio" if detail
                else "no PulseAudio answers: the clock runs silent")
        elif stage == "preparing":
            say(f"preparing a {self.kind.describe()} Wine prefix in {detail} "
                f"(once, about ten seconds)")

    def clock_in_its_world(self):
        """The clock run in the user's world, which is ended on every way out:
        Wine's server ends by itself a few seconds after the clock, and is
        ended at once after a second Ctrl-C (whenever it came), on a Ctrl-C
        meanwhile, or after ten seconds; then the private display. (Wine's
        status of the clock, Windows' exit code as the closer said it or
        None); None when a signal came before the clock started (the start
        then ended what it had started)."""
        try:
            with worlds.opened(None, self.kind, self.options(), self.environ, self.signals,
                               self.on_stage, WINE_ENDS_WITHIN) as world:
                if self.signals.came():
                    return None
                self.world = world
                return self.run_clock()
        except worlds.Cut:
            return None
        except DisplayError:
            raise Failure(f"the private Xvfb display did not start (its messages are in {self.log})")
        except prefixes.PrefixError as e:
            raise Failure(f"{e} (see {self.log})")
        finally:
            self.world = None

    # ---- the clock ---------------------------------------------------------------------------

    def run_clock(self):
        """The clock, its sound calls traced into a file of their own, and
        the view of it in the terminal, until the clock has ended; whatever
        still runs of it on another way out is ended."""
        with open(self.trace, "wb") as trace:
            self.clock = self.world.start_program(["trellum.exe"], cwd=self.exe_dir,
                                                  extra={"WINEDEBUG": SOUND_TRACE_WITH_PID},
                                                  stdout=self.log_file, stderr=trace)
        self.view = View(self.world, self.trace, output, cut=self.signals.came,
                         log=self.log_file, on_seen=self.say_it_runs)
        try:
            said = self.watch_clock()
        finally:
            self.view.stop()
            if not ended(self.clock):
                end_process(self.clock, grace=0)
        return self.clock.returncode, said

    def say_it_runs(self):
        say("Pendrillo runs (minimised; its caption shows the time"
            + (", on its task-bar button" if self.desktop else "") + "); Ctrl-C ends it")

    def watch_clock(self):
        """Once the clock runs, its end is the script's: the first signal
        closes it through Exit, the second stops it at once, and so does a
        closer that could not close it. A clock that refused, for another
        copy runs in the prefix, has its box closed. Returns Windows' exit
        code of the clock as the closer said it, or None."""
        acted = 0
        closing_since = closer_ended = said = None
        while True:
            if not self.signals.came():
                self.view.update(time.monotonic())
                if self.view.refused and closing_since is None:
                    say(f"another copy of the clock already runs in {self.prefix}, started "
                        f"some other way, so this one refused: closing its box")
                    closing_since = time.monotonic()
            outcome = poll(lambda: ended(self.clock), POLL, cut=self.signals.since(acted))
            if outcome == DONE:
                break
            if outcome == CUT:
                self.view.stop()
                acted = self.signals.count
                if acted >= 2:
                    self.stop_clock("stopping the clock at once")
                elif closing_since is None:
                    say("closing the clock (Ctrl-C again stops it at once)")
                    closing_since = time.monotonic()
                continue
            if closing_since is not None and closer_ended is None:
                # The closer names the clock by its process, which the
                # trace names in the clock's first moments.
                if self.view.clock_pid() is not None:
                    said = self.close_clock(self.view.clock_pid())
                    closer_ended = time.monotonic()
                elif time.monotonic() - closing_since > PID_KNOWN_WITHIN_S:
                    self.stop_clock("the clock did not close: stopping it at once")
            # The closer gave up (it waits ten seconds for the end) or found
            # no clock, ten seconds ago, and the clock still runs.
            if closer_ended is not None and time.monotonic() - closer_ended > AFTER_THE_CLOSER:
                self.stop_clock("the clock did not close: stopping it at once")
        return said

    def close_clock(self, pid):
        """The closer: a probe that closes the clock of Windows process pid
        through Exit (a refused copy through its box's OK) and waits for its
        end, until it gives up or a signal comes. Windows' exit code of the
        clock, or None where it did not end so."""
        closer = Probe(self.world, cut=self.signals.from_now())
        try:
            return closer.close_clock(pid, CLOSER_GIVES_UP_MS)
        except ProbeError as e:
            self.log_file.write(f"run: {e}\n".encode())
            return None
        finally:
            try:
                closer.close(wait=CLOSER_QUITS_WITHIN_S)
            except ProbeError as e:
                self.log_file.write(f"run: {e}\n".encode())

    def stop_clock(self, why):
        """Kills the clock unless it has ended already, and says so."""
        if self.stopped or ended(self.clock):
            return
        end_process(self.clock, grace=0)
        self.stopped = True
        say(why)

    def run(self):
        say(f"Wine's own messages go to {self.log}, its trace of the clock's sound calls "
            f"to {self.trace}")
        display = self.environ.get("DISPLAY")
        if display and self.desktop:
            width, height = self.desktop.split("x")
            say(f"showing the clock on your display {display}, in a window of Wine's desktop "
                f"({width} × {height}) with its task bar ({DESKTOP_VARIABLE}=0: as a window of "
                f"your own window manager)")
        elif display:
            say(f"showing the clock on your display {display}, as a window of your own window "
                f"manager")
        ran = self.clock_in_its_world()
        if ran is None:
            say("interrupted before the clock started")
            return 130
        returncode, said = ran
        status = shell_status(returncode) if self.stopped else own_exit_code(returncode, said)
        # (A clock that closed through Exit just as it was killed ends with
        # its own code.)
        if self.stopped and status == 137:
            say(f"the clock was stopped at once (killed: exit code {status})")
        else:
            say(f"the clock ended with exit code {status}")
        return status


def main(argv, environ, signals):
    """make run, with the signals handled since signals (a
    wineworld.signals.Signals) was made."""
    signals.on_hang_up = output.hung_up
    output.interrupted = signals.came
    run = Run(argv[0] if argv else "build", environ, signals)
    if not (run.choose() and run.check_display() and run.take_lock()):
        return 1
    run.open_log()
    try:
        return run.run()
    except Failure as e:
        say(str(e))
        return 1
