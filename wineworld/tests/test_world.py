"""The world itself, in a folder whose name holds spaces and a quote, as a
build folder's may: it starts, it reads back exactly, Wine runs in it, and
its stop ends every process it started. A start that fails or is cut short
at any stage leaves nothing behind; a start killed outright leaves what its
cleanup then ends."""

import contextlib
import dataclasses
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest
from concurrent.futures import ThreadPoolExecutor

from wineworld import __main__ as cli
from wineworld import kind as kinds
from wineworld import prefix as prefixes
from wineworld import sound
from wineworld import templates
from wineworld import temporary
from wineworld import world as worlds
from wineworld.checkout import ROOT
from wineworld.processes import (end_process, processes_of_prefix, processes_where, running,
                                 start_alone, value_in_environment)
from wineworld.waits import STAGE_S, scaled, wait

# CTest runs each class as a test of its own, wine.world.CLASS.
ctest_name = "wine.world"


def build():
    """The native build whose programs the worlds run: CTest's, or else the
    checkout's build/."""
    return os.environ.get("PENDRILLO_BUILD_DIR", os.path.join(ROOT, "build"))


def make_run():
    """make run as its usage line starts it: from the checkout's root, with
    nothing on PYTHONPATH."""
    return [sys.executable, "-m", "pendrillo", build()]


def wait_for_file(path, process, what):
    """Until the file is there, which process makes as it reaches a stage
    (the stubs then hold it there for good); a wait that fails at once
    once the process has ended."""
    wait(lambda: os.path.exists(path), what, STAGE_S,
         hopeless=lambda _: process.poll() is not None and f"it ended with {process.returncode}",
         show=lambda _: f"no {path}")


def marked(state):
    """The running processes of the world, and of worlds started inside it."""
    return [p for p in worlds.marked(state) if running(p[0])]


def programs(processes):
    """The names of the programs (pid, program) processes run."""
    return {program for _, program in processes}


def world_programs(kind):
    """What every world runs, marked: its display, its sound server and
    Wine's server."""
    return {"Xvfb", "pulseaudio", os.path.basename(kind.server)}


def servers_of_folder(prefix):
    """Wine's servers that serve the prefix's folder, for a failure's
    message: a client finds its server by the folder's device and inode, in
    a folder named server-DEV-INODE, where the server works. Each with the
    prefix it was started for."""
    found = os.stat(prefix)
    folder = f"server-{found.st_dev:x}-{found.st_ino:x}"
    return [f"{command} (pid {pid}) of {value_in_environment(pid, 'WINEPREFIX')}"
            for pid, command, cwd in processes_where(["WINEPREFIX"], lambda held: True)
            if os.path.basename(cwd) == folder]


class WorldTestCase(unittest.TestCase):
    # Fresh prefixes, not copies: no template needed, and the cleanup after.
    ctest_fixtures = ("worlds",)
    ctest_seconds = 25

    def setUp(self):
        # (The templates' making, beside which these run, makes it too.)
        os.makedirs(os.path.join(build(), "worlds"), exist_ok=True)
        home = tempfile.mkdtemp(prefix="pendrillo world's ", dir=os.path.join(build(), "worlds"))
        self.addCleanup(shutil.rmtree, home, True)
        self.home = home
        self.state = os.path.join(home, "build dir", "wine-env")
        self.addCleanup(worlds.stop, self.state)
        self.kind = kinds.choose(os.environ.get(kinds.FORCE_VARIABLE))


