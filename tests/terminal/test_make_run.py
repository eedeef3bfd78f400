"""`make run` as a person meets it: in a terminal, where Ctrl-C goes to the
whole foreground process group. Each case runs `make run` on a
pseudo-terminal (or with its output piped), waits until the clock's caption
shows the time, types ^C (or closes the terminal) and reads what the
terminal shows; then it looks for anything of the run left behind."""

import contextlib
import os
import re
import signal
import time
import unittest

from pendrillo.local_time import CLEAR_OF_QUARTERS
from pendrillo.names import CAPTION_PREFIX
from pendrillo.run import AFTER_THE_CLOSER, CLOSER_GIVES_UP_MS, PREFIX_VARIABLE
from tests.support.linger import lingering_at_exit
from tests.terminal.pseudo_terminal import CTRL_C, ECHOED_CTRL_C, Runs, last_word, user_template
from wineworld import checkout
from wineworld.current import world
from wineworld import kind as kinds
from wineworld.display import SCREEN_HEIGHT, SCREEN_WIDTH
from wineworld.processes import processes_of_prefix, processes_with
from wineworld.registry import METHOD, World, named
from wineworld.runner import STATE_VARIABLE
from wineworld.waits import END_S, MOMENT_S, PREPARATION_S, STAGE_S, wait
from wineworld.winmm_trace import sound_calls

# Started in a quarter minute, the clock chimes at once, and the first sound
# call loads Wine's whole audio stack, noise and all.
QUARTER_PAST = 10 * 3600 + 15 * 60 + 2
# Started this long before a quarter past (make builds, the world starts),
# the clock runs for some seconds before it chimes.
BEFORE_QUARTER_PAST = 10 * 3600 + 14 * 60 + 45
# A run that prepares its prefix takes as long as the host lets it, which
# may outlast any quarter minute placed at its start: such a run is placed
# clear of the quarters (CLEAR_OF_QUARTERS), and its one call is a Test Sound.
WINE_DESKTOP = "Wine desktop"   # the name of the X window that holds Wine's desktop
WORLD_SCREEN = (SCREEN_WIDTH, SCREEN_HEIGHT)  # the screen of the test world's display
# One of the first program files wineboot writes into a fresh prefix.
FIRST_PROGRAM_FILE = os.path.join("drive_c", "windows", "system32", "kernel32.dll")
NOBODY = 65534  # Debian's user and group nobody
# A display that no X server serves: the Xvfb displays of the tests' worlds
# are numbered from 0 up.
NO_DISPLAY = ":9999"
# A second run turned away takes only make's build step and its check.
TURNED_AWAY_WITHIN_S = 120
# The closer gives a clock that does not close its ten seconds, and the run
# then ten more before it stops it.
GIVES_UP_WITHIN_S = CLOSER_GIVES_UP_MS / 1000 + AFTER_THE_CLOSER + 15
# The command of make's build step, which runs it in a session of its own.
BUILD_STEP = "cmake --build"
# The status line is rewritten each second, and shows again a second after
# a line has ended it.
STATUS_SHOWS_WITHIN_S = 5
# Settings misspelt, and the nearest setting to each, which the run names.
MISSPELT = {"PENDRILLO_RUN_DESKOP": "PENDRILLO_RUN_DESKTOP",
            "PENDRILLO_WINARCH": "PENDRILLO_WINEARCH"}


# Each method is a test of its own, terminal.make_run.NAME, run side by
# side, each in a world of its own.
ctest_name = "terminal.make_run"
ctest_split = METHOD


