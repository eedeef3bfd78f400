#!/usr/bin/python3
"""An hour of running, measured: the real trellum.exe under Wine in a private
world of its own, with its local clock placed (by TZ) so that quarters fall
in the run, the full hour first. Every few minutes the About box opens and
closes, Test Sound is pressed and a storm of stray messages arrives; every
10 s the process's CPU time, resident memory, threads, Windows handles, open
files and the caption's lag behind the second are sampled. At the end Wine's
winmm trace shows whether every quarter reached chimed its number of calls,
and the figures show whether anything grew. Writes a results file and a
picture, and exits 1 when a chime was wrong or something grew. Prints a line
of progress every few minutes.

    /usr/bin/python3 bench/soak.py BUILD_DIR [--minutes 60] [--docs]

The results and their picture go to BUILD_DIR/soak/, or with --docs to
docs/, where the published figures live; the samples stay in
BUILD_DIR/soak/ either way. (Debian's interpreter: the picture is drawn with
Debian's matplotlib.)
"""

import argparse
import csv
import datetime
import math
import os
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field

from measure import commit_measured, cpu_seconds, percentile, status_kib
from support import harness
from wineworld import kind as kinds
from wineworld import world as worlds

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SAMPLE_PERIOD_S = 10
LAG_WATCH_MS = 2100           # two changes of the second per sample
STORM_MESSAGES = 2000
STORM_SEED = 20271218
ROUND_CLEARANCE_S = (10, 45)  # no quarter this long before or after a round starts
ROUND_BUDGET_S = 30           # what a round may take, waits included
PRESS_WINDOW_MS = 1500        # a Test Sound press's call comes within this
PROGRESS_PERIOD_S = 120       # a progress line this often, a round's length late at most
# Wine ends a sound's threads and handles a moment after the sound: the
# counts are read when they are those after the first sound, or when this
# many readings this far apart agree, within the bound.
SETTLED_READINGS = 5
SETTLE_INTERVAL_S = 0.5
SETTLE_BOUND_S = 15
FULL_HOUR = 10 * 3600         # the placed local time's first quarter: 10:00
QUARTER_CALLS = {0: 4, 15: 1, 30: 2, 45: 3}
SND_ASYNC = 0x1
MIN_MINUTES = 3               # a warm-up, a round and a quarter
# An hour's shape: its warm-up, the windows whose CPU and lag are compared,
# the rounds' period, and the full hour first, some minutes in; an hour then
# holds :00, :15, :30 and :45. A run shorter than SHORT_RUN_S is split in
# thirds instead, its full hour past its first round.
SHORT_RUN_S = 30 * 60
WARM_UP_S = 5 * 60
CPU_WINDOW_S = 10 * 60
ROUND_PERIOD_S = 5 * 60
FULL_HOUR_AFTER_S = 10 * 60
SHORT_ROUND_PERIOD_LEAST_S = 60
SHORT_FULL_HOUR_AT = 0.6      # of a short run's length

# How long each wait may take. The clock starts in the soak's fresh world,
# where Wine's desktop may still be starting: a cold start. Everything later
# answers in a moment, but on a loaded host.
COLD_WINDOW_WAIT_S = 30       # the main window of the cold start
HIDDEN_WINDOW_WAIT_S = 5      # made right after the main window
FIRST_CAPTION_WAIT_S = 10     # a timer period after the window, in the cold start's busy moments
BOX_WAIT_S = 5                # the About box, to show and to close
ABOUT_BOX_OPEN_S = 1          # how long the box stays open: a glance at it
TEST_SOUND_CALL_WAIT_S = 5    # a press's call, there within PRESS_WINDOW_MS on a quiet host
SOUNDS_END_WAIT_S = 20        # a sound lasts 0.7 s; a storm starts some, one on another
EXIT_WAIT_S = 15              # the clock ends on Exit at once; Wine's end of it may lag
# When the rounds fall: the first inside the warm-up, past the first
# samples; one moved past a quarter's clearance by a little more; none ending
# in the run's last seconds. The run goes on a while past its last quarter:
# a quarter's calls take a few seconds, and their analysis wants a settled end.
FIRST_ROUND_S = 45
PAST_CLEARANCE_S = 5
ROUNDS_END_MARGIN_S = 10
QUARTER_TAIL_S = 15
# A quarter's calls, told apart from the others by their time. The clock
# strikes them a second apart; they are claimed from a second before the
# quarter to 2.5 s after its last stroke is due, and the quarter counts as
# reached half a second after that, its trace written.
STROKE_PERIOD_S = 1.0
QUARTER_CLAIM_S = (1.0, 2.5)
QUARTER_REACHED_S = 3.0
FIRST_STROKE_S = (-0.05, 1.3)  # when the first call may come, after the quarter
STROKE_GAP_S = (0.8, 1.3)      # the gaps between calls due a second apart

