"""The end-to-end harness: runs the real trellum.exe under Wine in the private
world that the CTest fixture started (wineworld), and looks at it from
outside, as another Win32 program would (winprobe.exe), and through Wine's
own trace of the multimedia library, which records every sound call with its
flags. Under 64-bit Wine the program and the probe are their 64-bit twins."""

import contextlib
import os
import re
import select
import signal
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass

from support.names import (CAPTION_PREFIX, HIDDEN_CLASS, IDM_ABOUT, IDM_EXIT,  # noqa: F401
                           IDM_TESTSOUND, MAIN_CLASS, SOURCE_DIR, TITLE)
from wineworld import kind as kinds
from wineworld import runner
from wineworld import templates
from wineworld import world as worlds
from wineworld.processes import (process_state, processes_of_prefix, running,  # noqa: F401
                                 wait_for)
from wineworld.probe_commands import deadline_of
from wineworld.winmm_trace import (played_files, sound_calls, sound_stops,  # noqa: F401
                                   sounds_played)
REFUSAL_CAPTION = "Process already running!"
REFUSAL_TEXT = "Already one instance of this process running!"
ABOUT_CAPTION = "About Pendrillo"
CAPTION_RE = re.compile("^" + re.escape(CAPTION_PREFIX) + r"(\d\d):(\d\d):(\d\d)$")

WM_CLOSE = 0x10
WM_KEYDOWN = 0x100
WM_COMMAND = 0x111
WM_SYSCOMMAND = 0x112
WM_TIMER = 0x113
WM_SYSKEYDOWN = 0x104
VK_F4 = 0x73
BM_CLICK = 0xF5
WM_EXITMENULOOP = 0x212
WM_EXITSIZEMOVE = 0x232
SC_MOVE = 0xF010
SC_KEYMENU = 0xF100
SC_CLOSE = 0xF060
SC_RESTORE = 0xF120
VK_RETURN = 0x0D
VK_ESCAPE = 0x1B
SND_ASYNC = 0x1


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
    in build/worlds/name, of the kind a test gets, used by this harness,
    and ended on every way out, a signal's too."""
    kind = kinds.choose(os.environ.get(kinds.FORCE_VARIABLE))
    worlds.end_on_signals()
    with worlds.opened(os.path.join(build, "worlds", name), kind,
                       templates.test_world(build, kind)) as world:
        use(world)
        yield world


def exe_dir():
    """The folder of the programs the world's Wine runs."""
    return world().exe_dir


def programs_described():
    """Which programs run, under which Wine, for a benchmark's results."""
    kind = world().kind
    if kind is kinds.WIN32:
        return "the shipped PE32 programs under 32-bit Wine"
    return ("the programs' 64-bit twins under 64-bit Wine, not the shipped PE32 "
            "(64-bit Wine was chosen: this host runs no 32-bit code, or PENDRILLO_WINEARCH said so)")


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


def run_program(args, cwd=None, extra=None, timeout=120, **streams):
    """Runs a Windows program in the test world to its end: its exit code."""
    proc = start_program(args, cwd, extra, **streams)
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise


class Trace:
    """A file in the world's folder that a Wine process started with
    WINEDEBUG=+timestamp,+winmm writes its trace to."""
    count = 0
    paths = []  # of every trace made, for the failures to name them

    def __init__(self, label):
        Trace.count += 1
        self.path = os.path.join(world().state, f"{label}-{os.getpid()}-{Trace.count}.trace")
        Trace.paths.append(self.path)
        self.file = open(self.path, "w")

    def close(self):
        self.file.close()

    def text(self):
        with open(self.path, errors="replace") as f:
            return f.read()

    def played(self):
        """Each sound whose playing ended well: (name, size of the file)."""
        return played_files(self.text())


def seconds_of_day(hh_mm_ss):
    """The time of day "HH:MM:SS" (seconds with a fraction, or not) in seconds."""
    h, m, s = hh_mm_ss.split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


def caption_seconds(caption):
    """The local time of day a caption (CAPTION_RE's match) shows, in seconds."""
    return int(seconds_of_day(caption[0].rsplit(" ", 1)[1]))


def clear_of_quarters():
    """A TZ value under which the local time is now 11:08:00, minutes from
    any quarter hour: a clock started under it chimes in no test, whatever
    the real time."""
    return tz_placing_local_time(11 * 3600 + 8 * 60)[0]


