"""`make run` as a person meets it: in a terminal, where Ctrl-C goes to the
whole foreground process group. Each case runs `make run` on a
pseudo-terminal, waits until the clock's caption shows the time, types ^C
and reads what the terminal shows; then it looks for anything of the run
left behind.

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
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import (SOURCE_DIR, processes_of_prefix,  # noqa: E402
                     tz_placing_local_time, wait_for, wine_env)

BUILD_DIR = os.environ["PENDRILLO_BUILD_DIR"]
CTRL_C = b"\x03"
CAPTION = "Aktuelle Uhrzeit: "
WINE_NOISE = re.compile(r"ALSA lib|^(err|fixme|warn):|^wine:|X connection|^\d+:\w+:", re.M)


class Terminal:
    """`make run` on a pseudo-terminal of its own, as its foreground job."""

    def __init__(self, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(SOURCE_DIR)
            os.execvpe("make", ["make", "--no-print-directory", "run", f"BUILD={BUILD_DIR}"], env)
        self.output = ""
        self.status = None

    def read(self, timeout):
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
        return True

    def read_until(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            if self.status is not None or time.monotonic() > deadline:
                raise AssertionError(f"no {what} after {timeout} s; the terminal showed:\n"
                                     + self.output)
            self.read(0.1)

    def type(self, data):
        os.write(self.fd, data)

    def wait(self):
        if self.status is None:
            _, status = os.waitpid(self.pid, 0)
            self.status = os.waitstatus_to_exitcode(status)
            os.close(self.fd)
        return self.status

    def read_to_end(self, timeout):
        deadline = time.monotonic() + timeout
        while self.status is None and time.monotonic() < deadline:
            self.read(0.1)
        return self.status

    def kill(self):
        if self.status is None:
            os.killpg(self.pid, signal.SIGKILL)
            self.wait()

    def run_lines(self):
        """The lines from the run script's first one on, without the echo of
        the ^C that was typed."""
        lines = [line.removeprefix("^C") for line in self.output.splitlines()]
        first = next((i for i, line in enumerate(lines) if line.startswith("run: ")), len(lines))
        return lines[first:]


class MakeRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        """A prepared Wine prefix for the runs to copy. The test world's own
        cannot serve: its server runs on and writes the registry to disk
        only now and then, so a copy taken soon after the world starts lacks
        the classes Wine's sound needs."""
        cls.class_home = tempfile.mkdtemp(prefix="pendrillo run prefix ")
        cls.addClassCleanup(shutil.rmtree, cls.class_home, True)
        cls.template = os.path.join(cls.class_home, "prefix")
        env = wine_env({"WINEPREFIX": cls.template})
        quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, timeout=120, check=True)
        subprocess.run(["wine", "wineboot", "-i"], **quiet)
        # No window manager on the test's displays: without this Wine
        # waits 2 s at every hide.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                        "/d", "N", "/f"], **quiet)
        subprocess.run(["wineserver", "-w"], **quiet)  # its end writes the registry

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pendrillo run ")  # a space, as in many homes
        self.addCleanup(shutil.rmtree, self.home, True)
        self.prefixes = []
        self.addCleanup(self.end_leftovers)
        self.runs = 0

    def end_leftovers(self):
        for prefix in self.prefixes:
            for pid, _, _ in processes_of_prefix(prefix):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass

    def use_prefix(self, prefix):
        self.prefix = prefix
        if prefix not in self.prefixes:
            self.prefixes.append(prefix)

    def copy_of_prepared_prefix(self):
        prefix = os.path.join(self.home, f"prefix {len(self.prefixes) + 1}")
        shutil.copytree(self.template, prefix, symlinks=True)
        return prefix

    def environment(self, display):
        world = wine_env()
        # A fresh terminal: no display or sound server of the test world's
        # unless asked for, and no word from a make that runs this test.
        ignored = ("DISPLAY", "PULSE_SERVER", "MAKEFLAGS", "MFLAGS", "MAKELEVEL")
        env = {k: v for k, v in os.environ.items() if k not in ignored}
        # Started in a quarter minute, the clock chimes at once, and the
        # first sound call loads Wine's whole audio stack, noise and all.
        tz, _ = tz_placing_local_time(10 * 3600 + 15 * 60 + 2)
        env.update(PENDRILLO_WINEPREFIX=self.prefix, PENDRILLO_RUN_LOG=self.log, TERM="dumb",
                   TZ=tz)
        if display:
            # The test world's display and sound server stand in for a desktop's.
            env.update(DISPLAY=world["DISPLAY"], PULSE_SERVER=world["PULSE_SERVER"],
                       XDG_RUNTIME_DIR=world["XDG_RUNTIME_DIR"])
        else:
            env["PULSE_SERVER"] = "unix:" + os.path.join(self.home, "no-sound-server")
        return env

    def start(self, display, prefix=None):
        """`make run` in a terminal, in a copy of the prepared prefix unless
        another is given, until the caption shows."""
        self.use_prefix(prefix or self.copy_of_prepared_prefix())
        # A log of each run's own, so that one run's Wine cannot write into
        # the next one's.
        self.runs += 1
        self.log = os.path.join(self.home, f"run {self.runs}.log")
        terminal = Terminal(self.environment(display))
        self.addCleanup(terminal.kill)
        terminal.read_until(lambda: "run: Pendrillo runs" in terminal.output, 240,
                            what="clock started")
        shown = re.search(r"display (:\d+)", terminal.output)[1]
        wait_for(lambda: self.caption_shows(shown), 20, interval=0.2, what="the caption")
        return terminal

    def wait_for_sound_stack(self):
        """Without a sound server, the chime's first call loads Wine's sound
        stack, whose ALSA noise goes to the log: the control for a quiet
        terminal, and the sign of a prefix whose sound works."""
        wait_for(lambda: "ALSA lib" in self.read_log(), 20, interval=0.2,
                 what="Wine's sound noise in the log")

    def caption_shows(self, display):
        found = subprocess.run(["xdotool", "search", "--name", CAPTION],
                               env={**os.environ, "DISPLAY": display},
                               capture_output=True, text=True)
        return found.returncode == 0 and found.stdout.strip()

    def report(self, terminal, what):
        """What the terminal showed, what Wine logged and which of the run's
        processes are still there, for a failure's message."""
        left = "\n".join(f"{pid} {self.state_of(pid)} {command}"
                         for pid, command, _ in processes_of_prefix(self.prefix))
        return (f"{what}; the terminal showed:\n{terminal.output}\n"
                f"the log {self.log} held:\n{self.read_log()}\nthe run's processes:\n{left}")

    def read_log(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except OSError as e:
            return str(e)

    @staticmethod
    def state_of(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return "?"

    def assert_nothing_left(self, terminal):
        """No display of the run's own survives it; Wine's helpers end by
        themselves within a few seconds."""
        displays = [p for p in processes_of_prefix(self.prefix)
                    if os.path.basename(p[1].split(" ", 1)[0]) == "Xvfb"]
        self.assertEqual(displays, [],
                         "the private display outlived the run")
        try:
            wait_for(lambda: not processes_of_prefix(self.prefix), 10, interval=0.2,
                     what="the run's processes to end")
        except AssertionError:
            self.fail(self.report(terminal, "left behind"))

    def assert_quiet(self, terminal):
        lines = terminal.run_lines()
        self.assertTrue(lines, terminal.output)
        stray = [line for line in lines if not line.startswith("run: ")
                 and not line.startswith("make: ***")]  # make's own word on the interrupt
        self.assertEqual(stray, [], terminal.output)
        self.assertIsNone(WINE_NOISE.search(terminal.output), terminal.output)

    def test_ctrl_c_closes_the_clock_through_its_exit_and_reports_its_code(self):
        first_prefix = os.path.join(self.home, "first prefix")
        cases = [  # what, on a display, the prefix (None: a prepared one)
            ("on a display", True, None),
            ("without a display", False, None),
            # A newcomer's first run has no prefix yet; the next run uses the
            # one it made.
            ("the first run", False, first_prefix),
            ("the run after the first", False, first_prefix),
        ]
        for what, display, prefix in cases:
            with self.subTest(what):
                first = prefix is not None and not os.path.exists(prefix)
                terminal = self.start(display, prefix)
                self.assertIn("run: showing the clock on your display" if display
                              else "run: no $DISPLAY", terminal.output)
                self.assertIn("run: sound goes to your PulseAudio" if display
                              else "run: no PulseAudio answers: the clock runs silent",
                              terminal.output)
                self.assertEqual("run: preparing a 32-bit Wine prefix" in terminal.output, first,
                                 terminal.output)
                if not display:
                    # (A ^C before that could end the clock ahead of the noise.)
                    self.wait_for_sound_stack()
                started = time.monotonic()
                terminal.type(CTRL_C)
                terminal.read_to_end(15)
                if terminal.status is None:
                    self.fail(self.report(terminal, "still running 15 s after ^C"))
                print(f"\n{what}: ended {time.monotonic() - started:.1f} s after ^C")
                self.assertIn("run: closing the clock", terminal.output)
                self.assertIn("run: the clock ended with exit code 0\n", terminal.output)
                print("the terminal showed:\n" + "\n".join(terminal.run_lines()))
                self.assertIn(f"run: Wine's own messages go to {self.log}", terminal.output)
                self.assert_quiet(terminal)
                self.assert_nothing_left(terminal)

    def test_a_second_ctrl_c_while_it_closes_stops_it_at_once(self):
        terminal = self.start(display=False)
        terminal.type(CTRL_C)
        terminal.read_until(lambda: "run: closing the clock" in terminal.output, 5,
                            what="closing")
        terminal.type(CTRL_C)
        terminal.read_to_end(15)
        if terminal.status is None:
            self.fail(self.report(terminal, "still running 15 s after the second ^C"))
        self.assertIn("run: stopping the clock at once", terminal.output)
        self.assertRegex(terminal.output, r"run: the clock was stopped at once \(killed: exit code 137\)")
        self.assert_quiet(terminal)
        self.assert_nothing_left(terminal)


if __name__ == "__main__":
    unittest.main()
