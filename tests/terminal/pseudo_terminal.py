"""`make run` as a person meets it: on a pseudo-terminal of its own, as the
terminal's foreground job, where Ctrl-C goes to the whole foreground process
group. Shared by the terminal test and the stress run.

Each run has a Wine prefix of its own (a copy of one prepared for them, or
none yet, as on a newcomer's machine), so its clock does not meet the other
tests' clocks, and everything the run starts carries that prefix in its
environment."""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

from pendrillo.clock import caption_fault
from pendrillo.local_time import tz_placing_local_time
from pendrillo.names import CAPTION_PREFIX, IDM_TESTSOUND, MAIN_CLASS, TITLE
from pendrillo.run_view import ECHOED_CTRL_C
from tests.terminal.screen import on_screen, written
from wineworld.current import wine_env, world
from wineworld.win32 import WM_COMMAND
from wineworld import checkout
from wineworld import prefix as prefixes
from wineworld import templates
from wineworld import world as worlds
from wineworld.display import start_private_display
from wineworld.probe import Probe
from wineworld.processes import (DONE, end_processes, output_of, poll, process_state,
                                 processes_of_prefix, value_in_environment)
from wineworld.waits import PREPARATION_S, STAGE_S, START_S, WINE_STEP_S, scaled, wait

CTRL_C = b"\x03"
READ_SLICE_S = 0.05  # how long one read waits for the terminal
WINE_NOISE = re.compile(r"ALSA lib|^(err|fixme|warn):|^wine:|X connection|^\d+:\w+:|:trace:", re.M)
# The status line, as each rewrite of it shows it: the clock's caption,
# padded with spaces over a longer text it replaces.
STATUS_RE = re.compile(r"^run: " + re.escape(CAPTION_PREFIX) + r"\d\d:\d\d:\d\d *$")
# A rewrite of the status line comes in one write: once nothing more has
# come for this long, the last text read is all of it.
WRITTEN_WHOLE_S = 0.5
MAKE_RUN = ["make", "run"]  # as a user types it


