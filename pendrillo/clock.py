"""The clock as the tooling runs it: one run of the real trellum.exe under
Wine in the world this process runs in (wineworld.current), with Wine's
trace of its sound calls (names.SOUND_TRACE) in a file; and its steps, as
the tests, the benchmarks and the soak take them, up to a running clock
(running_clock), and to and from its About box. Under 64-bit Wine the
program is its 64-bit twin."""

import os

from pendrillo.names import (ABOUT_CAPTION, CAPTION_PREFIX, CAPTION_RE, IDM_ABOUT, MAIN_CLASS,
                             REFUSAL_CAPTION, SOUND_TRACE, TITLE)
from wineworld.current import exe_dir, start_program, world
from wineworld.processes import end_process, process_state
from wineworld.waits import END_S, MOMENT_S, wait
from wineworld.win32 import DIALOG_CLASS, WM_COMMAND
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

    def last_line(self):
        lines = self.text().splitlines()
        return lines[-1] if lines else None


# How long one look of a wait on the probe's side (await-window,
# await-text) waits for its event, before the harness looks again whether
# to give up.
AWAIT_SLICE_MS = 1000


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

    def wait_exit(self, timeout=END_S, hopeless=None):
        """The process's status once it has ended (a clock asked to end ends
        at once; Wine's end of the process may lag on a loaded host, and a
        lingering Unix side is killed half a second on); hopeless as a
        wait's (ticks_on)."""
        try:
            wait(self.proc.poll, "the clock's process to end", timeout,
                 done=lambda status: status is not None, hopeless=hopeless,
                 show=lambda _: self.state())
            return self.proc.returncode
        finally:
            self.trace.close()

    def state(self):
        """The process's state, and the trace's last line, for a failure's message."""
        return (f"process {self.proc.pid} in state {process_state(self.proc.pid) or 'gone'}, "
                f"its trace's last line {self.trace.last_line()!r}")

    def ended(self):
        return process_ended(self.proc)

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


def process_ended(proc):
    """Why a clock (a Popen) can no longer show a window or make a call, or
    None while it runs."""
    status = proc.poll()
    return None if status is None else f"the clock's process ended with {status}"


# The clock's steps, as the tests and the benchmarks take them.

def described(windows):
    """Windows, as a failure's message lists them."""
    return "; ".join(f"{w.cls} {w.title!r} of process {w.pid}" for w in windows) or "no window"


def await_window(probe, what, timeout, cls, title=None, done=bool, ended=None):
    """The windows of the class (and title) once done(them) holds, the
    probe seeing each appear as it does; ended(), when given, tells that
    the program to show one has ended. A time-out lists the windows shown."""
    return wait(lambda: probe.await_windows(AWAIT_SLICE_MS, cls, title), what, timeout,
                done=done, hopeless=ended and (lambda _: ended()), interval=0,
                show=lambda _: described(probe.windows()))


def ticks_on(probe, window):
    """For a wait on a clock asked to end: why it will not, or None. Its
    caption turned over twice since the wait began, so it has handled the
    request (its timer's ticks come only once the messages before them are
    handled) and runs on. A box has no caption to tell it."""
    seen = set()

    def still_ticking(_):
        text = probe.text(window.hwnd) if window.cls == MAIN_CLASS else ""
        if CAPTION_RE.match(text):
            seen.add(text)
        return len(seen) > 2 and f"the clock runs on, its caption showing {sorted(seen)}"
    return still_ticking


def held_main_window(probe, timeout, cls=MAIN_CLASS, ended=None):
    """The clock's main window (or the first of another class: the
    benchmark's floor), its process held open by the probe for its exit
    code, which Windows keeps where Wine's status may lack it
    (wineworld.probe)."""
    what = f"the main window of class {cls}"
    return held(probe, await_window(probe, what, timeout, cls, ended=ended)[0], what)


def held(probe, window, what):
    """The window (what it is, for a failure's message), its process held
    open by the probe for its exit code."""
    if not probe.hold_process(window.pid):
        raise AssertionError(f"the probe could not hold process {window.pid}, of {what}")
    return window


def caption_fault(text, title):
    """Why a window's text will never turn into the time caption, or None
    while it still may: it shows the time, or still the title the window
    was made with. A caption that is neither stays so until the clock
    rewrites it, which it does only with the time."""
    if text is None:
        return "the window has gone"
    if CAPTION_RE.match(text) or (text == title and not text.startswith(CAPTION_PREFIX)):
        return None
    return f"the caption is neither the window's title {title!r} nor the time (HH:MM:SS)"


def wait_for_caption(probe, hwnd, timeout, title=TITLE):
    """The caption once it shows the time: its CAPTION_RE match. The probe
    sees the title change as it does; a caption of any other form fails at
    once, and every failure says the caption seen."""
    return CAPTION_RE.match(wait(lambda: probe.await_text(hwnd, title, AWAIT_SLICE_MS),
                                 "the caption to show the time", timeout,
                                 done=lambda text: text and CAPTION_RE.match(text),
                                 hopeless=lambda text: caption_fault(text, title), interval=0))


def running_clock(probe, start, *, window_wait, caption_wait, cls=MAIN_CLASS, ended=None):
    """The one step to a running clock: start() starts it (a Clock, or a
    program of another main window class, cls: the benchmark's floors); then
    its main window, its process held (held_main_window), and its caption
    once it shows the time. ended(started), when given, tells that what
    start() gave has ended; a refusal box that was not there before tells
    that it was refused. (what start() gave, the main window)"""
    boxes = {box.hwnd for box in probe.boxes(REFUSAL_CAPTION)}
    started = start()

    def refused_or_ended():
        refusals = [box for box in probe.boxes(REFUSAL_CAPTION) if box.hwnd not in boxes]
        if refusals:
            return f"the start was refused: {described(refusals)}"
        return ended(started) if ended else None
    main = held_main_window(probe, window_wait, cls, refused_or_ended)
    title = TITLE if cls == MAIN_CLASS else main.title
    wait_for_caption(probe, main.hwnd, caption_wait, title)
    return started, main


def visible_box(probe, what, timeout, caption):
    """The first box of the caption shown: a dialog is there, caption and
    all, before its controls are, and shows once they all are."""
    boxes = await_window(probe, what, timeout, DIALOG_CLASS, caption,
                         done=lambda boxes: any(b.visible for b in boxes))
    return next(b for b in boxes if b.visible)


def open_about_box(probe, main, timeout=MOMENT_S):
    """The About box, asked for through the menu's command, once shown."""
    probe.post(main.hwnd, WM_COMMAND, IDM_ABOUT)
    return visible_box(probe, "the About box", timeout, ABOUT_CAPTION)


def wait_for_about_box_to_close(probe, timeout=MOMENT_S):
    wait(lambda: probe.boxes(ABOUT_CAPTION), "the About box to close", timeout,
         done=lambda boxes: not boxes, show=described)
