"""The Makefile's build step (scripts/build.py), quiet as make run has it
and out loud, without Wine: run as make runs it, with a stand-in for cmake
first on the PATH that writes what it is told to and notes each command it
was given. A build with nothing to do writes what cmake's own writes then."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from wineworld.checkout import ROOT
from wineworld.processes import end_process
from wineworld.registry import MODULE
from wineworld.waits import WINE_STEP_S, scaled, wait

# CTest runs the module as one test, terminal.build_step.
ctest_name = "terminal.build_step"
ctest_split = MODULE

# What cmake's build writes where there is nothing to build (make's folders,
# the targets found built, the Windows builds' steps, which always run).
NOTHING_TO_DO = ("gmake[1]: Entering directory '/build'\n"
                 "[  6%] Built target chime_clock\n"
                 "[ 60%] Performing build step for 'windows'\n"
                 # (coloured where make's output is a terminal, and written by
                 # jobs side by side: two lines' beginnings in one)
                 "[ 62%] \x1b[34m\x1b[1mPerforming build step for 'windows64'\x1b[0m\n"
                 "[ 65%] [ 67%] Built target clock_sim\n"
                 "Built target gtest\n"
                 "gmake[3]: Entering directory '/build/windows'\n"
                 "[ 77%] Built target trellum\n"
                 "gmake[3]: Leaving directory '/build/windows'\n"
                 "[ 69%] No install step for 'windows'\n"
                 "[ 72%] Completed 'windows'\n"
                 "[100%] Built target windows\n"
                 "gmake[1]: Leaving directory '/build'\n")
WORK = "[ 40%] \x1b[32mBuilding CXX object CMakeFiles/chime_clock.dir/clock/clock.cpp.o\x1b[0m\n"
LINKING = "[ 45%] \x1b[32m\x1b[1mLinking CXX executable trellum.exe\x1b[0m\n"
GENERATING = "[ 50%] \x1b[34m\x1b[1mGenerating generated/trellum.wav\x1b[0m\n"
INTERRUPTED = "gmake[3]: *** [CMakeFiles/windows.dir/build.make:94: windows-build] Interrupt\n"
CONFIGURING = "-- The CXX compiler identification is GNU 12.2.0\n"
FAILING = "clock_tick.cpp:1:1: error: expected unqualified-id\n"
BUILDING = "run: building what is new or changed (its output shows only if it fails)\n"
# The stand-in for cmake: it notes its arguments, writes what its part
# (configuring or building) is told to, and ends with that part's status.
# Told to wait, it says it has started (with its pid) and waits for a
# signal, which it notes, and only then writes, as make writes its word on
# an interrupt.
FAKE_CMAKE = """#!/usr/bin/python3
import json, os, signal, sys
told = json.loads(os.environ["FAKE_CMAKE"])
part = told["build" if sys.argv[1] == "--build" else "configure"]
with open(told["calls"], "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
def ended(signum, frame):
    with open(told["calls"], "a") as f:
        f.write(json.dumps(["signal", signum]) + "\\n")
    sys.stdout.write(part["writes"])
    sys.exit(128 + signum)
signal.signal(signal.SIGINT, ended)
if part.get("waits"):
    with open(told["started"] + ".new", "w") as f:
        f.write(str(os.getpid()))
    os.rename(told["started"] + ".new", told["started"])
    signal.pause()
sys.stdout.write(part["writes"])
sys.exit(part["status"])
"""


class BuildStep(unittest.TestCase):
    def setUp(self):
        self.fresh()

    def fresh(self):
        """A home of the case's own: the stand-in, and a build folder."""
        self.home = tempfile.mkdtemp(prefix="build step ")
        self.addCleanup(shutil.rmtree, self.home)
        bin_dir = os.path.join(self.home, "bin")
        os.mkdir(bin_dir)
        cmake = os.path.join(bin_dir, "cmake")
        with open(cmake, "w") as f:
            f.write(FAKE_CMAKE)
        os.chmod(cmake, 0o755)
        self.build = os.path.join(self.home, "the build")
        os.mkdir(self.build)
        self.calls = os.path.join(self.home, "calls")
        self.started = os.path.join(self.home, "started")
        self.env = {**os.environ, "PATH": bin_dir + os.pathsep + os.environ["PATH"]}

    def start(self, quiet, configured, build, configure=None):
        """The step as make starts it, in a session of its own as make's
        job is, its output read through a pipe."""
        if configured:
            open(os.path.join(self.build, "CMakeCache.txt"), "w").close()
        told = {"calls": self.calls, "started": self.started, "build": build,
                "configure": configure or {"writes": CONFIGURING, "status": 0}}
        return subprocess.Popen(
            [sys.executable, "-m", "scripts.build", *(["--quiet"] if quiet else []), self.build,
             "3"], cwd=ROOT, env={**self.env, "FAKE_CMAKE": json.dumps(told)},
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)

    def ended(self, step):
        """The step's status and output; one that does not end is killed,
        and fails the test."""
        try:
            out, _ = step.communicate(timeout=scaled(WINE_STEP_S))
        except subprocess.TimeoutExpired:
            end_process(step, grace=0)
            raise AssertionError(f"the step did not end within {scaled(WINE_STEP_S)} s") from None
        return step.returncode, out.decode()

    @staticmethod
    def read(name):
        """What a file holds, or None where it is not there yet."""
        try:
            with open(name) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def cmake_calls(self):
        with open(self.calls) as f:
            return [json.loads(line) for line in f]

    def cmake_commands(self, *parts):
        """The commands cmake is given for the parts named, in order."""
        given = {"configure": ["-S", ".", "-B", self.build],
                 "build": ["--build", self.build, "-j", "3"]}
        return [given[part] for part in parts]

    def test_quiet_and_out_loud(self):
        failed = "run: the build failed (exit code 2); its output:\n"
        cases = [  # what, quiet, configured, the build's output and status, shown, status, parts
            ("nothing to build", True, True, NOTHING_TO_DO, 0, "", 0, ["build"]),
            ("work", True, True, NOTHING_TO_DO + WORK + NOTHING_TO_DO, 0, BUILDING, 0, ["build"]),
            ("a link alone", True, True, NOTHING_TO_DO + LINKING, 0, BUILDING, 0, ["build"]),
            ("a file generated", True, True, GENERATING + NOTHING_TO_DO, 0, BUILDING, 0, ["build"]),
            ("a first build", True, False, NOTHING_TO_DO, 0, BUILDING, 0, ["configure", "build"]),
            ("a failed build", True, True, WORK + FAILING, 2,
             BUILDING + failed + WORK + FAILING, 2, ["build"]),
            ("a failed build, of nothing else", True, True, FAILING, 2, failed + FAILING, 2,
             ["build"]),
            ("out loud", False, True, NOTHING_TO_DO + WORK, 0, NOTHING_TO_DO + WORK, 0, ["build"]),
            ("out loud, a first build", False, False, WORK, 0, CONFIGURING + WORK, 0,
             ["configure", "build"]),
            ("out loud, failed", False, True, WORK + FAILING, 2, WORK + FAILING, 2, ["build"]),
        ]
        for what, quiet, configured, writes, status, shown, step_status, parts in cases:
            with self.subTest(what):
                self.fresh()
                step = self.start(quiet, configured, {"writes": writes, "status": status})
                self.assertEqual(self.ended(step), (step_status, shown))
                self.assertEqual(self.cmake_calls(), self.cmake_commands(*parts))

    def test_a_failed_configuration_ends_the_step_before_the_build(self):
        step = self.start(True, False, {"writes": WORK, "status": 0},
                          configure={"writes": CONFIGURING + FAILING, "status": 1})
        self.assertEqual(self.ended(step), (1, BUILDING + "run: the build failed (exit code 1); "
                                               "its output:\n" + CONFIGURING + FAILING))
        self.assertEqual(self.cmake_calls(), self.cmake_commands("configure"))

    def test_a_ctrl_c_is_handed_on_and_ends_the_step_with_no_word_of_its_own(self):
        """^C, as a terminal sends it to make's job, reaches the step alone:
        cmake runs in a session of its own, and gets it from the step.
        Quietly, what the build writes as it ends (a job's line as it was
        cut, make's word on the interrupt) is no work to tell of."""
        for quiet in (True, False):
            with self.subTest(quiet=quiet):
                self.fresh()
                step = self.start(quiet, True, {"writes": WORK + INTERRUPTED, "status": 0,
                                                "waits": True})
                cmake = int(wait(lambda: self.read(self.started), "the build to start",
                                 WINE_STEP_S))
                self.addCleanup(end_process, cmake, 0)
                os.killpg(step.pid, signal.SIGINT)
                status, shown = self.ended(step)
                self.assertEqual(status, 128 + signal.SIGINT, shown)
                self.assertEqual(shown, "" if quiet else WORK + INTERRUPTED)
                self.assertEqual(self.cmake_calls()[-1], ["signal", signal.SIGINT])


if __name__ == "__main__":
    unittest.main()
