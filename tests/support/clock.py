"""The TestCase base of the tests that look at the clock from outside
through the probe (its runs and steps are pendrillo.clock's), and the
failure notes that name the Wine traces a test made. Under 64-bit Wine the
program and the probe are their 64-bit twins."""

import contextlib
import os
import unittest

from pendrillo.clock import (AWAIT_SLICE_MS, Clock, Trace, described, held, held_main_window,
                             running_clock, ticks_on, visible_box, wait_for_caption)
from pendrillo.names import (ABOUT_CAPTION, CAPTION_RE, IDM_EXIT, IDM_TESTSOUND, MAIN_CLASS,
                             REFUSAL_CAPTION, SND_ASYNC, TITLE)
from tests.support.windows_paths import (MMIO_NAME_LIMIT, SHORT_PATH_RE, long_path,
                                         played_in_long_form, windows_path)
from wineworld.current import exe_dir, wine_env, world
from wineworld.probe import Probe, own_exit_code
from wineworld.processes import output_of, poll
from wineworld.registry import World
from wineworld.waits import END_S, MOMENT_S, START_S, WINE_STEP_S, scaled, wait
from wineworld.win32 import DIALOG_CLASS, IDOK, WM_CLOSE, WM_COMMAND


def run_with_notes(test, run, result, notes):
    """Runs a test through run (its TestCase's own run), and ends each failure
    and error it reports with the lines notes() gives once it has run. A
    failure in a subtest, in setUp or in a cleanup is reported within the
    run too, and gets them the same way."""
    if result is None:
        result = test.defaultTestResult()
    reports = [(kind, len(kind)) for kind in (result.failures, result.errors)]
    outcome = run(result)
    note = "\n".join(notes())
    for kind, before in reports:
        kind[before:] = [(case, f"{text}{note}\n") for case, text in kind[before:]]
    return outcome


def failure_notes(traces, probe):
    """The names of the trace files a test made (what the clock did is in
    them, and the test leaves them behind), and each caption of a clock's
    main window as the probe last read it."""
    notes = ["Wine's traces of this test:", *traces] if traces else ["This test left no Wine trace."]
    captions = [w.title for w in probe.last_seen.values() if w.cls == MAIN_CLASS] if probe else []
    return notes + ([f"The clock's caption as the probe last read it: {captions}"]
                    if captions else ["The probe read no caption of a clock."])