def tz_placing_local_time(local_seconds_of_day):
    """A TZ value under which the local time is now the given time of day,
    to the second (POSIX offsets east of UTC are written negative)."""
    utc = time.time() % 86400
    offset = round(local_seconds_of_day - utc) % 86400
    return "PDR-%d:%02d:%02d" % (offset // 3600, offset // 60 % 60, offset % 60), offset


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
    """A winprobe.exe that stays up and answers commands, each within a
    deadline: a probe that hangs fails its test at once rather than holding
    it until CTest's own timeout. Each command's deadline is its row's in
    the probe's table (probe_commands)."""

    def __init__(self, tz=None):
        extra = {"TZ": tz} if tz else {}
        self.proc = start_program([os.path.join(exe_dir(), "winprobe.exe")], exe_dir(), extra,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.pending = b""

    def cmd(self, *words):
        command = " ".join(str(w) for w in words)
        wait = deadline_of(words)  # first: a command the probe lacks fails here, unsent
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()
        deadline = time.monotonic() + wait
        rows = []
        while True:
            line = self.read_line(deadline, command)
            if line == ".":
                return rows
            rows.append(line.split("\t"))

    def read_line(self, deadline, command):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            ready = select.select([self.proc.stdout], [], [], max(0, left))[0]
            if not ready:
                self.proc.kill()
                raise AssertionError(f"winprobe gave no answer to '{command}' in time")
            data = os.read(self.proc.stdout.fileno(), 65536)
            if not data:
                raise AssertionError(f"winprobe ended during '{command}'")
            self.pending += data
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode(errors="replace").rstrip("\r")

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.write(b"quit\n")
            self.proc.stdin.flush()
            self.proc.wait(10)
        self.proc.stdin.close()
        self.proc.stdout.close()

    def windows(self):
        return [Window(int(r[0], 16), int(r[1]), r[2] == "1", r[3] == "1", r[4] == "1",
                       int(r[5], 16), r[6], r[7] if len(r) > 7 else "")
                for r in self.cmd("windows")]

    def children(self, hwnd):
        return [(int(r[0], 16), int(r[1]), int(r[2], 16), r[3], r[4] if len(r) > 4 else "")
                for r in self.cmd("children", hex(hwnd))]

    def text(self, hwnd):
        rows = self.cmd("text", hex(hwnd))
        return rows[0][0] if rows and rows[0] else ""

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
        return [(int(r[0]), r[1] if len(r) > 1 else "") for r in self.cmd("sample", hex(hwnd), ms)]

    def hold_window(self, title):
        return int(self.cmd("hold-window", title)[0][0], 16)

    def drop_window(self):
        self.cmd("drop-window")

    def hold_process(self, pid):
        return self.cmd("hold-process", pid) == [["1"]]

    def exit_code(self, pid, ms=15000):
        """The exit code of a process held open, once it has ended."""
        answer = self.cmd("exit-code", pid, ms)[0][0]
        if not answer.isdigit():
            raise AssertionError(f"no exit code of process {pid}: {answer}")
        return int(answer)

    def find(self, cls=None, title=None):
        return [w for w in self.windows()
                if (cls is None or w.cls == cls) and (title is None or w.title == title)]


def long_path(probe, path):
    """The long form of a path that Windows can name in ASCII (its short
    form, say), as Windows resolves it."""
    return probe.cmd("long-path", path)[0][0]


# Windows documents this many characters, the terminating null among them,
# as the longest name the multimedia calls take.
MMIO_NAME_LIMIT = 128
SHORT_PATH_RE = re.compile(r"^[A-Z]:(\\[^\\ .]{1,8}(\.[^\\ .]{1,3})?)+$")
# The test worlds' ANSI code page: Wine's Western one, which holds "ü".
ANSI_CODE_PAGE = "cp1252"


def played_in_long_form(long_name):
    """Whether the clock plays a file by this long name, as its rule says:
    when the ANSI code page holds every character and the name, its
    terminating null among them, fits the multimedia limit. Otherwise it
    plays it by its short form."""
    try:
        return len(long_name.encode(ANSI_CODE_PAGE)) < MMIO_NAME_LIMIT
    except UnicodeEncodeError:
        return False


def windows_path(path):
    """The Windows name of a Unix path: on drive C: inside the prefix, else on Z:."""
    drive_c = os.path.join(wine_env()["WINEPREFIX"], "drive_c")
    if path.startswith(drive_c + "/"):
        return "C:" + path[len(drive_c):].replace("/", "\\")
    return "Z:" + path.replace("/", "\\")


@dataclass
class Linger:
    """What became of a process held in exit(): killed says whether it died
    of SIGKILL while held, gdb_said is gdb's whole account of the hold."""
    killed: bool = False
    gdb_said: str = ""

    def account(self):
        """A failure's message: what gdb said instead."""
        return ("the process held in exit() did not die of SIGKILL there; gdb said:\n"
                + self.gdb_said)


# The hold's last word on the process (hold_at_exit.py): its state, and its
# wait status once it has ended.
HOLD_END_RE = re.compile(r"^hold: after the hold: state (\S+), wait status (-?\d+)$", re.M)


def killed_while_held(gdb_said):
    """Whether the process ended by SIGKILL while gdb held it in exit()."""
    end = HOLD_END_RE.search(gdb_said)
    if not end or end[1] != "Z":
        return False
    status = int(end[2])
    return os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL


def tracer_of(pid):
    """The process that traces process pid (0: none), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("TracerPid:"))
    except (OSError, StopIteration):
        return None


@contextlib.contextmanager
def lingering_at_exit(pid, seconds=2):
    """Holds Unix process pid (under gdb) for the given seconds in libc's
    exit(), which Wine calls once it has told its server that the process
    has ended: a last step as slow as Wine can meet at the end of a clock.
    Wine then kills the process (SIGKILL) half a second on. Yields a Linger
    that says, after the block, whether the process died so while held. A
    failure in the block carries gdb's account of the hold."""
    # Once the block has seen the process end, gdb has seen it too (a traced
    # process's end goes to its tracer before its parent can collect it),
    # and has only to say so and quit. After a failure in the block it may
    # still be in its hold. So: the hold, and a margin that a loaded machine
    # does not use up; a gdb still there then is stuck, and is ended.
    deadline = seconds + 30
    with tempfile.TemporaryDirectory() as folder:
        ready, said = os.path.join(folder, "ready"), os.path.join(folder, "gdb.out")
        with open(said, "w") as out:
            gdb = subprocess.Popen(
                ["gdb", "-nx", "-batch", "-p", str(pid),
                 "-x", os.path.join(os.path.dirname(__file__), "hold_at_exit.py")],
                env={**os.environ, "PENDRILLO_HOLD_READY": ready, "PENDRILLO_HOLD_S": str(seconds)},
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        linger = Linger()
        failure, timed_out = None, False
        try:
            wait_for(lambda: os.path.exists(ready) or gdb.poll() is not None, 60,
                     what="gdb to hold the process")
            # A gdb that could not attach may end, or go on through its script.
            if tracer_of(pid) != gdb.pid:
                raise AssertionError(f"gdb does not hold process {pid} "
                                     f"(its tracer: {tracer_of(pid)}, gdb: {gdb.pid})")
            yield linger
        except BaseException as e:
            failure = e  # gdb's account goes with it, once gdb has ended
            raise
        finally:
            try:
                gdb.wait(deadline)
            except subprocess.TimeoutExpired:
                gdb.kill()  # the process goes on, detached
                gdb.wait()
                timed_out = True
            with open(said, errors="replace") as f:
                linger.gdb_said = f.read()
            if failure is not None:
                how = (f"killed, still there {deadline} s after the block" if timed_out
                       else f"exit code {gdb.returncode}")
                failure.add_note(f"gdb ({how}) said:\n{linger.gdb_said}")
        if timed_out:
            raise AssertionError(f"gdb had not ended {deadline} s after the block, and was "
                                 f"killed; it said:\n{linger.gdb_said}")
        linger.killed = killed_while_held(linger.gdb_said)


class Clock:
    """One run of trellum.exe, with Wine's winmm trace in a file."""

    def __init__(self, tz=None, args=(), env=None, folder=None, cwd=None):
        folder = folder or exe_dir()
        extra = {"WINEDEBUG": "+timestamp,+winmm", **(env or {})}
        if tz:
            extra["TZ"] = tz
        self.trace = Trace("trellum")
        self.proc = start_program([os.path.join(folder, "trellum.exe"), *args], cwd or folder,
                                  extra, stderr=self.trace.file)

    def wait_exit(self, timeout=15):
        try:
            return self.proc.wait(timeout)
        finally:
            self.trace.close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        self.trace.close()

    def trace_text(self):
        return self.trace.text()

    def sound_calls(self):
        return sound_calls(self.trace_text())

    def sound_stops(self):
        return sound_stops(self.trace_text())

    def sounds_played(self):
        return sounds_played(self.trace_text())

    def played(self):
        return self.trace.played()


def run_naming_traces(test, run, result, trace_paths):
    """Runs a test through run (its TestCase's own run), and ends each failure
    and error it reports with the names of the trace files made meanwhile
    (the ones appended to trace_paths): what the clock did is in them, and
    the test leaves them behind. A failure in a subtest, in setUp or in a
    cleanup is reported within the run too, and names them the same way."""
    if result is None:
        result = test.defaultTestResult()
    first = len(trace_paths)
    reports = [(kind, len(kind)) for kind in (result.failures, result.errors)]
    outcome = run(result)
    made = trace_paths[first:]
    note = "\n".join(["Wine's traces of this test:", *made] if made else
                     ["This test left no Wine trace."])
    for kind, before in reports:
        kind[before:] = [(case, f"{text}{note}\n") for case, text in kind[before:]]
    return outcome


class ClockTestCase(unittest.TestCase):
    """Each test gets a probe, and nothing of the program is left running.
    A failure names the traces the test made."""

    # How long a start may take, where a test allows no more: the main
    # window, and then the time in its caption.
    MAIN_WINDOW_WAIT_S = 10
    CAPTION_WAIT_S = 5

    def run(self, result=None):
        return run_naming_traces(self, super().run, result, Trace.paths)

    def setUp(self):
        self.probe = Probe()
        self.clocks = []
        self.addCleanup(self._tear_down)
        leftovers = self.probe.find(title=TITLE) + self.probe.find(cls=MAIN_CLASS)
        self.assertEqual(leftovers, [], "a clock from an earlier test still runs")

    def _tear_down(self):
        for clock in self.clocks:
            self.end_clock(clock)
        # The clock's own boxes only: an installer's wizard is a dialog too.
        for box in self.probe.find(cls="#32770"):
            if box.title in (REFUSAL_CAPTION, ABOUT_CAPTION):
                self.probe.post(box.hwnd, WM_COMMAND, 1)
        self.probe.close()

    def end_clock(self, clock):
        """Closes a clock still running, or else kills it."""
        if clock.proc.poll() is None:
            for w in self.probe.find(cls=MAIN_CLASS):
                self.probe.post(w.hwnd, WM_CLOSE)
            try:
                clock.wait_exit(5)
            except subprocess.TimeoutExpired:
                clock.kill()

    def start_clock(self, tz=None, args=(), env=None, folder=None, cwd=None):
        clock = Clock(tz, args, env, folder, cwd)
        self.clocks.append(clock)
        return clock

    def main_window(self, timeout=MAIN_WINDOW_WAIT_S):
        """The clock's main window, its process held for its exit code."""
        main = wait_for(lambda: next(iter(self.probe.find(cls=MAIN_CLASS)), None), timeout,
                        what="the clock's main window")
        self.probe.hold_process(main.pid)
        return main

    def wait_for_caption(self, hwnd, timeout=CAPTION_WAIT_S):
        return wait_for(lambda: CAPTION_RE.match(self.probe.text(hwnd)), timeout,
                        what="the caption to show the time")

    def boxes(self, caption):
        return [w for w in self.probe.find(cls="#32770") if w.title == caption]

    def refusal_box(self):
        """A refusal box, once shown (with all its controls), its process
        held for its exit code."""
        box = wait_for(lambda: next((b for b in self.boxes(REFUSAL_CAPTION) if b.visible), None),
                       10, what="the refusal box")
        self.probe.hold_process(box.pid)
        return box

    def assert_no_sound_calls(self, clock, main):
        """No sound call in the clock's trace so far. As the control that the
        trace would show one, Test Sound then gives exactly one matched call,
        in the same clock's trace."""
        self.assertEqual(clock.sound_calls(), [])
        self.probe.post(main.hwnd, WM_COMMAND, IDM_TESTSOUND)
        wait_for(clock.sound_calls, 5, what="Test Sound's call in the trace")
        self.assertEqual([c.flags for c in clock.sound_calls()], [SND_ASYNC])

    def assert_played_name(self, name, sound):
        """The clock played the file sound (a Unix path) by the name its
        rule gives: the long form where that can be carried, else the short
        form, which names the same file and fits the limit. A checkout deep
        enough puts even the build's own trellum.wav beyond the limit."""
        long_name = windows_path(sound)
        if played_in_long_form(long_name):
            self.assertEqual(name, long_name)
            return
        self.assertRegex(name, SHORT_PATH_RE)
        self.assertLess(len(name), MMIO_NAME_LIMIT)
        self.assertEqual(long_path(self.probe, name), long_name)

    def assert_played(self, played, sound):
        """played ([(name, size)] of a trace) is the one file sound, by its rule's name."""
        self.assertEqual([size for _, size in played], [os.path.getsize(sound)], played)
        self.assert_played_name(played[0][0], sound)

    def assert_exit_code(self, clock, window, code):
        """The clock has ended, and Windows gives the process of its window
        (held since the window was found) the exit code. Wine's own status
        of the process says the same, unless Wine had to kill the process:
        it does so (SIGKILL) when the process's Unix side lingers for half a
        second after its last thread has ended, and then `wine` cannot pass
        the program's code on."""
        self.assertIn(clock.wait_exit(), (code, -signal.SIGKILL))
        self.assertEqual(self.probe.exit_code(window.pid), code)

    def close_and_expect_exit(self, clock, code=0):
        main = self.main_window()
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, code)