class MakeRun(unittest.TestCase):
    ctest_world = World()
    ctest_seconds = 15

    @classmethod
    def setUpClass(cls):
        cls.template = user_template()

    def setUp(self):
        # The kind of Wine make run finds is the test world's.
        self.preparing = f"run: preparing a {world().kind.describe()} Wine prefix"
        self.runs = Runs(self.template)
        self.addCleanup(self.runs.close)

    @contextlib.contextmanager
    def subTest(self, *args, **params):
        """A subtest, after which the runs it began have ended, with what
        they started, whatever its outcome: a failed case's run would turn
        the next case's away."""
        with super().subTest(*args, **params):
            before = len(self.runs.terminals)
            try:
                yield
            finally:
                self.runs.end_since(before)

    def start(self, display, prefix=None):
        return self.runs.start(display, QUARTER_PAST, prefix)

    def end(self, terminal, after_what, after_line=None):
        """The run ends within 15 s of after_what, which the terminal shows
        as after_line when given (make's build step may come first)."""
        if after_line is not None:
            terminal.read_until(lambda: after_line in terminal.output, PREPARATION_S, after_what)
        terminal.read_to_end(15)
        if terminal.status is None:
            self.fail(self.runs.report(terminal, f"still running 15 s after {after_what}"))

    def assert_nothing_left(self, terminal):
        """No display of the run's own survives it (a run without a display
        had one, seen the same way while the clock ran); Wine's helpers end
        by themselves within a few seconds."""
        if terminal.displays_while_up is not None:
            own_display = "run: no $DISPLAY" in terminal.output
            self.assertEqual(len(terminal.displays_while_up), int(own_display),
                             "the run's own display while the clock ran")
        self.assertEqual(self.runs.displays_left(), [], "the private display outlived the run")
        if not self.runs.wait_until_nothing_left():
            self.fail(self.runs.report(terminal, "left behind"))

    def assert_quiet(self, terminal):
        self.assertTrue(terminal.run_lines(), terminal.output)
        self.assertEqual(terminal.stray_lines(), [], terminal.output)

    def close_through_exit(self, terminal, shown=None):
        """^C, and the run ends well: the clock's own code in its last line
        (of the lines shown(), where they did not go to the terminal),
        nothing stray on the terminal and nothing left behind."""
        terminal.type(CTRL_C)
        self.end(terminal, "^C")
        lines = shown() if shown else terminal.run_lines()
        self.assertEqual(last_word(lines), "run: the clock ended with exit code 0",
                         "\n".join(lines) if shown else terminal.output)
        self.assert_quiet(terminal)
        self.assert_nothing_left(terminal)

    def empty_settings(self):
        """Settings given empty, which mean the same as none: for the kind of
        Wine, the host's, which is the test world's unless the tests forced
        one."""
        empty = {"PENDRILLO_RUN_DESKTOP": ""}
        if not os.environ.get(kinds.FORCE_VARIABLE):
            empty[kinds.FORCE_VARIABLE] = ""
        return empty

    def assert_misspelt_told(self, terminal, misspelt):
        """A line for each misspelt setting given, naming the nearest, and
        none for the harness's own variables, which the run inherits too."""
        self.assertIn(STATE_VARIABLE, os.environ)
        told = [line for line in terminal.run_lines() if " is no setting" in line]
        self.assertEqual(told, [f"run: {name} is no setting, so it changes nothing (the nearest "
                                f"setting is {nearest})" for name, nearest in misspelt.items()],
                         terminal.output)

    def ctrl_c_closes_the_clock_through_its_exit_and_reports_its_code(self, cases):
        for what, screen, prefix_name, settings in cases:
            with self.subTest(what):
                self.ctrl_c_case(what, screen, prefix_name, settings)

    def given_settings(self, settings, prefix, log):
        """The settings a case gives: none, the ones given empty (and two
        misspelt beside them), or the prefix and the log named relative to
        the checkout, where make runs."""
        if settings == "empty":
            return {**self.empty_settings(), **dict.fromkeys(MISSPELT, "0")}
        if settings == "relative":
            return {"PENDRILLO_WINEPREFIX": os.path.relpath(prefix, checkout.ROOT),
                    "PENDRILLO_RUN_LOG": os.path.relpath(log, checkout.ROOT)}
        return {}

    def ctrl_c_case(self, what, screen, prefix_name, settings):
        if prefix_name is None:
            prefix = self.runs.copy_of_prepared_prefix()
        else:
            prefix = os.path.join(self.runs.home, prefix_name)
        first = not os.path.exists(prefix)
        log = os.path.join(self.runs.home, f"{what}.log")
        display = False
        if screen is not None:
            size, _ = screen
            display = size == WORLD_SCREEN or self.runs.display_of_its_own(size)
        terminal = self.runs.start(display, CLEAR_OF_QUARTERS if first else QUARTER_PAST, prefix,
                                   extra=self.given_settings(settings, prefix, log), log=log)
        self.assert_misspelt_told(terminal, MISSPELT if settings == "empty" else {})
        self.assertIn("run: showing the clock on your display" if display
                      else "run: no $DISPLAY", terminal.output)
        if display:
            self.assert_in_wine_s_desktop(terminal, desktop=screen[1])
        self.assertIn("run: sound goes to your PulseAudio" if display
                      else "run: no PulseAudio answers: the clock runs silent",
                      terminal.output)
        self.assertEqual(self.preparing in terminal.output, first, terminal.output)
        self.assertIsNotNone(self.runs.clock_pid(), f"no clock runs in the prefix {prefix}")
        if not display:
            if first:
                self.runs.press_test_sound()
            # (A ^C before that could end the clock ahead of the noise.)
            self.runs.wait_for_sound_stack()
        # The ^C on the status line, where its echo lands: once the run's
        # one sound has been told (a chime at the quarter, or the Test
        # Sound pressed), after which no line comes but those of the ^C.
        told = "run: Test Sound at" if first else "run: chime at"
        terminal.read_until(lambda: told in terminal.output, STAGE_S, f"'{told}'")
        terminal.read_until(terminal.status_showing, STATUS_SHOWS_WITHIN_S, "the status line")
        started = time.monotonic()
        terminal.type(CTRL_C)
        self.end(terminal, "^C")
        print(f"\n{what}: ended {time.monotonic() - started:.1f} s after ^C")
        self.assertIn("run: closing the clock", terminal.output)
        self.assertEqual(terminal.last_word(), "run: the clock ended with exit code 0",
                         terminal.output)
        print("the terminal showed:\n" + "\n".join(terminal.run_lines()))
        self.assertIn(f"run: Wine's own messages go to {log}", terminal.output)
        # The suite runs built: make's build step has nothing to do, and
        # says nothing (assert_quiet: no line before the script's first).
        self.assertNotIn("run: building", terminal.output)
        # The controls of a quiet terminal: it shows make's own lines (its
        # word on the interrupt, after the script's), and the ^C's echo on
        # the status line, which the script writes over.
        self.assertRegex(terminal.output, r"\nmake: \*\*\* \[Makefile:\d+: run\] Interrupt")
        self.assertRegex(terminal.output, re.escape(CAPTION_PREFIX) + r"\d\d:\d\d:\d\d *"
                         + re.escape(ECHOED_CTRL_C))
        self.assert_quiet(terminal)
        self.assert_nothing_left(terminal)

    def assert_in_wine_s_desktop(self, terminal, desktop):
        """The run says it shows the clock in Wine's desktop of that size
        ((width, height)), and the display holds its window, of that size."""
        width, height = desktop
        self.assertIn(f"in a window of Wine's desktop ({width} × {height})", terminal.output)
        display = re.search(r"run: showing the clock on your display (:\d+)", terminal.output)[1]
        self.assertEqual(self.runs.x_window_sizes(display, WINE_DESKTOP), [f"{width}x{height}"],
                         f"the windows of Wine's desktop on {display}")

    @named("desktop", seconds=43)
    def test_on_a_display_wine_s_desktop_or_a_window_of_its_own_either_way_round(self):
        """One lasting prefix, run in Wine's desktop, then as a window of the
        display's own, then in the desktop again: the setting of each run
        holds, whatever the run before it left in the prefix."""
        prefix = self.runs.copy_of_prepared_prefix()
        for setting, in_desktop in ((None, True), ("0", False), ("1", True)):
            with self.subTest(PENDRILLO_RUN_DESKTOP=setting):
                extra = {} if setting is None else {"PENDRILLO_RUN_DESKTOP": setting}
                terminal = self.runs.start(True, QUARTER_PAST, prefix, extra=extra)
                display = re.search(r"run: showing the clock on your display (:\d+)",
                                    terminal.output)[1]
                self.assertEqual(bool(re.search(r"in a window of Wine's desktop \(\d+ × \d+\) "
                                                "with its task bar", terminal.output)),
                                 in_desktop, terminal.output)
                names = self.runs.x_window_names(display)
                seen = self.runs.report(terminal, f"the display's windows were {names}")
                self.assertEqual(any(WINE_DESKTOP in name for name in names), in_desktop, seen)
                # The control: the clock's own windows are there either way.
                self.assertTrue(any(name.startswith(CAPTION_PREFIX) for name in names), seen)
                self.close_through_exit(terminal)

    def the_caption_in_a_status_line_and_a_line_for_the_chime(self, piped, reader_goes):
        """On a terminal, the status line follows the caption; through a
        pipe only the chime's line shows; and once the pipe's reader has gone
        (a `| head` that has ended, here once the clock runs) the script's
        lines go to the log. Each run chimes once, at a quarter past, and its
        trace lies beside the log."""
        terminal = self.runs.start(False, BEFORE_QUARTER_PAST, piped=piped)
        if reader_goes:
            terminal.close()
        shown = self.runs.logged_run_lines if reader_goes else terminal.run_lines
        terminal.read_until(lambda: any(line.startswith("run: chime at") for line in shown()),
                            STAGE_S, "the chime's line")
        # A chime told in parts, or a call told twice, would show a
        # second line within these seconds.
        terminal.read_while(3)
        self.close_through_exit(terminal, shown)
        told = [line for line in shown() if line.startswith(("run: chime at", "run: Test Sound at"))]
        self.assertEqual(len(told), 1, "\n".join(shown()))
        # (A start held back past 10:15:00 chimes at once, as a quarter past.)
        self.assertRegex(told[0], r"^run: chime at 10:15:\d\d: 1 call$")
        if reader_goes:
            # Each line went to the pipe or, once it had gone, to the log.
            self.assertIn("run: closing the clock (Ctrl-C again stops it at once)", shown())
            self.assertEqual(set(terminal.run_lines()) & set(shown()), set(), terminal.output)
        if piped:
            self.assertNotIn(CAPTION_PREFIX, terminal.output)
            self.assertNotIn(CAPTION_PREFIX, self.runs.read_log())
        else:
            self.assertGreaterEqual(len(set(terminal.status_lines())), 2, terminal.output)
        self.assertEqual(len(sound_calls(self.runs.read_log(self.runs.trace))), 1,
                         self.runs.trace)
        print(f"\n{'piped' if piped else 'on a terminal'}, the output was:\n"
              + "\n".join(terminal.run_lines()))

    def a_clock_that_cannot_close_is_stopped_at_once(self, second_ctrl_c, line):
        """The clock is held stopped from before the first ^C, so that it
        cannot close through Exit: the run stops it at once, on a second ^C
        or once its closer has given up, and says which."""
        terminal = self.start(display=False)
        clock = self.runs.clock_pid()
        os.kill(clock, signal.SIGSTOP)
        terminal.type(CTRL_C)
        terminal.read_until(lambda: "run: closing the clock" in terminal.output, MOMENT_S,
                            "closing")
        if second_ctrl_c:
            terminal.type(CTRL_C)
        terminal.read_until(lambda: line in terminal.output, GIVES_UP_WITHIN_S, line)
        self.end(terminal, line)
        self.assertEqual(terminal.last_word(),
                         "run: the clock was stopped at once (killed: exit code 137)",
                         terminal.output)
        self.assert_quiet(terminal)
        self.assert_nothing_left(terminal)

    @named("lingering_end")
    def test_the_clock_s_own_code_even_when_wine_kills_its_lingering_end(self):
        terminal = self.start(display=False)
        with lingering_at_exit(self.runs.clock_pid()) as linger:
            terminal.type(CTRL_C)
            self.end(terminal, "^C")
        self.assertTrue(linger.killed, linger.account())
        self.assertEqual(terminal.last_word(), "run: the clock ended with exit code 0",
                         terminal.output)
        self.assert_quiet(terminal)
        self.assert_nothing_left(terminal)

    @named("cut_short", seconds=35)
    def test_a_first_run_cut_short_while_it_prepares_is_prepared_again(self):
        prefix = os.path.join(self.runs.home, "cut prefix")
        terminal = self.runs.begin(display=False, local_time=QUARTER_PAST, prefix=prefix)
        terminal.read_until(lambda: "run: preparing" in terminal.output, STAGE_S, "preparing")
        # Cut once Wine has begun to fill the prefix: its program files come
        # after its first registry keys, which its server writes when ended
        # (its first folders come before the server has any).
        wait(lambda: os.path.exists(os.path.join(prefix, FIRST_PROGRAM_FILE)),
             "the prefix's first program files", STAGE_S, interval=0.02,
             show=lambda _: f"the prefix holds {sorted(os.listdir(prefix))}")
        terminal.type(CTRL_C)
        self.end(terminal, "^C")
        self.assertEqual(terminal.last_word(), "run: interrupted before the clock started",
                         terminal.output)
        # Wine's server, ended, has written the registry as far as it got:
        # a prefix that looks prepared.
        registry = os.path.join(prefix, "system.reg")
        self.assertTrue(os.path.exists(registry), f"no {registry}: the prefix holds "
                                                  f"{sorted(os.listdir(prefix))}")
        self.assert_quiet(terminal)
        self.assert_nothing_left(terminal)

        terminal = self.runs.start(False, CLEAR_OF_QUARTERS, prefix)
        self.assertIn(self.preparing, terminal.output, terminal.output)
        self.runs.press_test_sound()
        self.runs.wait_for_sound_stack()  # the prefix's sound works
        terminal.type(CTRL_C)
        self.end(terminal, "^C")
        self.assertEqual(terminal.last_word(), "run: the clock ended with exit code 0",
                         terminal.output)

    @named("unpreparable", seconds=9)
    def test_a_prefix_that_cannot_be_prepared_ends_the_run_and_leaves_nothing_behind(self):
        # Wine refuses a prefix of another user's.
        prefix = os.path.join(self.runs.home, "another user's prefix")
        os.mkdir(prefix)
        os.chown(prefix, NOBODY, NOBODY)
        terminal = self.runs.begin(display=False, local_time=QUARTER_PAST, prefix=prefix)
        self.end(terminal, "the failed preparation", "run: preparing the prefix failed")
        self.assertRegex(terminal.last_word(),
                         rf"^run: preparing the prefix failed \(see {re.escape(self.runs.log)}\)$")
        self.assertIn("is not owned by you", self.runs.read_log())
        self.assertNotEqual(terminal.status, 0)
        # The control: the run's private display had started.
        self.assertIn("run: no $DISPLAY: the clock runs on a private, invisible Xvfb display",
                      terminal.output)
        self.assert_quiet(terminal)
        self.assert_nothing_left(terminal)

    @named("bad_setting", seconds=24)
    def test_a_bad_setting_ends_the_run_before_anything_starts_in_one_line(self):
        """Nothing starts: no process in the prefix the run would have
        used, and nothing made, nor changed, in the run's home, where every
        value but those in /proc leads (the log, the trace, the lock beside
        the prefix); in /proc nothing can be made."""
        a_file = os.path.join(self.runs.home, "a file")
        open(a_file, "w").close()
        traced_log = os.path.join(self.runs.home, "traced.log")
        os.mkdir(os.path.join(self.runs.home, "traced.trace"))
        prefix = self.runs.copy_of_prepared_prefix()
        prefix_takes = "PENDRILLO_WINEPREFIX is a folder for Wine's prefix (made if need be), not"
        log_takes = ("PENDRILLO_RUN_LOG is a file for Wine's messages (made if need be, with its "
                     "trace beside it), not")
        cases = [  # the setting, its value, the run's one line
            ("PENDRILLO_RUN_DESKTOP", "yes",
             "PENDRILLO_RUN_DESKTOP is 1 (Wine's desktop, the default) or 0 (a window of your own "
             "window manager), not 'yes'"),
            ("PENDRILLO_WINEARCH", "win16",
             "PENDRILLO_WINEARCH is win32 (32-bit Wine) or win64 (64-bit Wine), not 'win16'"),
            ("PENDRILLO_WINEPREFIX", a_file, f"{prefix_takes} '{a_file}': that is a file"),
            ("PENDRILLO_WINEPREFIX", os.path.join(a_file, "prefix"),
             f"{prefix_takes} '{a_file}/prefix': '{a_file}' is a file"),
            ("PENDRILLO_WINEPREFIX", "/proc/pendrillo/prefix",
             f"{prefix_takes} '/proc/pendrillo/prefix': no folder can be made in '/proc' "),
            ("PENDRILLO_RUN_LOG", self.runs.home, f"{log_takes} '{self.runs.home}': that is a folder"),
            ("PENDRILLO_RUN_LOG", os.path.join(a_file, "run.log"),
             f"{log_takes} '{a_file}/run.log': '{a_file}' is a file"),
            ("PENDRILLO_RUN_LOG", "/proc/pendrillo/run.log",
             f"{log_takes} '/proc/pendrillo/run.log': no folder can be made in '/proc' "),
            ("PENDRILLO_RUN_LOG", traced_log,
             f"{log_takes} '{traced_log}': its trace's name, '{self.runs.home}/traced.trace', is "
             f"a folder"),
        ]
        for name, value, line in cases:
            with self.subTest(name=name, value=value):
                before = self.home_listing()
                terminal = self.runs.begin(display=True, local_time=QUARTER_PAST, prefix=prefix,
                                           piped=True, extra={name: value})
                self.end(terminal, "the setting's refusal", "run: ")
                self.assertNotEqual(terminal.status, 0)
                self.assertTrue(terminal.last_word().startswith(f"run: {line}"), terminal.output)
                self.assertEqual(len([shown for shown in terminal.run_lines()
                                      if shown.startswith("run: ")]), 1, terminal.output)
                self.assertNotIn("Traceback", terminal.output)
                self.assert_quiet(terminal)
                led_to = value if name == "PENDRILLO_WINEPREFIX" else prefix
                self.assertEqual(processes_of_prefix(led_to), [], f"processes of {led_to}")
                self.assertEqual(self.home_listing(), before,
                                 f"what the run's home {self.runs.home} holds")

    def home_listing(self):
        """What the runs' home holds: each name, whether it is a folder, and
        a file's size."""
        listing = {}
        for entry in os.scandir(self.runs.home):
            folder = entry.is_dir(follow_symlinks=False)
            listing[entry.name] = (folder, None if folder else entry.stat().st_size)
        return listing

    @named("silent_display", seconds=8)
    def test_a_display_that_does_not_answer_ends_the_run_before_wine_starts(self):
        self.assertFalse(os.path.exists(f"/tmp/.X11-unix/X{NO_DISPLAY[1:]}"))
        terminal = self.runs.begin(display=False, local_time=QUARTER_PAST,
                                   extra={"DISPLAY": NO_DISPLAY})
        self.end(terminal, "the display's silence", "run: your display")
        self.assertNotEqual(terminal.status, 0)
        self.assertEqual(terminal.last_word(),
                         f"run: your display {NO_DISPLAY} (DISPLAY) does not answer: start its X "
                         f"server, or set DISPLAY to one that runs, or unset it to run the clock on "
                         f"a private display", terminal.output)
        self.assertNotIn("run: Pendrillo runs", terminal.output)
        self.assert_quiet(terminal)
        self.assertEqual(processes_of_prefix(self.runs.prefix), [])
        self.assertFalse(os.path.exists(self.runs.log), "the log was written")

    def assert_still_ticking(self, terminal):
        """The run's status line still follows its clock's caption."""
        seen = len(set(terminal.status_lines()))
        terminal.read_while(3.5, lambda: len(set(terminal.status_lines())) >= seen + 2)
        self.assertGreaterEqual(len(set(terminal.status_lines())), seen + 2, terminal.output)

    @named("second_run")
    def test_a_second_run_on_the_prefix_is_turned_away_and_leaves_the_first_alone(self):
        """A second run on the prefix, ended by itself (its script turns it
        away) or by Ctrl-C while make still runs its build step (its script
        never starts): either way the first run's clock runs on, its log and
        trace are as they were, and its clock still writes its trace there."""
        first = self.start(display=False)
        prefix, log, trace = self.runs.prefix, self.runs.log, self.runs.trace
        clocks = self.runs.clock_pids()
        # The log holds what the private display said while it looked for a
        # free number, and often nothing: a line of the test's own, which a
        # truncation would take with it.
        with open(log, "a") as f:
            f.write("test: the first run's log, as the second run found it\n")
        ends = (("it ends by itself", self.turned_away),
                ("Ctrl-C in its build step", self.interrupted_in_its_build_step))
        for what, end in ends:
            with self.subTest(what):
                logged, traced = self.runs.read_log(log), self.runs.read_log(trace)
                # Each holds the first run's first lines, so that a
                # truncation would show.
                self.assertNotEqual(logged, "", f"the first run's log {log} is empty")
                self.assertNotEqual(traced, "", f"the first run's trace {trace} is empty")
                second = self.runs.begin(display=False, local_time=QUARTER_PAST, prefix=prefix,
                                         log=log)
                end(second, prefix)
                self.assertIsNotNone(second.status, second.output)
                self.assertNotEqual(second.status, 0)
                self.assertNotIn("run: Wine's own messages", second.output)
                self.assertEqual(self.runs.clock_pids(), clocks, "the clocks of the prefix")
                self.assertTrue(self.runs.read_log(log).startswith(logged),
                                f"the first run's log {log} is no longer what it was")
                self.assertTrue(self.runs.read_log(trace).startswith(traced),
                                f"the first run's trace {trace} is no longer what it was")
                self.assert_still_ticking(first)
                self.assert_still_traced(trace)
        self.close_through_exit(first)

    def turned_away(self, second, prefix):
        """The second run's script says who runs the clock, and ends."""
        second.read_to_end(TURNED_AWAY_WITHIN_S)
        turned_away = re.fullmatch(
            rf"run: a make run already runs the clock from {re.escape(prefix)} \(its script "
            rf"is process (\d+)\): end it with Ctrl-C in its terminal, or with 'kill -INT "
            rf"(\d+)', or give this one another PENDRILLO_WINEPREFIX", second.last_word() or "")
        self.assertIsNotNone(turned_away, second.output)
        with open(f"/proc/{turned_away[1]}/cmdline", "rb") as f:
            self.assertEqual(f.read().split(b"\0")[1:3], [b"-m", b"pendrillo"])
        self.assert_quiet(second)

    def interrupted_in_its_build_step(self, second, prefix):
        """^C once the build step's cmake runs, which it does for some tenths
        of a second (found by the second run's settings, which it inherits:
        the first run's build has long ended), and the ^C ends it there;
        the quiet step says nothing of it, and make says it was
        interrupted."""
        def building():
            return any(BUILD_STEP in command
                       for _, command, _ in processes_with(PREFIX_VARIABLE, prefix))
        second.read_until(building, TURNED_AWAY_WITHIN_S, "the build step's cmake")
        second.type(CTRL_C)
        second.read_to_end(TURNED_AWAY_WITHIN_S)
        self.assertRegex(second.output,
                         r"^(\^C)?make: \*\*\* \[Makefile:\d+: build\] Interrupt\n$")

    def assert_still_traced(self, trace):
        """The first run's clock still writes its trace into its file: a Test
        Sound pressed adds its call there."""
        calls = len(sound_calls(self.runs.read_log(trace)))
        self.runs.press_test_sound()
        wait(lambda: sound_calls(self.runs.read_log(trace)),
             f"the Test Sound's call in the first run's trace {trace}", MOMENT_S,
             done=lambda made: len(made) > calls, interval=0.1,
             show=lambda made: f"{len(made)} calls, the last {made[-1] if made else None}")

    @named("killed_run")
    def test_a_run_killed_outright_leaves_the_prefix_to_the_next_whose_clock_refuses(self):
        """The killed run's clock runs on, as one started by hand would: the
        next run's clock refuses, and the run closes its box, on no display."""
        first = self.start(display=False)
        prefix, clock = self.runs.prefix, self.runs.clock_pid()
        first.kill()  # make, its shell and the script; Wine runs on
        second = self.runs.begin(display=False, local_time=QUARTER_PAST, prefix=prefix)
        self.end(second, "the clock's refusal", "so this one refused")
        self.assertIn(f"run: another copy of the clock already runs in {prefix}, started some "
                      f"other way, so this one refused: closing its box", second.output)
        self.assertEqual(second.last_word(), "run: the clock ended with exit code 1",
                         second.output)
        # It never showed its window (the first run, which did, said so).
        self.assertIn("run: Pendrillo runs", first.output)
        self.assertNotIn("run: Pendrillo runs", second.output)
        self.assertNotEqual(second.status, 0)
        self.assert_quiet(second)
        self.assertTrue(os.path.exists(f"/proc/{clock}"), "the other copy was ended")
        self.assertEqual(self.runs.clock_pids(), [clock], "the clocks left in the prefix")

    @named("hang_up")
    def test_closing_the_terminal_closes_the_clock(self):
        terminal = self.start(display=True)
        clock = self.runs.clock_pid()
        terminal.hang_up()
        wait(self.runs.read_log, "the clock's end in the log", END_S,
             done=lambda log: "run: the clock ended with exit code 0" in log, interval=0.1,
             show=lambda log: "the log held:\n" + log)
        self.assertIn("run: closing the clock", self.runs.read_log())
        self.assertFalse(os.path.exists(f"/proc/{clock}"), "the clock still runs")
        self.assert_nothing_left(terminal)

    # Ctrl-C closes the clock through its Exit, case after case; the cases
    # of a test share what they need in order. A newcomer's first run has
    # no prefix yet, and the next run uses the one it made. Each case: what,
    # the display's screen and Wine's desktop on it (None: no display), the
    # prefix's name (None: a copy of a prepared one), the settings given.
    @named("ctrl_c.on_a_display", seconds=16)
    def test_ctrl_c_closes_the_clock_through_its_exit_on_a_display(self):
        self.ctrl_c_closes_the_clock_through_its_exit_and_reports_its_code([
            ("on a display, with empty settings and misspelt ones",
             (WORLD_SCREEN, (1024, 720)), None, "empty")])

    @named("ctrl_c.on_a_smaller_screen")
    def test_ctrl_c_closes_the_clock_through_its_exit_on_a_smaller_screen(self):
        self.ctrl_c_closes_the_clock_through_its_exit_and_reports_its_code([
            ("on a screen smaller than Wine's desktop", ((800, 600), (720, 520)), None, None)])

    @named("ctrl_c.without_a_display")
    def test_ctrl_c_closes_the_clock_through_its_exit_without_a_display(self):
        self.ctrl_c_closes_the_clock_through_its_exit_and_reports_its_code([
            ("without a display", None, None, None)])

    @named("ctrl_c.first_runs", seconds=39)
    def test_ctrl_c_closes_the_clock_through_its_exit_first_runs(self):
        self.ctrl_c_closes_the_clock_through_its_exit_and_reports_its_code([
            ("the first run", None, "first prefix", None),
            ("the run after the first", None, "first prefix", None)])

    @named("ctrl_c.relative_names")
    def test_ctrl_c_closes_the_clock_through_its_exit_relative_names(self):
        self.ctrl_c_closes_the_clock_through_its_exit_and_reports_its_code([
            ("with the prefix and the log named relative to the checkout", None, None,
             "relative")])

    @named("second_ctrl_c")
    def test_a_clock_that_cannot_close_is_stopped_at_once_by_a_second_ctrl_c(self):
        self.a_clock_that_cannot_close_is_stopped_at_once(True, "run: stopping the clock at once")

    @named("not_closing", seconds=27)
    def test_a_clock_that_cannot_close_is_stopped_at_once_once_its_closer_gives_up(self):
        self.a_clock_that_cannot_close_is_stopped_at_once(
            False, "run: the clock did not close: stopping it at once")

    @named("status_and_chime.on_a_terminal", seconds=28)
    def test_the_caption_in_a_status_line_and_a_line_for_the_chime_on_a_terminal(self):
        self.the_caption_in_a_status_line_and_a_line_for_the_chime(piped=False, reader_goes=False)

    @named("status_and_chime.through_a_pipe", seconds=28)
    def test_the_caption_in_a_status_line_and_a_line_for_the_chime_through_a_pipe(self):
        self.the_caption_in_a_status_line_and_a_line_for_the_chime(piped=True, reader_goes=False)

    @named("status_and_chime.reader_gone", seconds=28)
    def test_the_caption_in_a_status_line_and_a_line_for_the_chime_through_a_pipe_whose_reader_goes(self):
        self.the_caption_in_a_status_line_and_a_line_for_the_chime(piped=True, reader_goes=True)


if __name__ == "__main__":
    unittest.main()
