"""What `make run` shows of the running clock in its terminal: on a
terminal, one status line with the clock's caption, rewritten in place as
the caption changes; and, on a terminal or not, a line for each chime once
its last call has come and for each Test Sound, read from Wine's trace of
the clock's sound calls (names.SOUND_TRACE_WITH_PID).

Which calls are a chime, and which a Test Sound, pendrillo/chimes.py
tells, by the chime's own schedule.

The status line is ended before any other line is written, so that it
never hides one; where the output is no terminal (a pipe, a log, or a
terminal hung up and replaced by the log) it is never written.

The view knows its own clock by its Windows process, which the trace names:
a copy started in the same prefix some other way is never read, nor taken
for this one. A clock that refused to run, for such a copy
runs, shows only its refusal box, which the view sees too.
"""

import os

from pendrillo.chimes import Sounds, tick_difference
from pendrillo.names import CAPTION_PREFIX, MAIN_CLASS, REFUSAL_CAPTION, seconds_of_day
from wineworld.probe import Probe, ProbeError
from wineworld.winmm_trace import first_loader, sound_calls

DAY_MS = 24 * 3600 * 1000
# The caption is read this often: each of its changes, once a second, shows
# within a quarter of a second.
READ_EVERY_S = 0.25
# What a terminal shows of a Ctrl-C typed (its ECHOCTL echo).
ECHOED_CTRL_C = "^C"


class Trace:
    """The sound calls of a trace file that a running program writes, read
    as they come: only whole lines; and the program's Windows process, from
    the first line that names it."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.pid = None

    def new_calls(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return []
        whole = data[:data.rfind(b"\n") + 1]
        self.offset += len(whole)
        text = whole.decode(errors="replace")
        if self.pid is None:
            self.pid = first_loader(text)
        return sound_calls(text)


class Output:
    """The script's lines on its standard output, and the status line,
    rewritten in place while the output is a terminal. Once the terminal
    has gone (hung up), a line can only go to the log, log_fd. Once
    interrupted() holds (a Ctrl-C has come), the terminal may show the ^C's
    echo, which the status line's end and the lines after it cover."""

    def __init__(self, fd=1):
        self.fd = fd
        self.log_fd = None
        self.interrupted = lambda: False
        self.shown = None       # the status line's text, while one is shown
        self.shown_length = 0   # the longest it has been since it was begun

    def hung_up(self):
        """The terminal has gone: from here on the standard output and error
        are the log, where it is open."""
        if self.log_fd is not None:
            for fd in (1, 2):
                os.dup2(self.log_fd, fd)

    def write(self, text):
        os.write(self.fd, text.encode())

    def line(self, text):
        """One line; on a terminal, once a ^C has come, it begins with a
        carriage return, over the echo of one typed at the line's start."""
        try:
            self.end_status()
            self.write(("\r" if self.echoes() else "") + f"run: {text}\n")
        except OSError:
            if self.log_fd is not None:
                os.write(self.log_fd, f"run: {text}\n".encode())

    def status(self, text):
        """Shows text as the status line, in place of the one shown; nothing
        where the output is no terminal."""
        if text == self.shown or not os.isatty(self.fd):
            return
        line = f"run: {text}"
        try:
            # Spaces over whatever was longer: a terminal need know no escapes.
            self.write("\r" + line.ljust(self.shown_length))
        except OSError:
            return  # the terminal has gone
        self.shown, self.shown_length = text, max(self.shown_length, len(line))

    def end_status(self):
        """Ends the status line; once a ^C has come, which the terminal
        echoed where the cursor stood, at the status line's end, the line
        is written once more from its start, with spaces over the echo."""
        if self.shown is not None:
            again = "\r" + f"run: {self.shown}".ljust(self.shown_length + len(ECHOED_CTRL_C))
            self.shown, self.shown_length = None, 0
            try:
                if os.isatty(self.fd):
                    self.write((again if self.echoes() else "") + "\n")
            except OSError:
                pass  # the terminal has gone

    def echoes(self):
        """Whether a ^C typed may have been echoed on the terminal."""
        return self.interrupted() and os.isatty(self.fd)


class View:
    """The running clock seen from outside, through a probe in its world:
    its caption in the status line, and its chimes and Test Sounds in lines
    of their own. A view that can no longer read the clock says so once and
    stops. on_seen() is called once the clock's main window is seen, before
    its caption first shows: a clock that refuses, for another copy runs,
    shows none, only its box."""

    def __init__(self, world, trace_path, output, cut, log, on_seen):
        self.world = world
        self.on_seen = on_seen
        self.output = output
        self.cut = cut
        self.log = log
        self.trace = Trace(trace_path)
        self.sounds = Sounds()
        self.probe = None
        self.main = None
        self.refused = False  # the clock shows its refusal box
        self.read_at = None
        self.stopped = False

    @property
    def pid(self):
        """The clock's Windows process, once its trace has named it."""
        return self.trace.pid

    def clock_pid(self):
        """The clock's Windows process, read from its trace now if need be
        (the view may have stopped reading it)."""
        if self.pid is None:
            self.trace.new_calls()
        return self.pid

    def update(self, now):
        """Reads the clock once READ_EVERY_S has passed since the last time
        (now: the script's monotonic time)."""
        if self.stopped or (self.read_at is not None and now - self.read_at < READ_EVERY_S):
            return
        self.read_at = now
        try:
            if self.probe is None:
                self.probe = Probe(self.world, cut=self.cut)
            self.read()
        except ProbeError as e:
            self.stop()
            if not self.cut():
                self.output.line(f"the clock can no longer be read, so no time or chime shows "
                                 f"here ({e})")

    def read(self):
        calls = self.trace.new_calls()
        if self.main is None and not self.refused:
            self.find_windows()
        if self.main is not None and os.isatty(self.output.fd):
            caption = self.probe.text(self.main)
            if caption.startswith(CAPTION_PREFIX):
                self.output.status(caption)
        if calls:
            tick, local, _ = self.probe.now()
            local_ms = round(seconds_of_day(local) * 1000)
            for call in calls:
                delay = tick_difference(tick, call.tick_ms)
                self.sounds.add(call.tick_ms, (local_ms - delay) % DAY_MS)
            for heard in self.sounds.settle():
                self.output.line(heard.line())

    def find_windows(self):
        """The clock's main window, or its refusal box: only its own
        process's, once the trace has named it."""
        if self.pid is None:
            return
        self.main = next((w.hwnd for w in self.probe.find(cls=MAIN_CLASS) if w.pid == self.pid),
                         None)
        self.refused = any(box.pid == self.pid for box in self.probe.boxes(REFUSAL_CAPTION))
        if self.main is not None:
            self.on_seen()

    def stop(self):
        """Ends the status line and the probe; a chime still coming is told
        as far as it came."""
        self.stopped = True
        for heard in self.sounds.settle(done=True):
            self.output.line(heard.line())
        self.output.end_status()
        if self.probe is not None:
            probe, self.probe = self.probe, None
            try:
                probe.close(wait=1)
            except ProbeError as e:
                self.log.write(f"run: {e}\n".encode())