class Terminal:
    """`make run` on a pseudo-terminal of its own, as its foreground job."""

    def __init__(self, env):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(checkout.ROOT)
            os.execvpe("make", MAKE_RUN + [f"BUILD={world().build}"], env)
        self.started(pid, fd)

    def started(self, pid, fd):
        """make's pid, and the end its output is read from."""
        self.pid, self.fd = pid, fd
        self.output = ""
        self.read_at = time.monotonic()  # when output last came
        self.status = None
        self.ended_at = None
        self.displays_while_up = None  # what Runs.displays_left() found once the clock ran

    def read(self, timeout):
        if self.fd is None:  # ended, hung up, or its output no longer read
            time.sleep(timeout)
            self.collect()
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # the other side has closed: the job has ended
            data = b""
        if not data:
            self.wait()
            return False
        self.output += data.decode(errors="replace").replace("\r\n", "\n")
        self.read_at = time.monotonic()
        return True

    def read_while(self, seconds, until=lambda: False):
        """Reads what the terminal shows for up to seconds, until until()
        holds or the job ends: whether until() held."""
        def done():
            if until():
                return True
            self.read(READ_SLICE_S)
            return False
        return poll(done, seconds, cut=lambda: self.status is not None, interval=0) == DONE

    def read_until(self, condition, timeout, what, hopeless=None, show=None):
        """Reads what the terminal shows until condition() holds. Fails at
        once where the job has ended or hopeless() gives a reason, and on
        time-out; with what the terminal showed, or show() where given."""
        def look():
            self.read(READ_SLICE_S)
            return self.output

        def gone(_):
            if self.status is not None:
                return f"make run ended with exit code {self.status}"
            return hopeless() if hopeless else None
        wait(look, what, timeout, done=lambda _: condition(), hopeless=gone, interval=0,
             show=lambda output: show() if show else "the terminal showed:\n" + output)

    def type(self, data):
        """Types on the terminal; False once its job has ended."""
        if self.fd is None:
            return False
        os.write(self.fd, data)
        return True

    def wait(self):
        if self.status is None:
            _, status = os.waitpid(self.pid, 0)
            self.ended(os.waitstatus_to_exitcode(status))
        return self.status

    def collect(self):
        """The job's exit status, once it has ended, without waiting for it."""
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.ended(os.waitstatus_to_exitcode(status))
        return self.status

    def ended(self, status):
        self.ended_at = time.monotonic()
        self.status = status
        self.close()

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def hang_up(self):
        """Closes the terminal, as its window's close box does: the line is
        hung up, and its foreground job gets SIGHUP (from the kernel, or
        from the shell that ran it; some kernels leave it to the shell)."""
        self.close()
        os.killpg(self.pid, signal.SIGHUP)
        self.wait()

    def read_to_end(self, timeout):
        self.read_while(timeout, lambda: self.status is not None)
        return self.status

    def kill(self):
        if self.status is None:
            os.killpg(self.pid, signal.SIGKILL)
            self.wait()

    def lines(self):
        """Each line of the output as written (screen.written), and where
        the run script's first line is among them."""
        lines = written(self.output)
        first = next((i for i, parts in enumerate(lines)
                      if without_echoes(on_screen(parts)).startswith("run: ")), len(lines))
        return lines, first

    def shown(self):
        """The lines from the run script's first one on, each as written."""
        lines, first = self.lines()
        return lines[first:]

    def run_lines(self):
        """The lines from the run script's first one on, each as the
        terminal shows it."""
        return [on_screen(parts) for parts in self.shown()]

    def status_lines(self):
        """Every text the status line showed, in order, without the spaces
        that pad it over a longer one."""
        return [part.rstrip() for parts in self.shown() for part in parts if STATUS_RE.match(part)]

    def status_fault(self):
        """Why the status line will never show the time, or None: it showed
        a caption the clock will not turn into the time, written whole."""
        texts = [without_echoes(part) for parts in self.shown() for part in parts]
        if time.monotonic() - self.read_at < WRITTEN_WHOLE_S:
            texts = texts[:-1]  # the rest of it may be on its way
        captions = [text[len("run: "):].rstrip() for text in texts
                    if text.startswith("run: " + CAPTION_PREFIX)]
        faults = [fault for fault in (caption_fault(c, TITLE) for c in captions) if fault]
        return faults and f"the status line showed {captions[-1]!r}: {faults[-1]}"

    def status_showing(self):
        """Whether the line the cursor stands on is the status line."""
        return bool(STATUS_RE.match(self.output.rpartition("\n")[2].rpartition("\r")[2]))

    def last_word(self):
        """The script's last line (make may add its own after it)."""
        return last_word(self.run_lines())

    def stray_lines(self):
        """What the terminal shows that is not the run script's: any line
        before the script's first (make's, its build's), a line that is
        neither the script's nor make's word on the interrupt, the echo of
        a ^C (one typed after the script's last word aside), a text that
        shows through what was written over it; what was written over and
        hidden that was neither the status line nor a ^C's echo; and Wine's
        noise anywhere."""
        lines, first = self.lines()
        stray = [shown for shown in map(on_screen, lines[:first]) if shown]
        last = max((i for i in range(first, len(lines)) if script_word(on_screen(lines[i]))),
                   default=len(lines))
        for i, parts in enumerate(lines[first:], first):
            shown, last_written = on_screen(parts), parts[-1]
            if i > last:  # a ^C typed once the script had said its last word
                shown, last_written = without_echoes(shown), without_echoes(last_written)
            if (shown and not shown.startswith(("run: ", "make: ***")) or ECHOED_CTRL_C in shown
                    or shown != last_written):
                stray.append(shown)
            stray += [part for part in parts[:-1]
                      if without_echoes(part) and not STATUS_RE.match(without_echoes(part))]
        if WINE_NOISE.search(self.output):
            stray.append(WINE_NOISE.search(self.output)[0])
        return stray


