"""The Makefile's build: the build folder configured first where it has no
CMake cache yet, then built. Out loud, its output as the build writes it;
or quietly, for make run, whose terminal shows make run's own lines alone:
nothing where there is nothing to build, one line once the output shows
work, and the whole output only where the build fails.

    python3 -m scripts.build [--quiet] BUILD_DIR JOBS     (make build)

from the checkout's root. Each command runs in a session of its own; an
ending signal (a Ctrl-C, a closed terminal) is handed on to it, and once it
has ended the build ends as that signal's, quietly: make says that it was
interrupted."""

import argparse
import os
import re
import select
import subprocess
import sys

from wineworld.processes import shell_status, start_alone
from wineworld.signals import Signals

POLL = 0.1
# What CMake writes where it does something: it builds, links or generates
# a file, scans a target's dependencies, or configures (a CMake message,
# "-- ...", begins a line; the Windows builds', external projects, say so
# first). Where there is nothing to do it writes a good many lines too
# (make's word on the folders it enters and leaves, the targets it finds
# built, the Windows builds' steps, which run every time), and its jobs
# write side by side, so that two lines may come in one, or one in pieces:
# work is found wherever these words come, in the output as a whole.
WORK = re.compile(rb"(Building|Linking) \w+ |Generating |Scanning dependencies of target "
                  rb"|Performing (configure|download|update|patch) step |(^|\n)-- ")


def commands(build, jobs):
    """The build's commands, configuring first where need be."""
    building = ["cmake", "--build", build, "-j", str(jobs)]
    if os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        return [building]
    return [["cmake", "-S", ".", "-B", build], building]


def shows_work(output):
    """Whether the build's output says that it does something."""
    return WORK.search(output) is not None


class Build:
    """The build's commands one after the other; a signal that comes (from
    signals, a wineworld Signals) is handed on to the one that runs. Quietly,
    say(line) gives the one line on its work and on its failure, after which
    its output goes to out (a binary file)."""

    def __init__(self, signals, quiet, say, out):
        self.signals = signals
        self.quiet = quiet
        self.say = say
        self.out = out
        self.handed_on = 0
        self.output = b""
        self.told = False

    def run(self, commands):
        """The build's exit status: that of the first command that fails, or
        0; 128 + the signal where one came."""
        for command in commands:
            status = self.run_one(command)
            if self.signals.came():
                return 128 + self.signals.last
            if status != 0:
                if self.quiet:
                    self.say(f"the build failed (exit code {status}); its output:")
                    self.out.write(self.output)
                    self.out.flush()
                return status
        return 0

    def run_one(self, command):
        proc = start_alone(command, env=None, stdout=subprocess.PIPE if self.quiet else None,
                           stderr=subprocess.STDOUT if self.quiet else None)
        if self.quiet:
            with proc.stdout:
                while self.read(proc.stdout.fileno()):
                    self.hand_on_signals(proc)
        while proc.poll() is None:
            self.hand_on_signals(proc)
            try:
                proc.wait(POLL)
            except subprocess.TimeoutExpired:
                pass
        return shell_status(proc.returncode)

    def read(self, fd):
        """Holds what the command has written within POLL, and tells once of
        work; False once its output has ended."""
        ready, _, _ = select.select([fd], [], [], POLL)
        if not ready:
            return True
        data = os.read(fd, 65536)
        self.output += data
        if not (self.told or self.signals.came()) and shows_work(self.output):
            self.told = True
            self.say("building what is new or changed (its output shows only if it fails)")
        return bool(data)

    def hand_on_signals(self, proc):
        if self.signals.count != self.handed_on:
            self.handed_on = self.signals.count
            try:
                os.killpg(proc.pid, self.signals.last)
            except ProcessLookupError:
                pass


def say(line):
    """One of make run's lines; none where its reader has gone."""
    try:
        print(f"run: {line}", flush=True)
    except OSError:
        pass


def main(argv):
    parser = argparse.ArgumentParser(prog="python3 -m scripts.build")
    parser.add_argument("--quiet", action="store_true",
                        help="make run's: a line when there is work, the output where it fails")
    parser.add_argument("build")
    parser.add_argument("jobs", type=int)
    args = parser.parse_args(argv)
    signals = Signals()
    return Build(signals, args.quiet, say, sys.stdout.buffer).run(commands(args.build, args.jobs))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
