"""`make run` as a person meets it: in a terminal, where Ctrl-C goes to the
whole foreground process group. Each case runs `make run` on a
pseudo-terminal, waits until the clock's caption shows the time, types ^C
and reads what the terminal shows; then it looks for anything of the run
left behind.

Each case has a Wine prefix of its own (a copy of the test world's), so its
clock does not meet the other tests' clocks, and everything the run starts
carries that prefix in its environment."""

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
from harness import (STATE_DIR, SOURCE_DIR, processes_of_prefix,  # noqa: E402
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
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pendrillo run ")  # a space, as in many homes
        self.addCleanup(shutil.rmtree, self.home, True)
        self.prefix = os.path.join(self.home, "prefix")
        self.log = os.path.join(self.home, "run.log")
        shutil.copytree(os.path.join(STATE_DIR, "prefix"), self.prefix, symlinks=True)
        self.addCleanup(self.end_leftovers)

    def end_leftovers(self):
        for pid, _, _ in processes_of_prefix(self.prefix):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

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

    def start(self, display):
        terminal = Terminal(self.environment(display))
        self.addCleanup(terminal.kill)
        terminal.read_until(lambda: "run: Pendrillo runs" in terminal.output, 240,
                            what="clock started")
        shown = re.search(r"display (:\d+)", terminal.output)[1]
        wait_for(lambda: self.caption_shows(shown), 20, interval=0.2, what="the caption")
        return terminal

    def caption_shows(self, display):
        found = subprocess.run(["xdotool", "search", "--name", CAPTION],
                               env={**os.environ, "DISPLAY": display},
                               capture_output=True, text=True)
        return found.returncode == 0 and found.stdout.strip()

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
            self.fail(f"left behind: {processes_of_prefix(self.prefix)}")

    def assert_quiet(self, terminal):
        lines = terminal.run_lines()
        self.assertTrue(lines, terminal.output)
        stray = [line for line in lines if not line.startswith("run: ")
                 and not line.startswith("make: ***")]  # make's own word on the interrupt
        self.assertEqual(stray, [], terminal.output)
        self.assertIsNone(WINE_NOISE.search(terminal.output), terminal.output)

    def test_ctrl_c_closes_the_clock_through_its_exit_and_reports_its_code(self):
        for display in (True, False):
            with self.subTest("on a display" if display else "without a display"):
                terminal = self.start(display)
                self.assertIn("run: showing the clock on your display" if display
                              else "run: no $DISPLAY", terminal.output)
                self.assertIn("run: sound goes to your PulseAudio" if display
                              else "run: no PulseAudio answers: the clock runs silent",
                              terminal.output)
                started = time.monotonic()
                terminal.type(CTRL_C)
                terminal.read_to_end(15)
                self.assertIsNotNone(terminal.status, "still running 15 s after ^C:\n"
                                     + terminal.output)
                print(f"\n{'display' if display else 'no display'}: ended "
                      f"{time.monotonic() - started:.1f} s after ^C")
                self.assertIn("run: closing the clock", terminal.output)
                self.assertIn("run: the clock ended with exit code 0\n", terminal.output)
                print("the terminal showed:\n" + "\n".join(terminal.run_lines()))
                self.assertIn(f"run: Wine's own messages go to {self.log}", terminal.output)
                self.assert_quiet(terminal)
                if not display:
                    # The noise was there, in the log the script named.
                    with open(self.log, errors="replace") as f:
                        self.assertIn("ALSA lib", f.read())
                self.assert_nothing_left(terminal)

    def test_a_second_ctrl_c_while_it_closes_stops_it_at_once(self):
        terminal = self.start(display=False)
        terminal.type(CTRL_C)
        terminal.read_until(lambda: "run: closing the clock" in terminal.output, 5,
                            what="closing")
        terminal.type(CTRL_C)
        terminal.read_to_end(15)
        self.assertIsNotNone(terminal.status, terminal.output)
        self.assertIn("run: stopping the clock at once", terminal.output)
        self.assertRegex(terminal.output, r"run: the clock was stopped at once \(killed: exit code 137\)")
        self.assert_quiet(terminal)
        self.assert_nothing_left(terminal)


if __name__ == "__main__":
    unittest.main()
