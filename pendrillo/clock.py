"""The clock as the tooling runs it: one run of the real trellum.exe under
Wine in the world this process runs in (wineworld.current), with Wine's
trace of its sound calls (names.SOUND_TRACE) in a file; and its steps, as
the tests, the benchmarks and the soak take them, up to a running clock
(running_clock), and to and from its About box. Under 64-bit Wine the
program is its 64-bit twin."""

import os

from pendrillo.names import ABOUT_CAPTION, CAPTION_RE, IDM_ABOUT, MAIN_CLASS, SOUND_TRACE
from wineworld.current import exe_dir, start_program, world
from wineworld.processes import end_process, wait_for
from wineworld.win32 import WM_COMMAND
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
