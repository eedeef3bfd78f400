"""Starts the clock under Wine, from the build's output folder (where its
sound file lies): on $DISPLAY when there is one, otherwise on a private
Xvfb display; with sound through your PulseAudio when it answers. Ctrl-C
closes the clock through its Exit command; a second Ctrl-C stops it at
once. Wine's own messages go to a log file, named at the start.

    python3 scripts/run.py [BUILD_DIR]     (the Makefile's `make run`)

How it waits: the signal handlers only count (a hang-up also sends the
output to the log), and every wait is a poll of a tenth of a second at
most that looks at the count and at the process waited for. Every command
runs in a session of its own, so the terminal's Ctrl-C reaches make and
this script alone; a signal that comes while a command is being started
only counts, for the child keeps this script's handlers until it runs its
program.
"""

import os
import signal
import sys
import time

interrupts = 0
hung_up = False
log_fd = None


def on_interrupt(signum, frame):
    global interrupts
    interrupts += 1


def on_hangup(signum, frame):
    """The terminal has gone: the clock closes as on Ctrl-C, and the last
    words go to the log. A hang-up comes twice, or more (from the kernel,
    and from the shell that ran make): it counts once."""
    global hung_up
    if hung_up:
        return
    hung_up = True
    on_interrupt(signum, frame)
    if log_fd is not None:
        for fd in (1, 2):
            os.dup2(log_fd, fd)


# Before anything else starts: from here on no signal ends the script
# before it has ended what it started.
signal.signal(signal.SIGINT, on_interrupt)
signal.signal(signal.SIGTERM, on_interrupt)
signal.signal(signal.SIGHUP, on_hangup)

import shutil  # noqa: E402
import tempfile  # noqa: E402

from wineworld import kind as kinds  # noqa: E402
from wineworld import prefix as prefixes  # noqa: E402
from wineworld import world as worlds  # noqa: E402
from wineworld.probe_commands import deadline_of  # noqa: E402
from wineworld.display import DisplayError  # noqa: E402
from wineworld.processes import CUT, DONE, end_process, poll, shell_status  # noqa: E402

POLL = 0.1
CLOSER_GIVES_UP_MS = 10000   # the closer's own wait for the clock's end
# The closer itself, at most: the probe's table says how long it may take.
CLOSER_LIMIT = deadline_of(["close-clock", CLOSER_GIVES_UP_MS])
AFTER_THE_CLOSER = 10.0      # a clock still running this long after its closer ended is stopped
WINE_ENDS_WITHIN = 10.0      # Wine's server, left to end by itself after the clock
CLOSER_TELLS_WITHIN = 3.0    # the closer says the clock's exit code a moment after its end


def say(line):
    """One of the script's own lines; once the terminal has gone it can only
    go to the log."""
    data = f"run: {line}\n".encode()
    try:
        os.write(1, data)
    except OSError:
        if log_fd is not None:
            os.write(log_fd, data)


class Failure(Exception):
    """Ends the run with its message as the last line, and exit code 1."""


def signal_since(seen):
    """A cut for a poll: a signal has come since the count seen."""
    return lambda: interrupts != seen


def ended(proc):
    return proc.poll() is not None