class WorldInAFolderWithSpaces(WorldTestCase):
    def test_it_starts_reads_back_runs_wine_and_stops_everything(self):
        started = worlds.start(self.state, self.kind, worlds.Options(build()))
        self.assertLessEqual(world_programs(self.kind), programs(marked(self.state)))

        world = worlds.load(self.state)
        self.assertEqual(world, started)
        self.assertEqual(world.prefix, os.path.join(self.state, "prefix"))
        self.assertEqual(world.exe_dir, os.path.join(build(), self.kind.exe_folder))
        self.assertEqual(world.env["PULSE_SERVER"],
                         "unix:" + os.path.join(sound.runtime_folder(self.state), "pulse.sock"))
        self.assertTrue(prefixes.is_prepared(world.prefix))
        echoed = subprocess.run(world.kind.wine("cmd", "/c", "echo", "ready"),
                                env=world.environment(), timeout=60, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True)
        self.assertEqual(echoed.stdout.strip(), "ready")
        # Wine's server lasts as long as the world, and holds what is
        # written to the registry until it ends.
        subprocess.run(world.kind.wine("reg", "add", r"HKCU\Software\Pendrillo world test",
                                       "/v", "ended", "/d", "on disk", "/f"),
                       env=world.environment(), timeout=60, stdin=subprocess.DEVNULL,
                       capture_output=True, check=True)
        self.assertNotEqual(processes_of_prefix(world.prefix), [])
        serving = servers_of_folder(world.prefix)

        worlds.stop(self.state)
        self.assertEqual(marked(self.state), [])
        self.assertEqual(processes_of_prefix(world.prefix), [])
        registry = os.path.join(world.prefix, "user.reg")
        self.assertTrue(os.path.exists(registry), f"no {registry} once the world had stopped; "
                                                  f"before the stop its folder was served by "
                                                  f"{serving or 'no server'}")
        with open(registry, encoding="utf-8") as f:
            self.assertIn('"ended"="on disk"', f.read())

    def test_the_runner_s_test_is_a_process_of_its_world(self):
        """So that ending the world ends whatever the test left, a world it
        started (make run's) too."""
        # A script is a module, found here through PYTHONPATH.
        with open(os.path.join(self.home, "says_its_mark.py"), "w") as f:
            f.write(f"import os\nprint(os.environ.get({worlds.MARK!r}))\n")
        said = subprocess.run([sys.executable, "-m", "wineworld", "test", "--build", build(),
                               "--world", self.state, "--script", "says_its_mark"],
                              cwd=ROOT, env={**os.environ, "PYTHONPATH": self.home},
                              stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=scaled(STAGE_S))
        self.assertEqual(said.returncode, 0, said.stdout + said.stderr)
        self.assertEqual(said.stdout.splitlines()[0], self.state, said.stdout)

    def test_a_prefix_that_cannot_be_prepared_fails_the_start_and_leaves_nothing(self):
        failing = dataclasses.replace(self.kind, loader="/bin/false")
        with self.assertRaisesRegex(prefixes.PrefixError, "preparing the prefix failed"):
            worlds.start(self.state, failing, worlds.Options(build()))
        self.assertTrue(os.path.exists(os.path.join(self.state, "xvfb.log")), "it got that far")
        self.assertEqual(marked(self.state), [])

    def test_a_template_that_cannot_be_prepared_is_told_with_the_end_of_its_log(self):
        """A CI's clone, and the log with it, goes once the run has failed:
        what the failed step wrote is in what the command says."""
        loader = os.path.join(self.home, "refusing wine")
        with open(loader, "w") as f:
            f.write('#!/bin/sh\n[ "$1" = --version ] && exec echo wine-8.0\n'
                    'echo "no room for $*"\nexit 1\n')
        os.chmod(loader, 0o755)
        refusing = dataclasses.replace(self.kind, loader=loader)
        build = os.path.join(self.home, "build dir")
        log = templates.preparation_log(build, refusing, prefixes.TEST)
        told = io.StringIO()
        with contextlib.redirect_stderr(told):
            self.assertEqual(cli.make_templates(build, refusing, ["test"], None), 1)
        self.assertIn(f"wineworld: the test template of {refusing.name}: preparing the prefix "
                      f"failed; {log} ends with:\nno room for wineboot -i\n", told.getvalue())
        self.assertEqual(marked(os.path.dirname(log)), [])


