"""The probe's client: winprobe.exe (tools/probe/), a second Win32 program
in a world that looks at the clock's windows and processes as another
program would, driven over its standard streams. For the tests, the
benchmarks and `make run`'s view of the clock and its closer alike.

Windows' own exit code of a program comes from here, for all of them: Wine
kills (SIGKILL) a process whose Unix side lingers for half a second after
its last thread has ended, and then Wine's status of the process says
killed, and only Windows still knows the program's code, which the probe
reads from a handle that holds the process open."""

import os
import select
import signal
import subprocess
import time
from dataclasses import dataclass, replace

from wineworld.probe_commands import deadline_of
from wineworld.win32 import DIALOG_CLASS
from wineworld.processes import DONE, end_process, poll, shell_status
from wineworld.waits import END_S, START_S, scaled

# How often a wait for an answer asks whether to give up.
CUT_SLICE_S = 0.1


class ProbeError(AssertionError):
    """The probe gave no answer in time, or ended, or the wait for it was
    cut short. In a test, a failure."""


@dataclass
class Window:
    hwnd: int
    pid: int
    visible: bool
    enabled: bool
    iconic: bool
    owner: int
    cls: str
    title: str


class Probe:
    """A winprobe.exe in the world that stays up and answers commands, each
    within a deadline: a probe that hangs fails its test at once rather
    than holding it until CTest's own timeout. Each command's deadline is
    its row's in the probe's table (probe_commands). cut(), when given, is
    asked all along a wait whether to give it up."""

    def __init__(self, world, tz=None, cut=None):
        extra = {"TZ": tz} if tz else {}
        self.proc = world.start_program([os.path.join(world.exe_dir, "winprobe.exe")],
                                        cwd=world.exe_dir, extra=extra,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.cut = cut or (lambda: False)
        self.pending = b""
        self.last_seen = {}  # each window as the probe last listed it, and its text last read

    def cmd(self, *words):
        """The answer's rows to the command words, each carried whole (a
        title with spaces, a path with any letter), tabs parting them."""
        command = "\t".join(word_of(w) for w in words)
        wait = scaled(deadline_of(words))  # first: a command the probe lacks fails here, unsent
        try:
            self.proc.stdin.write(command.encode() + b"\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            # As an end while it answers: a probe that has gone is no answer.
            raise ProbeError(f"winprobe ended before '{command}' (its status: "
                             f"{self.proc.poll()})") from None
        deadline = time.monotonic() + wait
        rows = []
        while True:
            line = self.read_line(deadline, command)
            if line == ".":
                return rows
            rows.append(line.split("\t"))

    def read_line(self, deadline, command):
        while b"\n" not in self.pending:
            if self.cut():
                end_process(self.proc, grace=0)
                raise ProbeError(f"the wait for winprobe's answer to '{command}' was cut short")
            left = deadline - time.monotonic()
            if left <= 0:
                end_process(self.proc, grace=0)
                raise ProbeError(f"winprobe gave no answer to '{command}' in time")
            if not select.select([self.proc.stdout], [], [], min(left, CUT_SLICE_S))[0]:
                continue
            data = os.read(self.proc.stdout.fileno(), 65536)
            if not data:
                raise ProbeError(f"winprobe ended during '{command}'")
            self.pending += data
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode(errors="replace").rstrip("\r")

    def close(self, wait=None):
        """Ends the probe through `quit`, or kills it when it has not ended
        within wait seconds (and says so): it ends at once, and a loaded
        host may take a moment."""
        wait = scaled(START_S) if wait is None else wait
        try:
            if self.proc.poll() is None:
                try:
                    self.proc.stdin.write(b"quit\n")
                    self.proc.stdin.flush()
                except BrokenPipeError:
                    pass
                if poll(lambda: self.proc.poll() is not None, wait) != DONE:
                    end_process(self.proc, grace=0)
                    raise ProbeError(f"winprobe did not end within {wait} s of 'quit'")
        finally:
            for stream in (self.proc.stdin, self.proc.stdout):
                try:
                    stream.close()
                except BrokenPipeError:
                    pass

    def windows(self):
        return self.listed(self.cmd("windows"))

    def await_windows(self, ms, cls, title=None):
        """The top-level windows of the class (and the title), as soon as
        the probe sees one, or none once ms have passed."""
        windows = self.listed(self.cmd("await-window", ms, cls, *([title] if title else [])))
        return [w for w in windows if title is None or w.title == title]

    def listed(self, rows):
        windows = [Window(int(r[0], 16), int(r[1]), r[2] == "1", r[3] == "1", r[4] == "1",
                          int(r[5], 16), r[6], r[7] if len(r) > 7 else "") for r in rows]
        self.last_seen.update((w.hwnd, w) for w in windows)
        return windows

    def read_text(self, hwnd, rows):
        """The text in the answer's rows, kept as the window's last read."""
        text = rows[0][0] if rows and rows[0] else ""
        if hwnd in self.last_seen:
            self.last_seen[hwnd] = replace(self.last_seen[hwnd], title=text)
        return text

    def await_text(self, hwnd, unlike, ms):
        """The window's text as soon as it is other than unlike, or once ms
        have passed; None once the window has gone."""
        rows = self.cmd("await-text", hex(hwnd), ms, unlike)
        return self.read_text(hwnd, rows) if rows else None

    def children(self, hwnd):
        return [(int(r[0], 16), int(r[1]), int(r[2], 16), r[3], r[4] if len(r) > 4 else "")
                for r in self.cmd("children", hex(hwnd))]

    def items(self, hwnd):
        """The texts of a list view's items."""
        return [r[0] if r else "" for r in self.cmd("items", hex(hwnd))]

    def text(self, hwnd):
        return self.read_text(hwnd, self.cmd("text", hex(hwnd)))

    def focus(self, hwnd):
        return int(self.cmd("focus", hex(hwnd))[0][0], 16)

    def rect(self, hwnd):
        return tuple(int(v) for v in self.cmd("rect", hex(hwnd))[0])

    def post(self, hwnd, message, wparam=0, lparam=0):
        return self.cmd("post", hex(hwnd), hex(message), hex(wparam), hex(lparam)) == [["1"]]

    def now(self):
        """Wine's tick count in ms, and the probe's local and universal time."""
        ticks, local, universal = self.cmd("now")[0]
        return int(ticks), local, universal

    def sample(self, hwnd, ms):
        samples = [(int(r[0]), r[1] if len(r) > 1 else "")
                   for r in self.cmd("sample", hex(hwnd), ms)]
        if samples:
            self.read_text(hwnd, [[samples[-1][1]]])
        return samples

    def hold_window(self, title):
        return int(self.cmd("hold-window", title)[0][0], 16)

    def drop_window(self):
        self.cmd("drop-window")

    def hold_mutex(self, name):
        """Holds the named mutex, which must not exist yet."""
        if self.cmd("hold-mutex", name) != [["1"]]:
            raise AssertionError(f"the mutex {name} exists already")

    def drop_mutex(self):
        self.cmd("drop-mutex")

    def hold_file(self, path):
        """Keeps a file (a Windows path) open with no sharing."""
        answer = self.cmd("hold-file", path)
        if answer != [["1"]]:
            raise AssertionError(f"the probe could not open {path}: {answer}")

    def drop_file(self):
        self.cmd("drop-file")

    def hold_process(self, pid):
        return self.cmd("hold-process", pid) == [["1"]]

    def exit_code(self, pid, ms=None):
        """Windows' exit code of a process held open, once it has ended
        (within ms; a program's end by default)."""
        ms = scaled(END_S) * 1000 if ms is None else ms
        said = self.said_end(pid, ms)
        if not said.isdigit():
            raise ProbeError(f"no exit code of process {pid}: {said}")
        return int(said)

    def said_end(self, pid, ms):
        """What the probe says of a held process's end within ms: its exit
        code, "still running", or "not held"."""
        rows = self.cmd("exit-code", pid, ms)
        return rows[0][0] if rows and rows[0] else ""

    def close_clock(self, pid, ms):
        """Asks the clock of Windows process pid to close as its Exit command
        does (a copy that refused: its box, as its OK button does): Windows'
        exit code once it has ended within ms, or None where no clock runs
        there or it still runs."""
        return said_exit_code(self.cmd("close-clock", pid, ms))

    def find(self, cls=None, title=None):
        return [w for w in self.windows()
                if (cls is None or w.cls == cls) and (title is None or w.title == title)]

    def boxes(self, title=None):
        """The dialog boxes shown, message boxes among them; of the title given."""
        return self.find(cls=DIALOG_CLASS, title=title)


def word_of(value):
    """One word of a command: any text but a tab or a line's end, which
    would part it, and not empty, which the probe would not see."""
    word = str(value)
    if not word or any(c in word for c in "\t\r\n"):
        raise ValueError(f"winprobe cannot carry the word {word!r}")
    return word


def said_exit_code(rows):
    """The exit code in the probe's answer to exit-code or close-clock, or
    None where it says there is none (still running, not held, no clock)."""
    said = rows[0][0] if rows and rows[0] else ""
    return int(said) if said.isdigit() else None


def own_exit_code(returncode, windows_code):
    """A Windows program's own exit code as a shell's status: from Wine's
    status of its process (Popen's returncode), unless Wine killed its
    lingering Unix side, where Windows' code (a probe's word, None for none)
    tells it."""
    if returncode == -signal.SIGKILL and windows_code is not None:
        return windows_code
    return shell_status(returncode)