class Run:
    def __init__(self, build, environ):
        self.environ = environ
        self.forced = environ.get(kinds.FORCE_VARIABLE)
        self.build = os.path.abspath(build)
        self.state = None          # the world's folder, once it has one
        self.world = None
        self.clock = self.closer = None
        self.stopped = False
        self.closer_said = None

    # ---- the setting -------------------------------------------------------------------------

    def choose(self):
        """The kind of Wine, its programs' folder, the prefix and the log:
        relative names are the checkout's, where make runs, resolved once."""
        try:
            self.kind = kinds.choose(self.forced)
        except kinds.KindError as e:
            print(f"run: {e}", file=sys.stderr)
            return False
        self.exe_dir = worlds.exe_dir(self.build, self.kind)
        for name in ("trellum.exe", "trellum.wav", "winprobe.exe"):
            if not os.path.isfile(os.path.join(self.exe_dir, name)):
                print(f"run: {os.path.join(self.exe_dir, name)} is missing; run 'make build' first",
                      file=sys.stderr)
                return False
        # One prefix per kind: a prefix made for one cannot serve the other.
        default = os.path.join(os.path.expanduser("~"), ".local", "share", "pendrillo",
                               "wine" if self.kind is kinds.WIN32 else "wine64")
        self.prefix = os.path.abspath(self.environ.get("PENDRILLO_WINEPREFIX") or default)
        self.log = os.path.abspath(self.environ.get("PENDRILLO_RUN_LOG")
                                   or os.path.join(os.path.dirname(self.prefix), "run.log"))
        return True

    def open_log(self):
        global log_fd
        os.makedirs(os.path.dirname(self.log), exist_ok=True)
        log_fd = os.open(self.log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND, 0o644)
        os.dup2(log_fd, 2)
        self.log_file = os.fdopen(os.dup(log_fd), "ab", buffering=0)

    # ---- the world ---------------------------------------------------------------------------

    def options(self):
        """The user's world: their display (else a private one), their
        PulseAudio when one answers, their lasting prefix of the user's
        recipe, whose server ends by itself after the clock, and one log."""
        return worlds.Options(self.build, prefixes.USER,
                              private_display=not self.environ.get("DISPLAY"), null_sink=False,
                              prefix=self.prefix, lasting_server=False, log=self.log)

    def on_stage(self, stage, detail):
        if interrupts != 0:
            return
        if stage == "display":
            say(f"no $DISPLAY: the clock runs on a private, invisible Xvfb display {detail}")
        elif stage == "sound":
            say("sound goes to your PulseAudio" if detail
                else "no PulseAudio answers: the clock runs silent")
        elif stage == "preparing":
            say(f"preparing a {self.kind.describe()} Wine prefix in {detail} "
                f"(once, about ten seconds)")

    def start_world(self):
        """The world, or None when a signal cut its start short (the start
        then ended what it had started)."""
        self.state = tempfile.mkdtemp(prefix="pendrillo-run-")
        try:
            self.world = worlds.start(self.state, self.kind, self.options(), self.environ,
                                      cut=signal_since(0), on_stage=self.on_stage)
        except worlds.Cut:
            return None
        except DisplayError:
            raise Failure(f"the private Xvfb display did not start (its messages are in {self.log})")
        except prefixes.PrefixError as e:
            raise Failure(f"{e} (see {self.log})")
        return self.world

    def stop_world(self):
        """Wine's server ends by itself a few seconds after the clock, and
        is ended at once after a second Ctrl-C (whenever it came), on a
        Ctrl-C meanwhile, or after ten seconds; then the private display."""
        if self.state is None:
            return
        grace = 0 if interrupts >= 2 else WINE_ENDS_WITHIN
        worlds.stop(self.state, grace, cut=signal_since(interrupts))
        shutil.rmtree(self.state, ignore_errors=True)
        self.state = self.world = None

    def start(self, args, **streams):
        streams.setdefault("stdout", self.log_file)
        return self.world.start_program(args, cwd=self.exe_dir, stderr=self.log_file, **streams)

    # ---- the clock ---------------------------------------------------------------------------

    def watch_clock(self):
        """Once the clock runs, its end is the script's: the first signal
        closes it through Exit, the second stops it at once, and so does a
        closer that could not close it. Returns the clock's exit status."""
        acted = 0
        closer_started = closer_ended = None
        while True:
            outcome = poll(lambda: ended(self.clock), POLL, cut=signal_since(acted))
            if outcome == DONE:
                break
            if outcome == CUT:
                acted = interrupts
                if acted >= 2:
                    self.stop_clock("stopping the clock at once")
                elif self.closer is None:
                    say("closing the clock (Ctrl-C again stops it at once)")
                    self.start_closer()
                    closer_started = time.monotonic()
                continue
            if self.closer is not None and closer_ended is None:
                if ended(self.closer):
                    closer_ended = time.monotonic()
                elif time.monotonic() - closer_started > CLOSER_LIMIT:
                    end_process(self.closer, grace=0)
            # The closer gave up (it waits ten seconds for the end) or found
            # no clock, ten seconds ago, and the clock still runs.
            if closer_ended is not None and time.monotonic() - closer_ended > AFTER_THE_CLOSER:
                self.stop_clock("the clock did not close: stopping it at once")
        # The closer tells the clock's end a moment after it.
        if self.closer is not None:
            if poll(lambda: ended(self.closer), CLOSER_TELLS_WITHIN,
                    cut=signal_since(interrupts)) != DONE:
                end_process(self.closer, grace=0)
            self.closer.wait()
        return shell_status(self.clock.returncode)

    def start_closer(self):
        fd, self.closer_said = tempfile.mkstemp(prefix="pendrillo-closer-")
        with os.fdopen(fd, "wb") as said:
            self.closer = self.start(["winprobe.exe", "close-clock", str(CLOSER_GIVES_UP_MS)],
                                     stdout=said)

    def said_exit_code(self):
        """The clock's exit code as Windows gives it, which the closer says;
        None when it said none. Wine kills a process whose Unix side
        lingers for half a second after its last thread (SIGKILL), and then
        only Windows still knows the program's own code."""
        if self.closer_said is None:
            return None
        try:
            with open(self.closer_said, errors="replace") as f:
                said = f.readline().strip()
        except OSError:
            return None
        return int(said) if said.isdigit() else None

    def stop_clock(self, why):
        """Kills the clock unless it has ended already, and says so."""
        if self.stopped or ended(self.clock):
            return
        try:
            os.kill(self.clock.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.stopped = True
        say(why)

    def run(self):
        say(f"Wine's own messages go to {self.log}")
        if self.environ.get("DISPLAY"):
            say(f"showing the clock on your display {self.environ['DISPLAY']}")
        if self.start_world() is None or interrupts != 0:
            self.stop_world()
            say("interrupted before the clock started")
            return 130
        self.clock = self.start(["trellum.exe"])
        say("Pendrillo runs (minimised; its caption shows the time); Ctrl-C ends it")
        status = self.watch_clock()
        self.stop_world()
        said = self.said_exit_code()
        if not self.stopped and status == 137 and said is not None:
            status = said
        # (A clock that closed through Exit just as it was killed ends with
        # its own code.)
        if self.stopped and status == 137:
            say(f"the clock was stopped at once (killed: exit code {status})")
        else:
            say(f"the clock ended with exit code {status}")
        return status

    def close(self):
        """On every way out: whatever still runs of this run ends, Wine
        before its display."""
        for proc in (self.closer, self.clock):
            if proc is not None and not ended(proc):
                end_process(proc, grace=0)
        self.stop_world()
        if self.closer_said is not None:
            try:
                os.remove(self.closer_said)
            except FileNotFoundError:
                pass


def main(argv, environ):
    run = Run(argv[0] if argv else "build", environ)
    if not run.choose():
        return 1
    run.open_log()
    try:
        return run.run()
    except Failure as e:
        say(str(e))
        return 1
    finally:
        run.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], dict(os.environ)))