# A start in a process of its own, as the fixture's `start` runs it: its
# signals handled as the command line handles them. It says READY once the
# world is up, and then holds it open until a signal comes.
STARTER = textwrap.dedent("""
    import dataclasses, os, sys, time
    from wineworld import kind as kinds, world as worlds
    from wineworld.signals import Signals
    state, build, loader, hold = sys.argv[1:5]
    kind = kinds.choose(os.environ.get(kinds.FORCE_VARIABLE))
    if loader:
        kind = dataclasses.replace(kind, loader=loader)
    signals = Signals()
    try:
        with worlds.opened(state, kind, worlds.Options(build), signals=signals):
            print("READY", flush=True)
            while hold and not signals.came():
                time.sleep(0.05)
    except worlds.Cut:
        sys.exit(128 + signals.last)
    sys.exit(128 + signals.last if signals.came() else 0)
""")


def stub(folder, name, said):
    """A program that says it has started (a file named said) and then
    never answers: a stage of the start made certain."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\ntouch "{said}"\nexec sleep 3600\n')
    os.chmod(path, 0o755)
    return path


class LeavesNothing(WorldTestCase):
    """A start interrupted at each of its stages ends everything it
    started: no process with its mark is left. The control: a world that
    is up holds at least its display, its sound server and Wine's server,
    all marked."""

    def start_in_a_process(self, env, loader="", hold=False):
        return self.ended_after_the_test(subprocess.Popen(
            [sys.executable, "-c", STARTER, self.state, build(), loader, "1" if hold else ""],
            cwd=ROOT, env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
            start_new_session=True, text=True))

    def ended_after_the_test(self, proc):
        """proc, ended (and its output closed) after the test, however the
        test went: a held start waits for a signal for ever, and a check
        that fails before the test's own signal would leave it running."""
        self.addCleanup(lambda: proc.stdout and proc.stdout.close())
        self.addCleanup(end_process, proc, scaled(STAGE_S))
        return proc

    def assert_a_signal_leaves_nothing(self, start):
        start.send_signal(signal.SIGTERM)
        self.assertEqual(start.wait(scaled(STAGE_S)), 128 + signal.SIGTERM)
        self.assertEqual(marked(self.state), [])

    def test_a_start_interrupted_at_each_stage_leaves_no_marked_process(self):
        stubs = os.path.join(self.home, "stubs")
        os.makedirs(stubs)
        said = os.path.join(self.home, "stage reached")
        on_path = {**os.environ, "PATH": stubs + os.pathsep + os.environ["PATH"]}
        stages = {  # what, its environment, the loader, how the stage is told
            "waiting for the display": (on_path, "", lambda: stub(stubs, "Xvfb", said)),
            "waiting for the sound server": (on_path, "",
                                             lambda: stub(stubs, "pulseaudio", said)),
            "preparing the prefix": (os.environ, os.path.join(stubs, "wine"),
                                     lambda: stub(stubs, "wine", said)),
        }
        for stage, (env, loader, make_stub) in stages.items():
            with self.subTest(stage):
                for name in os.listdir(stubs):
                    os.remove(os.path.join(stubs, name))
                if os.path.exists(said):
                    os.remove(said)
                make_stub()
                start = self.start_in_a_process(env, loader)
                wait_for_file(said, start, f"the start to reach the stage {stage}")
                self.assert_a_signal_leaves_nothing(start)

        with self.subTest("once it is ready"):
            start = self.start_in_a_process(os.environ, hold=True)
            self.assertEqual(start.stdout.readline().strip(), "READY")
            self.assertLessEqual(world_programs(self.kind), programs(marked(self.state)))
            self.assert_a_signal_leaves_nothing(start)

    def wait_for_programs(self, processes, expected, what):
        """Until the programs of processes() include the expected ones; a
        failure names those it found."""
        wait(lambda: programs(processes()), what, STAGE_S, done=lambda found: expected <= found)

    def test_make_run_interrupted_while_it_prepares_its_prefix_leaves_no_marked_process(self):
        """make run's world lies in a temporary folder: here, in the test's."""
        prefix = os.path.join(self.home, "user prefix")
        env = {**os.environ, "TMPDIR": self.home, "PENDRILLO_WINEPREFIX": prefix,
               "PENDRILLO_RUN_LOG": os.path.join(self.home, "run.log")}
        for unset in ("DISPLAY", "PYTHONPATH"):
            env.pop(unset, None)
        run = self.ended_after_the_test(subprocess.Popen(
            make_run(), cwd=ROOT, env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
            start_new_session=True, text=True))
        wait_for_file(os.path.join(prefix, "drive_c"), run, "make run to prepare its prefix")
        runs = lambda: [p for p in worlds.marked(self.home, under=True) if running(p[0])]
        # drive_c comes from Wine's loader, which may not have started its
        # server yet.
        self.wait_for_programs(runs, {"Xvfb", os.path.basename(self.kind.server)},
                               "the run's display and Wine's server")
        run.send_signal(signal.SIGINT)
        self.assertEqual(run.wait(scaled(STAGE_S)), 130)
        self.assertIn("run: interrupted before the clock started", run.stdout.read())
        self.assertEqual(runs(), [])

    def test_a_make_run_inside_a_world_is_ended_with_that_world(self):
        """A make run started by a process of the world (as a terminal test
        starts one), killed outright with it: its own world lies elsewhere,
        and ending the world around it ends it too."""
        elsewhere = temporary.new_folder("elw")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        prefix = os.path.join(self.home, "user prefix")
        env = {**os.environ, worlds.MARK: self.state, "TMPDIR": elsewhere,
               "PENDRILLO_WINEPREFIX": prefix,
               "PENDRILLO_RUN_LOG": os.path.join(self.home, "run.log")}
        for unset in ("DISPLAY", "PYTHONPATH"):
            env.pop(unset, None)
        run = self.ended_after_the_test(subprocess.Popen(
            make_run(), cwd=ROOT, env=env, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
            start_new_session=True))
        wait_for_file(os.path.join(prefix, "drive_c"), run, "make run to prepare its prefix")
        os.killpg(run.pid, signal.SIGKILL)  # as CTest's time-out kills a test
        run.wait()
        runs = lambda: [p for p in worlds.marked(elsewhere, under=True) if running(p[0])]
        # Wine's loader, left by the kill, starts its server if it had not.
        self.wait_for_programs(runs, {"Xvfb", os.path.basename(self.kind.server)},
                               "the run's display and Wine's server, left by the kill")
        left = runs()
        # (One that has ended since holds nothing.)
        around = {value_in_environment(pid, worlds.WITHIN) for pid, _ in left} - {None}
        self.assertEqual(around, {self.state}, "the world around the run's processes")
        subprocess.run([sys.executable, "-m", "wineworld", "stop-all", self.home], cwd=ROOT,
                       check=True, timeout=scaled(STAGE_S))
        self.assertEqual(runs(), [])

    def test_a_start_killed_outright_leaves_what_the_cleanup_then_ends(self):
        said = os.path.join(self.home, "stage reached")
        stubs = os.path.join(self.home, "stubs")
        os.makedirs(stubs)
        start = self.start_in_a_process(os.environ, stub(stubs, "wine", said))
        wait_for_file(said, start, "the start to prepare its prefix")
        os.killpg(start.pid, signal.SIGKILL)  # as CTest's time-out kills a test
        start.wait()
        self.assertGreaterEqual(len(marked(self.state)), 3, "what the killed start had begun")
        subprocess.run([sys.executable, "-m", "wineworld", "stop-all", self.home], cwd=ROOT,
                       check=True, timeout=scaled(STAGE_S))
        self.assertEqual(marked(self.state), [])


