"""The clock under test: one run of the real trellum.exe under Wine in the
test's world, with Wine's trace of its sound calls (names.SOUND_TRACE) in
a file; its steps, as the tests and the benchmarks take them, up to a
running clock (running_clock); and the TestCase base of the tests that
look at it from outside through the probe. Under 64-bit Wine the program
and the probe are their 64-bit twins."""

import os
import subprocess
import unittest

from pendrillo.names import (ABOUT_CAPTION, CAPTION_RE, IDM_ABOUT, IDM_EXIT, IDM_TESTSOUND,
                             MAIN_CLASS, REFUSAL_CAPTION, SND_ASYNC, SOUND_TRACE, TITLE)
from support.setting import exe_dir, start_program, wine_env, world
from support.win32 import WM_CLOSE, WM_COMMAND
from support.windows_paths import (MMIO_NAME_LIMIT, SHORT_PATH_RE, long_path, played_in_long_form,
                                   windows_path)
from wineworld.probe import Probe, own_exit_code
from wineworld.processes import end_process, output_of, wait_for
from wineworld.winmm_trace import played_files, sound_calls, sound_stops, sounds_played


class Trace:
    """A file in the world's folder that a Wine process started with Wine's
    trace of the sound calls (names.SOUND_TRACE) writes its trace to."""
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


# A clock asked to end (Exit, WM_CLOSE) ends at once; Wine's end of the
# process may lag on a loaded host, and a lingering Unix side is killed
# half a second on.
EXIT_WAIT_S = 15
# What a test's cleanup gives a clock it closes, before it kills it.
CLEANUP_EXIT_WAIT_S = 5
# A refused copy's box shows as soon as it finds the running clock.
REFUSAL_BOX_WAIT_S = 10
# Test Sound's call comes at the clock's next message.
TEST_SOUND_CALL_WAIT_S = 5
# ImageMagick takes a picture of the screen at once.
SCREENSHOT_WAIT_S = 30


class Clock:
    """One run of trellum.exe, with Wine's winmm trace in a file."""

    def __init__(self, tz=None, args=(), env=None, folder=None, cwd=None):
        folder = folder or exe_dir()
        extra = {"WINEDEBUG": SOUND_TRACE, **(env or {})}
        if tz:
            extra["TZ"] = tz
        self.trace = Trace("trellum")
        self.proc = start_program([os.path.join(folder, "trellum.exe"), *args], cwd or folder,
                                  extra, stderr=self.trace.file)

    def wait_exit(self, timeout=EXIT_WAIT_S):
        try:
            return self.proc.wait(timeout)
        finally:
            self.trace.close()

    def kill(self):
        if self.proc.poll() is None:
            end_process(self.proc, grace=0)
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


# The clock's steps, as the tests and the benchmarks take them.

def held_main_window(probe, timeout, cls=MAIN_CLASS):
    """The clock's main window (or the first of another class: the
    benchmark's floor), its process held open by the probe for its exit
    code, which Windows keeps where Wine's status may lack it
    (wineworld.probe)."""
    main = wait_for(lambda: next(iter(probe.find(cls=cls)), None), timeout,
                    what=f"the main window of class {cls}")
    return held(probe, main, f"the main window of class {cls}")


def held(probe, window, what):
    """The window (what it is, for a failure's message), its process held
    open by the probe for its exit code."""
    if not probe.hold_process(window.pid):
        raise AssertionError(f"the probe could not hold process {window.pid}, of {what}")
    return window


def wait_for_caption(probe, hwnd, timeout):
    """The caption once it shows the time: its CAPTION_RE match."""
    return wait_for(lambda: CAPTION_RE.match(probe.text(hwnd)), timeout,
                    what="the caption to show the time")


def running_clock(probe, start, *, window_wait, caption_wait, cls=MAIN_CLASS):
    """The one step to a running clock: start() starts it (a Clock, or a
    program of another main window class, cls: the benchmark's floors); then
    its main window, its process held (held_main_window), and its caption
    once it shows the time. (what start() gave, the main window)."""
    started = start()
    main = held_main_window(probe, window_wait, cls)
    wait_for_caption(probe, main.hwnd, caption_wait)
    return started, main