class ClockTestCase(unittest.TestCase):
    """Each test gets a probe, and nothing of the program is left running:
    neither after the test nor after each of its subtests, whatever their
    outcome, so that a failed one leaves the next none of its clocks. A
    failure names the traces the test made, and the captions it saw. It
    runs in a world of its own (wineworld/registry.py), a world and a clock
    or two started and ended in about 15 s."""
    ctest_world = World()
    ctest_seconds = 15

    def run(self, result=None):
        first = len(Trace.paths)
        return run_with_notes(self, super().run, result, lambda: failure_notes(
            Trace.paths[first:], getattr(self, "probe", None)))

    def setUp(self):
        self.probe = Probe(world())
        self.clocks = []
        self.addCleanup(self._tear_down)
        leftovers = self.probe.find(title=TITLE) + self.probe.find(cls=MAIN_CLASS)
        self.assertEqual(leftovers, [], "a clock from an earlier test still runs")

    def _tear_down(self):
        self.end_clocks(self.clocks)
        self.probe.close()

    @contextlib.contextmanager
    def subTest(self, *args, **params):
        """A subtest, after which every clock it started has ended."""
        with super().subTest(*args, **params):
            before = len(self.clocks)
            try:
                yield
            finally:
                self.end_clocks(self.clocks[before:])

    def end_clocks(self, clocks):
        """The one reaper: asks the clocks given that still run to close,
        together (their main windows, and the clock's own boxes: an
        installer's wizard is a dialog too), and kills those that have not
        ended a moment later."""
        if all(clock.proc.poll() is not None for clock in clocks):
            for clock in clocks:
                clock.kill()  # its trace closed
            return
        for box in self.probe.boxes():
            if box.title in (REFUSAL_CAPTION, ABOUT_CAPTION):
                self.probe.post(box.hwnd, WM_COMMAND, IDOK)
        for w in self.probe.find(cls=MAIN_CLASS):
            self.probe.post(w.hwnd, WM_CLOSE)
        poll(lambda: all(clock.proc.poll() is not None for clock in clocks), scaled(MOMENT_S))
        for clock in clocks:
            clock.kill()

    def start_clock(self, tz=None, args=(), env=None, folder=None, cwd=None):
        clock = Clock(tz, args, env, folder, cwd)
        self.clocks.append(clock)
        return clock

    def held_main_window(self, timeout=START_S, clock=None):
        """The clock's main window, its process held; where the clock is
        given, a wait that fails at once once it has ended."""
        return held_main_window(self.probe, timeout, ended=clock and clock.ended)

    def wait_for_caption(self, hwnd, timeout=MOMENT_S):
        return wait_for_caption(self.probe, hwnd, timeout)

    def running_clock(self, tz=None, caption_wait=MOMENT_S, window_wait=START_S, **start):
        """A clock started as start_clock starts it, once its caption shows
        the time: (the clock, its main window, its process held)."""
        return running_clock(self.probe, lambda: self.start_clock(tz, **start),
                             window_wait=window_wait, caption_wait=caption_wait,
                             ended=Clock.ended)

    def screenshot(self, hwnd, name):
        """A picture of the window's rectangle on the screen, in the build's
        screenshots folder, for a person to look at: its path, and the
        rectangle's width and height."""
        out_dir = os.path.join(exe_dir(), "screenshots")
        os.makedirs(out_dir, exist_ok=True)
        path = os.path.join(out_dir, name)
        left, top, right, bottom = self.probe.rect(hwnd)
        status, _ = output_of(["import", "-window", "root", "-crop",
                               f"{right - left}x{bottom - top}+{left}+{top}", "+repage", path],
                              env=wine_env(), timeout=scaled(WINE_STEP_S))
        self.assertEqual(status, 0, f"ImageMagick's import of {name}")
        return path, (right - left, bottom - top)

    def boxes(self, caption=None):
        """The dialog boxes shown; of the caption given."""
        return self.probe.boxes(caption)

    def refusal_box(self):
        """A refusal box, once shown (with all its controls), its process
        held for its exit code."""
        box = visible_box(self.probe, "the refusal box", START_S, REFUSAL_CAPTION)
        return held(self.probe, box, "the refusal box")

    def refused_start(self, start):
        """Starts a copy with start(), which a running copy refuses: (the
        copy, its refusal box, the first not shown before). Where a clock's
        main window shows instead, the failure says that a second clock
        started."""
        boxes = {b.hwnd for b in self.boxes(REFUSAL_CAPTION)}
        mains = {w.hwnd for w in self.probe.find(cls=MAIN_CLASS)}
        clock = start()

        def new_box_or_main_window(windows):
            return [w for w in windows if w.cls == MAIN_CLASS and w.hwnd not in mains
                    or w.cls == DIALOG_CLASS and w.title == REFUSAL_CAPTION
                    and w.hwnd not in boxes]
        shown, = new_box_or_main_window(wait(
            self.probe.windows, "the refusal box", START_S, done=new_box_or_main_window,
            hopeless=lambda _: clock.ended(), show=described))[:1]
        if shown.cls == MAIN_CLASS:
            raise AssertionError(f"a second clock started instead of being refused: its main "
                                 f"window {shown.hwnd:#x} of process {shown.pid}, titled "
                                 f"{shown.title!r}")
        return clock, shown

    def assert_still_ticking(self, clock, main):
        """The clock runs, and its caption still turns over the seconds."""
        self.assertIsNone(clock.proc.poll(), "the program ended")
        seen = {text for _, text in self.probe.sample(main.hwnd, 2300) if CAPTION_RE.match(text)}
        self.assertGreaterEqual(len(seen), 2, "the caption stopped")

    def assert_no_sound_calls(self, clock, main):
        """No sound call in the clock's trace so far. As the control that the
        trace would show one, Test Sound then gives exactly one matched call,
        in the same clock's trace."""
        self.assertEqual(clock.sound_calls(), [])
        self.handled_so_far(clock, main)
        self.assertEqual([c.flags for c in clock.sound_calls()], [SND_ASYNC])

    @staticmethod
    def wait_for_calls(clock, what, timeout, done=bool, interval=0.05):
        """The clock's sound calls in its trace, once done(them) holds; a
        clock that has ended makes none."""
        return wait(clock.sound_calls, what, timeout, done=done, interval=interval,
                    hopeless=lambda _: clock.ended(), show=lambda _: clock.state())

    @staticmethod
    def wait_for_sounds(clock, what, done, timeout=MOMENT_S):
        """The sounds played and failed, once done((played, failed)) holds."""
        return wait(clock.sounds_played, what, timeout, done=done,
                    hopeless=lambda _: clock.ended(), show=lambda _: clock.state())

    def handled_so_far(self, clock, main):
        """Waits until the clock has handled every message posted to its
        thread so far: a Test Sound posted after them, handled in turn,
        makes its call. The clock must run clear of the quarters, so that no
        chime's call stands for it."""
        calls = len(clock.sound_calls())
        self.probe.post(main.hwnd, WM_COMMAND, IDM_TESTSOUND)
        self.wait_for_calls(clock, "Test Sound's call in the trace, posted after the messages "
                            "before it", MOMENT_S, lambda made: len(made) > calls)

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
        of the process says the same, unless Wine had to kill its lingering
        Unix side (wineworld.probe)."""
        ticking = ticks_on(self.probe, window)
        said = wait(lambda: self.probe.said_end(window.pid, AWAIT_SLICE_MS),
                    f"the exit code of process {window.pid}, of {window.cls} {window.title!r}",
                    END_S, done=str.isdigit, interval=0,
                    hopeless=lambda said: said == "not held" and "the probe does not hold it"
                    or ticking(said))
        self.assertEqual(int(said), code)
        self.assertEqual(own_exit_code(clock.wait_exit(), int(said)), code)

    def close_and_expect_exit(self, clock, code=0):
        main = self.held_main_window(clock=clock)
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, code)