# Wine's sound devices' enumerator: the class mmdevapi.dll registers, which
# a clock's sound needs ("class not registered" in Wine's log otherwise).
SOUND_DEVICES = r"[Software\\Classes\\CLSID\\{BCDE0395-E52F-467C-8E3D-C4579291692E}\\InprocServer32]"
SOUND_DEVICES_FILE = os.path.join("drive_c", "windows", "system32", "mmdevapi.dll")


class PreparedAgain(WorldTestCase):
    """A lasting prefix whose preparation was cut short is prepared again: one
    begun from nothing is emptied and made afresh, someone else's is prepared
    over what it holds. What a cut leaves that shows: a program file created
    and not yet written, empty, which wineboot takes for one of the user's
    own and leaves as it is, the class it holds unregistered."""

    def test_a_folder_is_emptied_only_when_its_preparation_began_from_nothing(self):
        begun = prefixes.BEGUN_MARK
        rows = {  # what the folder holds (a folder's name ends in /), a program runs in it,
                  # what it holds then
            "absent": (None, False, [begun]),
            "empty": ([], False, [begun]),
            "begun, cut short": ([begun, "system.reg", "drive_c/"], False, [begun]),
            "begun, a program in it": ([begun, "system.reg", "drive_c/"], True,
                                       [begun, "drive_c", "system.reg"]),
            "another's": (["system.reg", "drive_c/"], False, ["drive_c", "system.reg"]),
        }
        for case, (holds, in_use, after) in rows.items():
            with self.subTest(case):
                prefix = os.path.join(self.home, case)
                for name in holds if holds is not None else []:
                    os.makedirs(prefix, exist_ok=True)
                    if name.endswith("/"):
                        os.makedirs(os.path.join(prefix, name, "windows"))
                    else:
                        open(os.path.join(prefix, name), "w").close()
                if in_use:
                    user = start_alone(["sleep", "60"], env={**os.environ, "WINEPREFIX": prefix})
                    self.addCleanup(end_process, user, 0)
                prefixes.begin_or_begin_again(prefix)
                self.assertEqual(sorted(os.listdir(prefix)), sorted(after))

    def test_one_begun_from_nothing_is_prepared_whole_and_another_s_as_it_stands(self):
        def prepared(case, begun):
            prefix = os.path.join(self.home, case)
            os.makedirs(os.path.dirname(os.path.join(prefix, SOUND_DEVICES_FILE)))
            open(os.path.join(prefix, SOUND_DEVICES_FILE), "w").close()
            if begun:
                open(os.path.join(prefix, prefixes.BEGUN_MARK), "w").close()
            env = {**os.environ, **self.kind.environment(), **worlds.QUIET_WINE,
                   "WINEPREFIX": prefix}
            env.pop("DISPLAY", None)
            with open(os.path.join(self.home, f"{case}.log"), "ab") as log:
                self.assertTrue(prefixes.prepare(self.kind, env, prefixes.USER, log))
            with open(os.path.join(prefix, "system.reg"), encoding="utf-8", errors="replace") as f:
                registered = SOUND_DEVICES in f.read()
            return (os.path.getsize(os.path.join(prefix, SOUND_DEVICES_FILE)) > 0, registered,
                    os.path.exists(os.path.join(prefix, prefixes.BEGUN_MARK)))

        rows = {"begun": (True, (True, True, False)),
                # The control: the cut-off file stays, and its class goes
                # unregistered, where nothing empties the folder first.
                "another's": (False, (False, False, False))}
        with ThreadPoolExecutor(len(rows)) as pool:
            found = {case: pool.submit(prepared, case, begun) for case, (begun, _) in rows.items()}
        for case, (_, expected) in rows.items():
            with self.subTest(case):
                self.assertEqual(found[case].result(), expected,
                                 "(the file whole, its class registered, the begun mark left)")


if __name__ == "__main__":
    unittest.main()