def open_about_box(probe, main, timeout):
    """The About box, asked for through the menu's command, once shown: a
    dialog is there, caption and all, before its controls are, and shows
    once they all are."""
    probe.post(main.hwnd, WM_COMMAND, IDM_ABOUT)
    return wait_for(lambda: next((b for b in probe.boxes(ABOUT_CAPTION) if b.visible), None),
                    timeout, what="the About box")


def wait_for_about_box_to_close(probe, timeout):
    wait_for(lambda: not probe.boxes(ABOUT_CAPTION), timeout, what="the About box to close")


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
        self.probe = Probe(world())
        self.clocks = []
        self.addCleanup(self._tear_down)
        leftovers = self.probe.find(title=TITLE) + self.probe.find(cls=MAIN_CLASS)
        self.assertEqual(leftovers, [], "a clock from an earlier test still runs")

    def _tear_down(self):
        for clock in self.clocks:
            self.end_clock(clock)
        # The clock's own boxes only: an installer's wizard is a dialog too.
        for box in self.probe.boxes():
            if box.title in (REFUSAL_CAPTION, ABOUT_CAPTION):
                self.probe.post(box.hwnd, WM_COMMAND, 1)
        self.probe.close()

    def end_clock(self, clock):
        """Closes a clock still running, or else kills it."""
        if clock.proc.poll() is None:
            for w in self.probe.find(cls=MAIN_CLASS):
                self.probe.post(w.hwnd, WM_CLOSE)
            try:
                clock.wait_exit(CLEANUP_EXIT_WAIT_S)
            except subprocess.TimeoutExpired:
                clock.kill()

    def start_clock(self, tz=None, args=(), env=None, folder=None, cwd=None):
        clock = Clock(tz, args, env, folder, cwd)
        self.clocks.append(clock)
        return clock

    def held_main_window(self, timeout=MAIN_WINDOW_WAIT_S):
        return held_main_window(self.probe, timeout)

    def wait_for_caption(self, hwnd, timeout=CAPTION_WAIT_S):
        return wait_for_caption(self.probe, hwnd, timeout)

    def running_clock(self, tz=None, caption_wait=CAPTION_WAIT_S, window_wait=None, **start):
        """A clock started as start_clock starts it, once its caption shows
        the time: (the clock, its main window, its process held)."""
        return running_clock(self.probe, lambda: self.start_clock(tz, **start),
                             window_wait=window_wait or self.MAIN_WINDOW_WAIT_S,
                             caption_wait=caption_wait)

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
                              env=wine_env(), timeout=SCREENSHOT_WAIT_S)
        self.assertEqual(status, 0, f"ImageMagick's import of {name}")
        return path, (right - left, bottom - top)

    def boxes(self, caption=None):
        """The dialog boxes shown; of the caption given."""
        return self.probe.boxes(caption)

    def refusal_box(self):
        """A refusal box, once shown (with all its controls), its process
        held for its exit code."""
        box = wait_for(lambda: next((b for b in self.boxes(REFUSAL_CAPTION) if b.visible), None),
                       REFUSAL_BOX_WAIT_S, what="the refusal box")
        return held(self.probe, box, "the refusal box")

    def refused_start(self, start):
        """Starts a copy with start(), which a running copy refuses: (the
        copy, its refusal box, the first not shown before). Where a clock's
        main window shows instead, the failure says that a second clock
        started."""
        boxes = {b.hwnd for b in self.boxes(REFUSAL_CAPTION)}
        mains = {w.hwnd for w in self.probe.find(cls=MAIN_CLASS)}
        clock = start()

        def box_or_second_clock():
            return (next((b for b in self.boxes(REFUSAL_CAPTION) if b.hwnd not in boxes), None)
                    or next((w for w in self.probe.find(cls=MAIN_CLASS) if w.hwnd not in mains),
                            None))
        shown = wait_for(box_or_second_clock, REFUSAL_BOX_WAIT_S, what="the refusal box")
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
        self.probe.post(main.hwnd, WM_COMMAND, IDM_TESTSOUND)
        wait_for(clock.sound_calls, TEST_SOUND_CALL_WAIT_S, what="Test Sound's call in the trace")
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
        of the process says the same, unless Wine had to kill its lingering
        Unix side (wineworld.probe)."""
        windows_code = self.probe.exit_code(window.pid)
        self.assertEqual(windows_code, code)
        self.assertEqual(own_exit_code(clock.wait_exit(), windows_code), code)

    def close_and_expect_exit(self, clock, code=0):
        main = self.held_main_window()
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, code)