# What "no growth" means here.
MEMORY_TOLERANCE = 0.01       # resident memory after the warm-up, at the end
CPU_TOLERANCE = 1.5           # CPU per minute, last window against the first
MEDIAN_STRETCH_S = 60         # the stretches after the warm-up and at the end whose memory is compared
# The picture's CPU is over a sliding minute, the checks' unit; a point
# needs half of one behind it.
RATE_WINDOW_S = 60
RATE_LEAST_S = 30


@dataclass
class Sample:
    t: float                  # seconds since the clock started showing the time
    cpu_s: float
    rss_kib: int
    tasks: int                # the Linux process's threads
    fds: int                  # its open files
    threads: int              # Windows threads, from a Toolhelp snapshot
    handles: int              # Windows handles, from the system's handle table
    lags_ms: list = field(default_factory=list)


@dataclass
class Counts:
    label: str
    t: float
    handles: int
    threads: int
    tasks: int
    fds: int
    waited_s: float = 0.0     # how long they took to settle

    def figures(self):
        return self.handles, self.threads, self.tasks, self.fds


@dataclass
class Quarter:
    rel_s: float              # local seconds after the start
    local: str                # HH:MM
    calls: int


def lags_of(samples):
    return [v for x in samples for v in x.lags_ms]


def seconds_of_day(hh_mm_ss):
    h, m, s = hh_mm_ss.split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


def slope_per_hour(points):
    """Least-squares slope of (seconds, value) points, per hour."""
    if len(points) < 2:
        return 0.0
    mt = statistics.fmean(t for t, _ in points)
    mv = statistics.fmean(v for _, v in points)
    den = sum((t - mt) ** 2 for t, _ in points)
    return sum((t - mt) * (v - mv) for t, v in points) / den * 3600 if den else 0.0