def xdotool(display, *args):
    """What xdotool says of the X display, asked with args."""
    return output_of(["xdotool", *args], env={**os.environ, "DISPLAY": display},
                     timeout=scaled(WINE_STEP_S))[1]


def x_windows(display, name_pattern):
    """The X display's windows whose names match the pattern."""
    return xdotool(display, "search", "--name", name_pattern).split()


def last_word(lines):
    """The script's last line of lines: not the status line, nor make's."""
    return next((line for line in reversed(lines) if script_word(line)), None)


def script_word(line):
    """Whether a line, as the terminal shows it, is one of the script's
    own but the status line (a ^C's echo in it aside)."""
    line = without_echoes(line)
    return line.startswith("run: ") and not STATUS_RE.match(line)


def without_echoes(text):
    return text.replace(ECHOED_CTRL_C, "")


class Piped(Terminal):
    """`make run` with its output to a pipe (as into a log or `| tee`), in a
    session of its own; typing ^C sends SIGINT to its process group, as a
    terminal's driver does."""

    def __init__(self, env):
        self.proc = subprocess.Popen(MAKE_RUN + [f"BUILD={world().build}"], cwd=checkout.ROOT,
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.started(self.proc.pid, self.proc.stdout.fileno())

    def type(self, data):
        if self.status is not None:
            return False
        assert data == CTRL_C, "only ^C can be typed into a pipe"
        os.killpg(self.pid, signal.SIGINT)
        return True

    def wait(self):
        if self.status is None:
            self.ended(self.proc.wait())
        return self.status

    def collect(self):
        if self.status is None and self.proc.poll() is not None:
            self.ended(self.proc.returncode)
        return self.status

    def close(self):
        """Closes the pipe's end this side reads, as a reader that has gone
        (a `| head` that has ended)."""
        if self.fd is not None:
            self.proc.stdout.close()
            self.fd = None

    def hang_up(self):
        raise AssertionError("a pipe has no line to hang up")


def user_template():
    """A Wine prefix prepared as `make run` prepares the user's, of the test
    world's kind, for the runs to copy: the build's template, made first
    if need be."""
    return templates.ensure(world().build, world().kind, prefixes.USER)


class Runs:
    """The runs of one test, each in a prefix and with a log of its own, in
    a home folder whose name holds a space, as many homes' do."""

    def __init__(self, template):
        self.template = template
        # In the world's folder, on the file system of the template, whose
        # program files a copy links.
        self.home = tempfile.mkdtemp(prefix="pendrillo run ", dir=world().state)
        self.prefixes = []
        self.terminals = []
        self.displays = []  # the Popens of the displays started for the runs
        self.count = 0
        self.prefix = self.log = None

    def close(self):
        self.end_all()
        end_processes(self.displays)
        shutil.rmtree(self.home, True)

    def end_all(self):
        """Ends every run so far, and whatever of Wine still runs on their
        prefixes."""
        self.end_since(0)

    def end_since(self, count):
        """Ends the runs begun after the first count of them, and whatever of
        Wine runs on their prefixes, unless an earlier run still runs on
        one: a killed run's clock runs on, and would turn the next run on
        its prefix away."""
        earlier, later = self.terminals[:count], self.terminals[count:]
        for terminal in later:
            terminal.kill()
        busy = {terminal.prefix for terminal in earlier if terminal.collect() is None}
        for prefix in {terminal.prefix for terminal in later} - busy:
            end_processes([pid for pid, _, _ in processes_of_prefix(prefix)], grace=0)

    def copy_of_prepared_prefix(self):
        prefix = os.path.join(self.home, f"prefix {len(self.prefixes) + 1}")
        self.template.copy(prefix)
        return prefix

    def display_of_its_own(self, screen):
        """A display of the test's world (its processes carry its mark) with
        a screen of that (width, height), for runs to show the clock on: its
        name."""
        with open(os.path.join(self.home, f"xvfb {len(self.displays) + 1}.log"), "ab") as log:
            started = start_private_display(os.environ, log, screen=screen)
        self.displays.append(started[0])
        return started[1]

    def environment(self, display, local_time, extra):
        """display: False for none, True for the test world's, or the name of
        another; the test world's sound server goes with a display."""
        world = wine_env()
        # A fresh terminal: no display or sound server of the test world's
        # unless asked for, and no word from a make that runs this test.
        ignored = ("DISPLAY", "PULSE_SERVER", "MAKEFLAGS", "MFLAGS", "MAKELEVEL")
        env = {k: v for k, v in os.environ.items() if k not in ignored}
        tz, _ = tz_placing_local_time(local_time)
        env.update(PENDRILLO_WINEPREFIX=self.prefix, PENDRILLO_RUN_LOG=self.log, TERM="dumb",
                   TZ=tz)
        env.update(extra)
        if display:
            # A display (the test world's, or one of its own) and the test
            # world's sound server stand in for a desktop's.
            env.update(DISPLAY=world["DISPLAY"] if display is True else display,
                       PULSE_SERVER=world["PULSE_SERVER"],
                       XDG_RUNTIME_DIR=world["XDG_RUNTIME_DIR"])
        else:
            env["PULSE_SERVER"] = "unix:" + os.path.join(self.home, "no-sound-server")
        return env

    def start(self, display, local_time, prefix=None, piped=False, extra=None, log=None):
        """`make run` in a terminal (or piped), with the clock placed at the
        local time of day given (in seconds), in a copy of the prepared
        prefix unless another is given, with the log given or one of its
        own, until the clock runs: on a terminal, until its status line
        shows the caption."""
        terminal = self.begin(display, local_time, prefix, piped, extra, log)
        # What Wine logged and which of its processes wait on what: a start
        # that never came (a preparation that hung once, in 40 pinned
        # rounds) is told by them, and its folder goes with the test.
        terminal.read_until(lambda: "run: Pendrillo runs" in terminal.output, PREPARATION_S,
                            "the clock to start",
                            show=lambda: self.account(terminal) + self.preparation_account())
        if not piped:
            # (Wine's desktop may first wait some ten seconds for a service.)
            terminal.read_until(terminal.status_lines, STAGE_S, "the caption in the status line",
                                hopeless=terminal.status_fault)
        terminal.displays_while_up = self.displays_left()
        return terminal

    def begin(self, display, local_time, prefix=None, piped=False, extra=None, log=None):
        """`make run` in a terminal (or piped), as it starts; with the log
        given, or else one of its own."""
        self.prefix = prefix or self.copy_of_prepared_prefix()
        if self.prefix not in self.prefixes:
            self.prefixes.append(self.prefix)
        # A log of each run's own, so that one run's Wine cannot write into
        # the next one's.
        self.count += 1
        self.log = log or os.path.join(self.home, f"run {self.count}.log")
        terminal = (Piped if piped else Terminal)(self.environment(display, local_time,
                                                                   extra or {}))
        terminal.prefix = self.prefix
        self.terminals.append(terminal)
        return terminal

    @staticmethod
    def x_window_names(display):
        """The names of the X display's windows that have one."""
        names = [xdotool(display, "getwindowname", window).strip()
                 for window in x_windows(display, ".")]
        return [name for name in names if name]

    @staticmethod
    def x_window_sizes(display, name):
        """The sizes ("720x520") of the X display's windows whose names hold name."""
        return [re.search(r"Geometry: (\d+x\d+)", xdotool(display, "getwindowgeometry", window))[1]
                for window in x_windows(display, re.escape(name))]

    def clock_pids(self):
        """The processes of every clock that runs in the run's prefix (not
        the launcher's sh that watches one), in /proc's order."""
        return [pid for pid, command, _ in processes_of_prefix(self.prefix)
                if command.split(" ", 1)[0].endswith("trellum.exe")]

    def clock_pid(self):
        """The clock's own process: the first that runs in the prefix."""
        return next(iter(self.clock_pids()), None)

    def read_log(self, path=None):
        """What the run's log (or the file given) holds; a file that cannot
        be read fails the test, with the reason."""
        try:
            return self.read_file(path or self.log)
        except OSError as e:
            raise AssertionError(f"{path or self.log} cannot be read: {e}") from None

    @staticmethod
    def read_file(path):
        with open(path, errors="replace") as f:
            return f.read()

    def logged_run_lines(self):
        """The script's lines that went to the log."""
        return [line for line in self.read_log().splitlines() if line.startswith("run: ")]

    def told_log(self, path=None):
        """The log (or the file given) as a failure's message tells it: its
        text, or why there is none."""
        try:
            return self.read_file(path or self.log)
        except OSError as e:
            return f"({e})"

    @property
    def trace(self):
        """The trace of the clock's sound calls, beside the log."""
        return os.path.splitext(self.log)[0] + ".trace"

    def press_test_sound(self):
        """Test Sound on the run's clock, from a second program in the run's
        world (on its display, and its prefix's server), as another process
        on Windows would press it."""
        probe = Probe(worlds.load(value_in_environment(self.clock_pid(), worlds.MARK)))
        try:
            main, = probe.find(cls=MAIN_CLASS)
            probe.post(main.hwnd, WM_COMMAND, IDM_TESTSOUND)
        finally:
            probe.close()

    def wait_for_sound_stack(self):
        """Without a sound server, the clock's first call loads Wine's sound
        stack, whose ALSA noise goes to the clock's trace: the control for a
        quiet terminal, and the sign of a prefix whose sound works."""
        terminal = self.terminals[-1]

        def gone(_):
            if terminal.collect() is not None:
                return f"make run ended with exit code {terminal.status}"
            return None if self.clock_pids() else "no clock runs in the prefix"
        wait(lambda: self.read_log(self.trace), "Wine's sound noise in the trace", WINE_STEP_S,
             done=lambda trace: "ALSA lib" in trace, hopeless=gone, interval=0.1,
             show=lambda trace: f"the trace held:\n{trace}\n" + self.account(terminal))

    def displays_left(self):
        """The private displays of the runs' worlds, by their worlds' marks:
        a run's world is started inside the test's, so its processes carry
        the test's world among the worlds around theirs, and a world of
        their own (the display starts before the prefix is named)."""
        return [pid for pid, program in worlds.marked(world().state)
                if program == "Xvfb" and value_in_environment(pid, worlds.MARK) != world().state]

    def wait_until_nothing_left(self, timeout=START_S):
        """Whether the run's processes (Wine's helpers end by themselves a
        few seconds after the clock) are all gone within the time given."""
        return poll(lambda: not processes_of_prefix(self.prefix), scaled(timeout),
                    interval=0.1) == DONE

    def preparation_account(self):
        """The prefix's preparation as far as it came: the files at its top
        and, for each of the run's processes, what it waits in."""
        try:
            top = sorted(os.listdir(self.prefix))
        except OSError as e:
            top = [f"({e.strerror})"]
        waits = []
        for pid, command, _ in processes_of_prefix(self.prefix):
            try:
                with open(f"/proc/{pid}/wchan") as f:
                    waits.append(f"{pid} waits in {f.read() or '?'}: {command}")
            except OSError:
                pass
        return (f"\nthe prefix {self.prefix} holds {top}\n" + "\n".join(waits))

    def report(self, terminal, what):
        """What went wrong, and the run's account, for a failure's message."""
        return f"{what}; {self.account(terminal)}"

    def account(self, terminal):
        """What the terminal showed, what Wine logged and which of the run's
        processes are still there."""
        left = "\n".join(f"{pid} {process_state(pid) or '?'} {command}"
                         for pid, command, _ in processes_of_prefix(self.prefix))
        return (f"the terminal showed:\n{terminal.output}\n"
                f"the log {self.log} held:\n{self.told_log()}\nthe run's processes:\n{left}")