class Soak:
    def __init__(self, harness, minutes, build):
        self.h = harness
        self.build = build
        self.duration = minutes * 60
        self.short = self.duration < SHORT_RUN_S
        self.warm_up = self.duration / 3 if self.short else WARM_UP_S
        self.cpu_window = self.duration / 3 if self.short else CPU_WINDOW_S
        lead = SHORT_FULL_HOUR_AT * self.duration if self.short else FULL_HOUR_AFTER_S
        self.tz, _ = harness.tz_placing_local_time(FULL_HOUR - lead)
        self.samples = []
        self.counts = []
        self.presses = []          # Wine ticks just before each Test Sound
        self.storms = []           # (first tick, last tick, messages taken)
        self.rounds = []           # (start, end) in run seconds
        self.problems = []         # anything that went wrong but the chimes
        self.chime_problems = []
        self.anchors = []          # (Wine ticks, local seconds after the start)
        self.exit_code = None

    # Setting up and ending.

    def start(self):
        h = self.h
        self.probe = h.Probe(self.tz)
        self.clock = h.Clock(self.tz)
        self.main = h.wait_for(lambda: next(iter(self.probe.find(cls=h.MAIN_CLASS)), None),
                               COLD_WINDOW_WAIT_S, what="the clock's main window")
        # Windows' word on its exit code, which Wine's status may lack.
        self.probe.hold_process(self.main.pid)
        self.hidden = h.wait_for(lambda: next(iter(self.probe.find(cls=h.HIDDEN_CLASS)), None),
                                 HIDDEN_WINDOW_WAIT_S, what="the clock's hidden window")
        h.wait_for(lambda: h.CAPTION_RE.match(self.probe.text(self.main.hwnd)),
                   FIRST_CAPTION_WAIT_S, what="the caption to show the time")
        self.pid = self.clock.proc.pid  # wine's loader becomes the program's process
        self.t0 = time.monotonic()
        ticks, local, _ = self.probe.now()
        self.start_local = seconds_of_day(local)
        self.anchors.append((ticks, 0.0))
        self.quarters = self.quarters_in_run()
        last = self.quarters[-1].rel_s if self.quarters else -math.inf
        self.end = max(self.duration, last + QUARTER_TAIL_S)

    def quarters_in_run(self):
        quarters = []
        q = math.ceil(self.start_local / 900) * 900
        while q - self.start_local < self.duration:
            sod = q % 86400
            quarters.append(Quarter(q - self.start_local, "%02d:%02d" % (sod // 3600, sod // 60 % 60),
                                    QUARTER_CALLS[sod // 60 % 60]))
            q += 900
        return quarters

    def finish(self):
        """Asks the clock to close the way its menu does, and takes its exit code."""
        if self.clock.proc.poll() is None:
            self.probe.post(self.main.hwnd, self.h.WM_COMMAND, self.h.IDM_EXIT)
        try:
            self.clock.wait_exit(EXIT_WAIT_S)
            self.exit_code = self.probe.exit_code(self.main.pid)
        except subprocess.TimeoutExpired:
            self.clock.kill()
            self.problems.append(f"the clock did not end within {EXIT_WAIT_S} s of its Exit command")
        self.probe.close()

    # Time.

    def elapsed(self):
        return time.monotonic() - self.t0

    def anchor(self):
        """Ties Wine's tick count, which stamps the trace, to the local clock."""
        ticks, local, _ = self.probe.now()
        self.anchors.append((ticks, (seconds_of_day(local) - self.start_local) % 86400))
        return ticks

    def tick_of(self, rel_s):
        ticks, rel = min(self.anchors, key=lambda a: abs(a[1] - rel_s))
        return ticks + (rel_s - rel) * 1000

    # Looking at the process.

    def counts_now(self, label):
        pid = self.main.pid
        return Counts(label, self.elapsed(), int(self.probe.cmd("handles", pid)[0][0]),
                      int(self.probe.cmd("threads", pid)[0][0]),
                      len(os.listdir(f"/proc/{self.pid}/task")),
                      len(os.listdir(f"/proc/{self.pid}/fd")))

    def record_counts(self, label):
        """The counts once settled (see SETTLED_READINGS), as last read: a
        count that stays off shows so in the checks."""
        baseline = self.baseline_counts()
        start = time.monotonic()
        readings = [self.counts_now(label)]
        while not self.settled(readings, baseline):
            if time.monotonic() - start >= SETTLE_BOUND_S:
                self.problems.append(f"the counts {label} did not settle within {SETTLE_BOUND_S} s")
                break
            time.sleep(SETTLE_INTERVAL_S)
            readings.append(self.counts_now(label))
        readings[-1].waited_s = time.monotonic() - start
        self.counts.append(readings[-1])

    @staticmethod
    def settled(readings, baseline):
        last = readings[-1].figures()
        if baseline and last == baseline.figures():
            return True
        recent = readings[-SETTLED_READINGS:]
        return len(recent) == SETTLED_READINGS and all(r.figures() == last for r in recent)

    def baseline_counts(self):
        """The counts after the first sound, which loads Wine's audio stack."""
        return next((c for c in self.counts if c.label == "after the first sound"), None)

    def sample(self):
        self.anchor()
        t = self.elapsed()
        cpu, rss = cpu_seconds(self.pid), status_kib(self.pid, "VmRSS")
        c = self.counts_now("sample")
        lags = [int(r[0]) for r in self.probe.cmd("lag", hex(self.main.hwnd), LAG_WATCH_MS)]
        self.samples.append(Sample(t, cpu, rss, c.tasks, c.fds, c.threads, c.handles, lags))

    def sounds_done(self):
        ended_well, failed = self.clock.sounds_played()
        return len(ended_well) + len(failed) >= len(self.clock.sound_calls())

    def settle(self):
        """Until every sound started has finished playing."""
        try:
            self.h.wait_for(self.sounds_done, SOUNDS_END_WAIT_S, interval=0.2, what="the sounds to end")
        except AssertionError as e:
            self.problems.append(f"{e} at {self.elapsed() / 60:.1f} min")

    # What happens every few minutes.

    def round_times(self):
        """A round every few minutes, the first inside the warm-up, none
        near a quarter (its calls are told from the round's by time)."""
        period = max(SHORT_ROUND_PERIOD_LEAST_S, self.duration / 3) if self.short else ROUND_PERIOD_S
        before, after = ROUND_CLEARANCE_S
        times, t = [], FIRST_ROUND_S
        while t + ROUND_BUDGET_S <= self.end - ROUNDS_END_MARGIN_S:
            near = [q.rel_s for q in self.quarters if t - before <= q.rel_s <= t + after]
            if near:
                t = near[-1] + before + PAST_CLEARANCE_S
                continue
            times.append(t)
            t += period
        return times

    def run_round(self, number):
        start = self.elapsed()
        self.about_box()
        self.test_sound()
        if number == 1:
            self.record_counts("after the first sound")
        first = self.anchor()
        taken = int(self.probe.cmd("storm", STORM_MESSAGES, STORM_SEED + number,
                                   hex(self.main.hwnd), hex(self.hidden.hwnd))[0][0])
        self.settle()
        self.storms.append((first, self.anchor(), taken))
        if taken != STORM_MESSAGES:
            self.problems.append(f"storm {number}: the queues took {taken} of {STORM_MESSAGES}")
        self.record_counts(f"after storm {number}")
        self.rounds.append((start, self.elapsed()))

    def about_box(self):
        h = self.h
        self.probe.post(self.main.hwnd, h.WM_COMMAND, h.IDM_ABOUT)
        try:
            box = h.wait_for(lambda: next(iter(self.probe.find(cls="#32770", title=h.ABOUT_CAPTION)),
                                          None), BOX_WAIT_S, what="the About box")
            time.sleep(ABOUT_BOX_OPEN_S)
            self.probe.post(box.hwnd, h.WM_COMMAND, 1)
            h.wait_for(lambda: not self.probe.find(cls="#32770", title=h.ABOUT_CAPTION), BOX_WAIT_S,
                       what="the About box to close")
        except AssertionError as e:
            self.problems.append(f"{e} at {self.elapsed() / 60:.1f} min")

    def test_sound(self):
        before = len(self.clock.sound_calls())
        self.presses.append(self.anchor())
        self.probe.post(self.main.hwnd, self.h.WM_COMMAND, self.h.IDM_TESTSOUND)
        try:
            self.h.wait_for(lambda: len(self.clock.sound_calls()) > before, TEST_SOUND_CALL_WAIT_S,
                            interval=0.1, what="the Test Sound call")
        except AssertionError as e:
            self.problems.append(f"{e} at {self.elapsed() / 60:.1f} min")
        self.settle()

    # The run.

    def run(self):
        rounds = self.round_times()
        done = 0
        next_sample = 0.0
        next_progress = PROGRESS_PERIOD_S
        while self.elapsed() < self.end:
            if self.clock.proc.poll() is not None:
                # Windows' word on the code: Wine's status says -9 when it
                # had to kill the process's lingering Unix side.
                self.problems.append(f"the clock ended by itself after {self.elapsed() / 60:.1f} min "
                                     f"with exit code {self.probe.exit_code(self.main.pid)}")
                return
            now = self.elapsed()
            if done < len(rounds) and now >= rounds[done]:
                done += 1
                self.run_round(done)
            elif now >= next_sample:
                self.sample()
                next_sample += SAMPLE_PERIOD_S * max(1, math.ceil((self.elapsed() - next_sample)
                                                                  / SAMPLE_PERIOD_S))
            elif now >= next_progress:
                print(self.progress(), flush=True)
                next_progress += PROGRESS_PERIOD_S
            else:
                due = min([next_sample, next_progress, self.end] + rounds[done:done + 1])
                time.sleep(max(0.0, due - now))
        self.settle()
        self.sample()
        self.record_counts("at the end")

    def progress(self):
        """Where the run stands: its time, the chimes so far, the latest figures."""
        elapsed = self.elapsed()
        _, _, quarters, _ = self.accounted(self.clock.sound_calls(), self.anchors[-1][1])
        seen = sum(len(got) for _, _, got in quarters)
        due = sum(q.calls for q, _, _ in quarters)
        latest = self.samples[-1]
        return (f"soak: {elapsed / 60:.1f} of {self.end / 60:.1f} min, "
                f"{max(0.0, self.end - elapsed) / 60:.1f} to go; chimes {seen} of {due} due; "
                f"at {latest.t / 60:.1f} min "
                f"{latest.rss_kib / 1024:.1f} MiB resident, {latest.handles} Windows handles, "
                f"{latest.threads} Windows threads")

    # The verdicts.

    def accounted(self, calls, reached_rel):
        """The sound calls told apart by their time: those of each Test Sound
        press (until the storm after it starts), of each storm (a storm's
        commands include Test Sound), and of each quarter reached in full by
        the local second reached_rel, as (quarter, its tick, its calls); and
        the calls left over."""
        claimed = set()

        def claim(lo, hi):
            mine = [i for i, c in enumerate(calls) if lo <= c.tick_ms <= hi and i not in claimed]
            claimed.update(mine)
            return [calls[i] for i in mine]

        storm_starts = [first for first, _, _ in self.storms]
        presses = [claim(tick, min([tick + PRESS_WINDOW_MS] + [s - 1 for s in storm_starts if s > tick]))
                   for tick in self.presses]
        storms = [claim(first, last) for first, last, _ in self.storms]
        quarters = []
        early, late = QUARTER_CLAIM_S
        for q in self.quarters:
            last_stroke = (q.calls - 1) * STROKE_PERIOD_S
            if q.rel_s + last_stroke + QUARTER_REACHED_S <= reached_rel:
                tick = self.tick_of(q.rel_s)
                quarters.append((q, tick, claim(tick - early * 1000, tick + (last_stroke + late) * 1000)))
        extra = [calls[i] for i in range(len(calls)) if i not in claimed]
        return presses, storms, quarters, extra

    def chimes(self):
        """Every call in the trace accounted for: one per Test Sound press,
        the storms' own, and each quarter's, one second apart; none left
        over."""
        calls = self.clock.sound_calls()
        presses, storms, quarters, extra = self.accounted(calls, self.anchors[-1][1])
        for n, got in enumerate(presses, 1):
            if len(got) != 1:
                self.chime_problems.append(f"Test Sound press {n}: {len(got)} calls instead of 1")
        self.storm_calls = [len(got) for got in storms]
        rows = []
        for q, tick, got in quarters:
            offsets = [(c.tick_ms - tick) / 1000 for c in got]
            gaps = [b - a for a, b in zip(offsets, offsets[1:])]
            ok = (len(got) == q.calls and FIRST_STROKE_S[0] <= offsets[0] <= FIRST_STROKE_S[1]
                  and all(STROKE_GAP_S[0] < g < STROKE_GAP_S[1] for g in gaps)
                  and all(c.flags == SND_ASYNC for c in got))
            rows.append((q, got, offsets, gaps, ok))
            if not ok:
                self.chime_problems.append(f"the quarter {q.local} chimed wrong: {len(got)} calls "
                                     f"at {', '.join(f'{o:+.3f}' for o in offsets)} s")
        if not rows:
            self.chime_problems.append("no quarter was reached")
        for c in extra:
            self.chime_problems.append(f"an extra call at Wine tick {c.tick_ms} ms")
        return rows, len(calls)

    def window(self, lo, hi):
        return [s for s in self.samples if lo <= s.t <= hi]

    def quiet(self, samples):
        """The samples taken while no sound played: a playing sound holds
        threads and a few MiB of buffers for a second or so."""
        baseline = self.baseline_counts()
        return [s for s in samples if baseline is None or s.threads == baseline.threads]

    def figures(self):
        s = self.samples
        f = {}
        span = min(MEDIAN_STRETCH_S, (s[-1].t - self.warm_up) / 3)
        warm = self.quiet(self.window(self.warm_up, self.warm_up + span)) or s[-1:]
        last = self.quiet(self.window(s[-1].t - span, s[-1].t)) or s[-1:]
        f["rss_start"], f["rss_peak"] = s[0].rss_kib, max(x.rss_kib for x in s)
        f["rss_warm"] = statistics.median(x.rss_kib for x in warm)
        f["rss_end"] = statistics.median(x.rss_kib for x in last)
        f["rss_growth"] = f["rss_end"] - f["rss_warm"]
        f["rss_growth_pct"] = 100 * f["rss_growth"] / f["rss_warm"]
        f["rss_slope"] = slope_per_hour([(x.t, x.rss_kib) for x in self.quiet(s)
                                         if x.t >= self.warm_up])

        def cpu_per_minute(a, b):
            return (b.cpu_s - a.cpu_s) * 1000 / ((b.t - a.t) / 60)

        def at(t):
            return min(s, key=lambda x: abs(x.t - t))

        f["cpu_first"] = cpu_per_minute(s[0], at(s[0].t + self.cpu_window))
        f["cpu_last"] = cpu_per_minute(at(s[-1].t - self.cpu_window), s[-1])
        f["cpu_total"] = (s[-1].cpu_s - s[0].cpu_s) * 1000
        f["lags"] = lags_of(s)
        first_lags = lags_of(self.window(0, self.cpu_window))
        last_lags = lags_of(self.window(s[-1].t - self.cpu_window, s[-1].t))
        f["lag_first"] = statistics.median(first_lags) if first_lags else float("nan")
        f["lag_last"] = statistics.median(last_lags) if last_lags else float("nan")
        return f

    def growth_checks(self, f):
        checks = []
        checks.append((f"resident memory at the end within {MEMORY_TOLERANCE:.0%} of the "
                       "warm-up's", f["rss_growth"] <= MEMORY_TOLERANCE * f["rss_warm"]))
        baseline = self.baseline_counts()
        later = [c for c in self.counts if c.label.startswith("after storm") or c.label == "at the end"]
        if baseline:
            for what in ("handles", "threads", "tasks", "fds"):
                name = {"tasks": "Linux threads", "fds": "open files"}.get(what, f"Windows {what}")
                off = [c.label for c in later if getattr(c, what) != getattr(baseline, what)]
                checks.append((f"{name} after each storm and at the end as after the first sound"
                               + (f" (not so {', '.join(off)})" if off else ""), not off))
        checks.append((f"CPU per minute over the last window at most {CPU_TOLERANCE:g} × the first's",
                       f["cpu_last"] <= CPU_TOLERANCE * f["cpu_first"]))
        return checks


# The outputs.

def draw(soak, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    s = soak.samples
    minutes = [x.t / 60 for x in s]
    fig, axes = plt.subplots(5, 1, figsize=(10, 12), sharex=True)
    rss, cpu, handles, threads, lag = axes

    rss.plot(minutes, [x.rss_kib / 1024 for x in s], color="tab:blue")
    rss.set_ylabel("resident\nmemory (MiB)")
    rss.axvline(soak.warm_up / 60, color="grey", linewidth=0.8)
    rss.annotate("end of warm-up", (soak.warm_up / 60, 0.05), xycoords=("data", "axes fraction"),
                 fontsize=8, color="grey", xytext=(3, 0), textcoords="offset points")

    rate_t, rate = [], []
    for i, x in enumerate(s):
        j = next(k for k in range(i + 1) if x.t - s[k].t <= RATE_WINDOW_S)
        if x.t - s[j].t >= RATE_LEAST_S:
            rate_t.append(x.t / 60)
            rate.append((x.cpu_s - s[j].cpu_s) * 1000 / ((x.t - s[j].t) / 60))
    cpu.plot(rate_t, rate, color="tab:red")
    cpu.set_ylabel("CPU (ms per min,\nover a minute)")

    handles.plot(minutes, [x.handles for x in s], label="Windows handles", color="tab:purple")
    handles.plot(minutes, [x.fds for x in s], label="open files (Linux)", color="tab:olive")
    handles.set_ylabel("count")
    handles.legend(loc="upper left", fontsize=8)

    threads.plot(minutes, [x.threads for x in s], label="Windows threads", color="tab:green")
    threads.plot(minutes, [x.tasks for x in s], label="Linux threads", color="tab:cyan",
                 linestyle="--")
    threads.set_ylabel("threads")
    threads.legend(loc="upper left", fontsize=8)

    lag_t = [x.t / 60 for x in s for _ in x.lags_ms]
    lag.scatter(lag_t, lags_of(s), s=4, color="tab:orange")
    lag.set_ylabel("caption lag\nbehind the second (ms)")
    lag.set_ylim(bottom=0)
    lag.set_xlabel("minutes since the start")

    for ax in axes:
        for a, b in soak.rounds:
            ax.axvspan(a / 60, b / 60, color="0.85", linewidth=0)
        for q in soak.quarters:
            ax.axvline(q.rel_s / 60, color="tab:brown", linestyle=":", linewidth=1)
        ax.grid(True, alpha=0.3)
    for q in soak.quarters:
        rss.annotate(f"{q.local} ×{q.calls}", (q.rel_s / 60, 0.95), xycoords=("data", "axes fraction"),
                     fontsize=8, color="tab:brown", xytext=(3, -8), textcoords="offset points")
    fig.suptitle(f"trellum.exe under Wine, {soak.duration / 60:g} minutes "
                 "(grey: About box, Test Sound and a storm; dotted: quarters)")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def plural(n, word, suffix="s"):
    return f"{n} {word}{'' if n == 1 else suffix}"


def write_csv(soak, path):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["seconds", "cpu_s", "rss_kib", "windows_handles", "windows_threads",
                    "linux_threads", "open_files", "lags_ms"])
        for x in soak.samples:
            w.writerow([f"{x.t:.1f}", f"{x.cpu_s:.2f}", x.rss_kib, x.handles, x.threads, x.tasks,
                        x.fds, " ".join(map(str, x.lags_ms))])


def report(soak, command, commit, wine_version, picture, samples_csv):
    rows, call_count = soak.chimes() if soak.anchors else ([], 0)
    f = soak.figures() if len(soak.samples) >= 2 else None
    checks = [("every quarter reached chimed its calls one second apart, none missing, none "
               "extra; each Test Sound press made one call", not soak.chime_problems)]
    if f:
        checks += soak.growth_checks(f)
    checks.append(("the clock ran to the end and ended with exit code 0 on its Exit command",
                   soak.exit_code == 0))
    problems = soak.chime_problems + soak.problems
    passed = all(ok for _, ok in checks) and not problems
    windows = "the first and the last third" if soak.short else "the first and the last 10 minutes"
    warm = (f"the first third ({soak.warm_up / 60:.1f} min)" if soak.short else "the first 5 minutes")
    start = time.strftime("%H:%M:%S", time.gmtime(getattr(soak, "start_local", 0)))
    storm_calls = getattr(soak, "storm_calls", [])

    lines = [f"# {soak.duration / 60:g} minutes of running, measured", "",
             f"Measured {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')} at commit "
             f"{commit} with `{command}`, "
             f"under {wine_version} on Xvfb, {os.cpu_count()} cores, "
             f"{soak.h.programs_described()}: "
             f"`{os.path.relpath(soak.h.exe_dir(), soak.build)}/trellum.exe` of the build ran {soak.duration / 60:g} minutes in a private Wine "
             f"world of its own, its local clock placed by `TZ={soak.tz}` so that it started at "
             f"{start} local time.", "",
             f"**Result: {'PASS' if passed else 'FAIL'}.**", "",
             f"![The figures over time]({os.path.basename(picture)})", "",
             "## How it was taken", "",
             f"- Every {SAMPLE_PERIOD_S} s: CPU time (user + system, ended threads included) and "
             "resident memory of the clock's Linux process (its CPU-time clock, `VmRSS`); its Linux "
             "threads and open files (`/proc/PID/task`, `/proc/PID/fd`); its Windows threads "
             "(a Toolhelp snapshot) and Windows handles (the system's handle table; Wine's "
             "`GetProcessHandleCount` always answers 0), both from `winprobe.exe`; and the caption's "
             "lag behind the true change of the second on the local clock, seen by another process "
             f"polling it every millisecond for {LAG_WATCH_MS} ms. Nothing is posted to the clock "
             "while the lag is watched.",
             f"- {plural(len(soak.rounds), 'round')}, the first inside the warm-up and none from "
             f"{ROUND_CLEARANCE_S[1]} s before to {ROUND_CLEARANCE_S[0]} s after a quarter: the About "
             f"box opened (menu command {soak.h.IDM_ABOUT}) and closed (OK) a second later; Test Sound "
             f"({soak.h.IDM_TESTSOUND}); a "
             f"storm of {STORM_MESSAGES} stray `WM_TIMER` and `WM_COMMAND` messages to both windows "
             "(`winprobe storm`); then a wait until every sound had finished.",
             "- The chimes, from Wine's `+winmm` trace: each `MULTIMEDIA_PlaySound` call is "
             f"accounted for by its time: one within {PRESS_WINDOW_MS / 1000:g} s of each Test Sound "
             "press, and before the storm after it (these also show "
             "that the trace would show an extra call), the storms' own (their random commands "
             "include Test Sound), and each quarter's. A call left over is an extra one.",
             f"- Warm-up: {warm}. The first sound loads Wine's audio stack, so handles, threads "
             "and open files are compared with their counts after the first Test Sound. Wine "
             "ends a sound's threads and handles a moment after the sound ends: after the sounds "
             "the counts are read every "
             f"{SETTLE_INTERVAL_S:g} s until they are those after the first sound, or until "
             f"{SETTLED_READINGS} readings agree, for {SETTLE_BOUND_S} s at most; the last table "
             "gives the last reading and how long the counts took to settle. A sound "
             "that plays holds threads and buffers for a second or so: the memory figures leave "
             "out the samples taken then (those with more threads than after the first sound).",
             f"- The samples are in `{samples_csv}`.", "",
             "## Checks", "",
             "| check | result |", "|---|---|"]
    lines += [f"| {what} | {'pass' if ok else '**FAIL**'} |" for what, ok in checks]
    lines += [f"| {p} | **FAIL** |" for p in problems]

    lines += ["", "## The quarters", "",
              "| local time | calls expected | calls seen | first call after the quarter | gaps | |",
              "|---|---|---|---|---|---|"]
    for q, got, offsets, gaps, ok in rows:
        first = f"{offsets[0] * 1000:.0f} ms" if offsets else "—"
        lines.append(f"| {q.local} | {q.calls} | {len(got)} | {first} | "
                     f"{', '.join(f'{g:.3f} s' for g in gaps) or '—'} | {'right' if ok else '**wrong**'} |")
    lines += ["", f"{plural(call_count, 'sound call')} in all: "
              f"{plural(len(soak.presses), 'Test Sound press', 'es')}, "
              f"{sum(storm_calls)} from the storms' Test Sound commands "
              f"({', '.join(map(str, storm_calls)) or 'no storm'}), "
              f"{sum(len(r[1]) for r in rows)} chimed."]

    if f:
        lags = f["lags"]
        lag_row = (f"| caption lag: median / p90 / max | {statistics.median(lags):.0f} / "
                   f"{percentile(lags, 90):.0f} / {max(lags)} ms ({len(lags)} changes) |"
                   if lags else "| caption lag | no change seen |")
        lines += ["", "## The figures", "", "| figure | value |", "|---|---|",
                  f"| samples | {len(soak.samples)} over {soak.samples[-1].t / 60:.1f} min |",
                  "| resident memory: at the start / after the warm-up / at the end / peak | "
                  f"{f['rss_start']} / {f['rss_warm']:.0f} / {f['rss_end']:.0f} / {f['rss_peak']} KiB |",
                  f"| memory growth after the warm-up | {f['rss_growth']:+.0f} KiB "
                  f"({f['rss_growth_pct']:+.2f} %) |",
                  f"| memory growth per hour after the warm-up (least squares) | "
                  f"{f['rss_slope']:+.0f} KiB/h ({100 * f['rss_slope'] / f['rss_warm']:+.2f} %/h) |",
                  f"| CPU per minute over {windows} | {f['cpu_first']:.1f} / {f['cpu_last']:.1f} ms |",
                  f"| CPU in all | {f['cpu_total']:.0f} ms |",
                  lag_row,
                  f"| caption lag, median over {windows} | {f['lag_first']:.0f} / "
                  f"{f['lag_last']:.0f} ms |"]
    lines += ["", "## Handles and threads", "",
              "| when | minute | Windows handles | Windows threads | Linux threads | open files "
              "| settled after |",
              "|---|---|---|---|---|---|---|"]
    if soak.samples:
        first = soak.samples[0]
        lines.append(f"| at the start | {first.t / 60:.1f} | {first.handles} | {first.threads} | "
                     f"{first.tasks} | {first.fds} | — |")
    lines += [f"| {c.label} | {c.t / 60:.1f} | {c.handles} | {c.threads} | {c.tasks} | {c.fds} "
              f"| {c.waited_s:.1f} s |" for c in soak.counts]
    return "\n".join(lines) + "\n", passed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--docs", action="store_true",
                        help="write the results and the picture to docs/ instead of BUILD_DIR/soak/")
    args = parser.parse_args()
    if args.minutes < MIN_MINUTES:
        parser.error(f"a soak needs {MIN_MINUTES} minutes at least: a warm-up, a round and a quarter")

    build = os.path.abspath(args.build)
    commit = commit_measured(ROOT)  # before the run writes its results into the tree
    kind = kinds.choose(os.environ.get(kinds.FORCE_VARIABLE))
    exe_dir = os.path.join(build, kind.exe_folder)
    out_dir = os.path.join(build, "soak")
    state = os.path.join(out_dir, "wine")
    os.makedirs(out_dir, exist_ok=True)
    harness.use(worlds.start(state, kind), exe_dir)

    soak = Soak(harness, args.minutes, build)
    try:
        soak.start()
        print(f"soak: {args.minutes:g} min from {time.strftime('%H:%M:%S', time.gmtime(soak.start_local))} "
              f"local; quarters at {', '.join(q.local for q in soak.quarters)}", flush=True)
        soak.run()
    except Exception as e:  # a broken run still leaves its results
        soak.problems.append(f"the run broke off after {soak.elapsed() / 60:.1f} min: {e!r}"
                             if hasattr(soak, "t0") else f"the run did not start: {e!r}")
        soak.quarters = getattr(soak, "quarters", [])
    finally:
        if hasattr(soak, "probe"):
            soak.finish()
        wine_version = subprocess.run(kind.wine("--version"), capture_output=True, text=True,
                                      env=harness.wine_env()).stdout.strip()
        worlds.stop(state)

    results_dir = os.path.join(ROOT, "docs") if args.docs else out_dir
    results = os.path.join(results_dir, "soak-results.md")
    picture = os.path.join(results_dir, "soak-results.png")
    samples_csv = os.path.join(out_dir, "samples.csv")
    write_csv(soak, samples_csv)
    if len(soak.samples) >= 2:
        draw(soak, picture)
    command = f"make soak SOAK_MINUTES={args.minutes:g}" + (" DOCS=1" if args.docs else "")
    text, passed = report(soak, command, commit, wine_version, picture,
                          os.path.relpath(samples_csv, ROOT))
    with open(results, "w") as f:
        f.write(text)
    print(text)
    print(f"written to {results} and {picture}")
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
