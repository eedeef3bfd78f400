"""An hour of running, measured: the real trellum.exe under Wine in a private
world of its own, with its local clock placed (by TZ) so that quarters fall
in the run, the full hour first. Every few minutes the About box opens and
closes, Test Sound is pressed and a storm of stray messages arrives; every
10 s the process's CPU time, resident memory, threads, Windows handles, open
files and the caption's lag behind the second are sampled. At the end Wine's
winmm trace shows whether every quarter reached chimed its number of calls,
and the figures show whether anything grew. Writes a results file and a
picture, and exits 1 when a chime was wrong or something grew. Prints a line
of progress every few minutes. The measuring and the checks are here;
docs/benchmarks.md tells how.

    /usr/bin/python3 -m bench.soak BUILD_DIR [--minutes MINUTES] [--docs]     (--help: their defaults)

Writes every sample, the checks and the chimes to a results file,
BUILD_DIR/soak/soak-results.json (or with --docs docs/'s, where the
published figures live), and renders it (bench.render) beside it. It
runs from the checkout's root, where Python finds every package of the
checkout; Debian's interpreter, for the picture is drawn with Debian's
matplotlib.
"""

import argparse
import dataclasses
import math
import os
import sys
import time
from dataclasses import dataclass, field

from bench import measure, render, report, soak_report
from bench.measure import cpu_seconds, status_kib
from pendrillo.clock import (Clock, await_window, open_about_box, running_clock,
                             wait_for_about_box_to_close)
from pendrillo.local_time import tz_placing_local_time
from wineworld.probe import Probe
from wineworld.current import world, world_of_its_own
from wineworld.win32 import WM_COMMAND
from pendrillo.chimes import told_apart
from pendrillo.names import (CALL_PERIOD_MS, HIDDEN_CLASS, IDM_EXIT, IDM_TESTSOUND, QUARTERS,
                             SND_ASYNC, SOAK_CALL_GAP_S, SOAK_FIRST_CALL_S, seconds_of_day)
from wineworld.processes import DONE, poll
from wineworld.waits import END_S, MOMENT_S, WINE_STEP_S, WaitFailed, wait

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

# The clock starts in the soak's fresh world, where Wine's desktop may
# still be starting: a cold start, whose main window and first caption get
# Wine's longer steps (wineworld.waits). Everything later answers in a
# moment, but on a loaded host; a sound lasts 0.7 s, and a storm starts
# some, one on another.
ABOUT_BOX_OPEN_S = 1          # how long the box stays open: a glance at it
# When the rounds fall: the first inside the warm-up, past the first
# samples; one moved past a quarter's clearance by a little more; none ending
# in the run's last seconds. The run goes on a while past its last quarter:
# a quarter's calls take a few seconds, and their analysis wants a settled end.
FIRST_ROUND_S = 45
PAST_CLEARANCE_S = 5
ROUNDS_END_MARGIN_S = 10
QUARTER_TAIL_S = 15
# A quarter's calls are its chime's, told apart from the others by the
# chime's schedule (pendrillo.chimes); the quarter counts as reached this
# long after its last stroke is due, its trace written. Whether they came in
# time is the soak's bound's word (names.SOAK_*).
QUARTER_REACHED_S = 3.0

# What "no growth" means here.
MEMORY_TOLERANCE = 0.01       # resident memory after the warm-up, at the end
CPU_TOLERANCE = 1.5           # CPU per minute, last window against the first
MEDIAN_STRETCH_S = 60         # the stretches after the warm-up and at the end whose memory is compared

RESULTS_NAME = "soak-results.json"
DAY_MS = 86400 * 1000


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


@dataclass
class Check:
    what: str
    passed: bool


class Soak:
    def __init__(self, minutes):
        self.duration = minutes * 60
        self.short = self.duration < SHORT_RUN_S
        self.warm_up = self.duration / 3 if self.short else WARM_UP_S
        self.cpu_window = self.duration / 3 if self.short else CPU_WINDOW_S
        lead = SHORT_FULL_HOUR_AT * self.duration if self.short else FULL_HOUR_AFTER_S
        self.tz, _ = tz_placing_local_time(FULL_HOUR - lead)
        self.start_local = None    # the local second of the day the run started at
        self.quarters = []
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
        self.probe = Probe(world(), self.tz)
        self.clock, self.main = running_clock(self.probe, lambda: Clock(self.tz),
                                              window_wait=WINE_STEP_S, caption_wait=WINE_STEP_S,
                                              ended=Clock.ended)
        self.hidden = await_window(self.probe, "the clock's hidden window", MOMENT_S,
                                   HIDDEN_CLASS)[0]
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
                                    QUARTERS[sod // 60 % 60]))
            q += 900
        return quarters

    def finish(self):
        """Asks the clock to close the way its menu does, and takes its exit
        code; a clock that never came up is left to the world's end."""
        if not hasattr(self, "main"):
            self.probe.close()
            return
        if self.clock.proc.poll() is None:
            self.probe.post(self.main.hwnd, WM_COMMAND, IDM_EXIT)
        try:
            self.clock.wait_exit(END_S)
            self.exit_code = self.probe.exit_code(self.main.pid)
        except WaitFailed as e:
            self.clock.kill()
            self.problems.append(f"after its Exit command: {e}")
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
        readings = []

        def settled():
            readings.append(self.counts_now(label))
            return self.settled(readings, baseline)

        if poll(settled, SETTLE_BOUND_S, interval=SETTLE_INTERVAL_S) != DONE:
            self.problems.append(f"the counts {label} did not settle within {SETTLE_BOUND_S} s")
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
        return next((c for c in self.counts if c.label == soak_report.BASELINE), None)

    def sample(self):
        self.anchor()
        t = self.elapsed()
        cpu, rss = cpu_seconds(self.pid), status_kib(self.pid, "VmRSS")
        c = self.counts_now("sample")
        lags = [int(r[0]) for r in self.probe.cmd("lag", hex(self.main.hwnd), LAG_WATCH_MS)]
        self.samples.append(Sample(t, cpu, rss, c.tasks, c.fds, c.threads, c.handles, lags))

    def sounds_done(self):
        return all(call.outcome for call in self.clock.sound_calls())

    def settle(self):
        """Until every sound started has finished playing."""
        try:
            wait(self.sounds_done, "the sounds to end", WINE_STEP_S, interval=0.2,
                 show=lambda _: self.clock.state())
        except WaitFailed as e:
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
            self.record_counts(soak_report.BASELINE)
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
        try:
            box = open_about_box(self.probe, self.main)
            time.sleep(ABOUT_BOX_OPEN_S)
            self.probe.post(box.hwnd, WM_COMMAND, 1)
            wait_for_about_box_to_close(self.probe)
        except AssertionError as e:
            self.problems.append(f"{e} at {self.elapsed() / 60:.1f} min")

    def test_sound(self):
        before = len(self.clock.sound_calls())
        self.presses.append(self.anchor())
        self.probe.post(self.main.hwnd, WM_COMMAND, IDM_TESTSOUND)
        try:
            # There within PRESS_WINDOW_MS on a quiet host.
            wait(self.clock.sound_calls, "the Test Sound call", MOMENT_S,
                 done=lambda made: len(made) > before, interval=0.1,
                 show=lambda _: self.clock.state())
        except WaitFailed as e:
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
        the local second reached_rel, as (quarter, its tick, its calls), the
        chimes told apart by their schedule (pendrillo.chimes); and the calls
        left over."""
        claimed = set()

        def claim(lo, hi):
            mine = [i for i, c in enumerate(calls) if lo <= c.tick_ms <= hi and i not in claimed]
            claimed.update(mine)
            return [calls[i] for i in mine]

        storm_starts = [first for first, _, _ in self.storms]
        presses = [claim(tick, min([tick + PRESS_WINDOW_MS] + [s - 1 for s in storm_starts if s > tick]))
                   for tick in self.presses]
        storms = [claim(first, last) for first, last, _ in self.storms]
        rest = [(i, c) for i, c in enumerate(calls) if i not in claimed]
        heard = told_apart([(c.tick_ms, self.local_ms_of(c.tick_ms)) for _, c in rest])
        chimes = {h.local_ms // 60000: h.ticks for h in heard if h.chime}
        quarters = []
        for q in self.quarters:
            last_stroke = (q.calls - 1) * CALL_PERIOD_MS / 1000
            if q.rel_s + last_stroke + QUARTER_REACHED_S <= reached_rel:
                ticks = chimes.get(round(self.start_local + q.rel_s) % 86400 // 60, [])
                got = [(i, c) for i, c in rest if c.tick_ms in ticks]
                claimed.update(i for i, _ in got)
                quarters.append((q, self.tick_of(q.rel_s), [c for _, c in got]))
        extra = [calls[i] for i in range(len(calls)) if i not in claimed]
        return presses, storms, quarters, extra

    def local_ms_of(self, tick):
        """The local time of day, in ms, at a tick of Wine's tick count."""
        ticks, rel = min(self.anchors, key=lambda a: abs(a[0] - tick))
        return round((self.start_local + rel + (tick - ticks) / 1000) * 1000) % DAY_MS

    def chimes(self):
        """Every call in the trace accounted for: one per Test Sound press,
        the storms' own, and each quarter's, one second apart; none left
        over. The quarters reached, the number of calls and each storm's."""
        calls = self.clock.sound_calls()
        presses, storms, quarters, extra = self.accounted(calls, self.anchors[-1][1])
        for n, got in enumerate(presses, 1):
            if len(got) != 1:
                self.chime_problems.append(f"Test Sound press {n}: {len(got)} calls instead of 1")
        chimed = [self.quarter_chimed(q, tick, got) for q, tick, got in quarters]
        if not chimed:
            self.chime_problems.append("no quarter was reached")
        for c in extra:
            self.chime_problems.append(f"an extra call at Wine tick {c.tick_ms} ms")
        return chimed, len(calls), [len(got) for got in storms]

    def quarter_chimed(self, q, tick, got):
        offsets = [(c.tick_ms - tick) / 1000 for c in got]
        gaps = [b - a for a, b in zip(offsets, offsets[1:])]
        earliest, latest = SOAK_FIRST_CALL_S
        shortest, longest = SOAK_CALL_GAP_S
        right = (len(got) == q.calls and earliest <= offsets[0] <= latest
                 and all(shortest < g < longest for g in gaps)
                 and all(c.flags == SND_ASYNC for c in got))
        if not right:
            self.chime_problems.append(f"the quarter {q.local} chimed wrong: {len(got)} calls "
                                       f"at {', '.join(f'{o:+.3f}' for o in offsets)} s")
        return {"local": q.local, "calls": q.calls, "offsets_s": offsets, "right": right}

    def checks(self, figures):
        """What the run must show; the chimes' checks after chimes()."""
        checks = [Check("every quarter reached chimed its calls one second apart, none missing, "
                        "none extra; each Test Sound press made one call", not self.chime_problems)]
        if figures:
            checks += self.growth_checks(figures)
        checks.append(Check("the clock ran to the end and ended with exit code 0 on its Exit command",
                            self.exit_code == 0))
        return checks

    def growth_checks(self, f):
        checks = [Check(f"resident memory at the end within {MEMORY_TOLERANCE:.0%} of the warm-up's",
                        f["rss_growth"] <= MEMORY_TOLERANCE * f["rss_warm"])]
        baseline = self.baseline_counts()
        later = [c for c in self.counts if c.label.startswith("after storm") or c.label == "at the end"]
        if baseline:
            for what in ("handles", "threads", "tasks", "fds"):
                name = {"tasks": "Linux threads", "fds": "open files"}.get(what, f"Windows {what}")
                off = [c.label for c in later if getattr(c, what) != getattr(baseline, what)]
                checks.append(Check(f"{name} after each storm and at the end as after the first sound"
                                    + (f" (not so {', '.join(off)})" if off else ""), not off))
        checks.append(Check(f"CPU per minute over the last window at most {CPU_TOLERANCE:g} × the "
                            "first's", f["cpu_last"] <= CPU_TOLERANCE * f["cpu_first"]))
        return checks

    def settings(self):
        return {"minutes": self.duration / 60, "tz": self.tz, "short": self.short,
                "warm_up_s": self.warm_up, "cpu_window_s": self.cpu_window,
                "memory_stretch_s": MEDIAN_STRETCH_S, "sample_period_s": SAMPLE_PERIOD_S,
                "lag_watch_ms": LAG_WATCH_MS, "storm_messages": STORM_MESSAGES,
                "round_clearance_s": ROUND_CLEARANCE_S, "press_window_ms": PRESS_WINDOW_MS,
                "memory_tolerance": MEMORY_TOLERANCE, "cpu_tolerance": CPU_TOLERANCE}

    def results(self, facts):
        """What the run found, for its results file: every sample, the
        counts, the rounds and quarters, the chimes, and the checks, which
        read the figures the renderer shows off the same samples."""
        chimed, calls, storm_calls = self.chimes() if self.anchors else ([], 0, [])
        results = {**facts, "settings": self.settings(), "start_local_s": self.start_local,
                   "samples": [dataclasses.asdict(x) for x in self.samples],
                   "counts": [dataclasses.asdict(c) for c in self.counts],
                   "rounds": [{"start_s": a, "end_s": b} for a, b in self.rounds],
                   "quarters": [dataclasses.asdict(q) for q in self.quarters], "chimed": chimed,
                   "sound_calls": {"in_all": calls, "presses": len(self.presses), "storms": storm_calls}}
        checks = self.checks(soak_report.figures(results))
        problems = self.chime_problems + self.problems
        return {**results, "checks": [dataclasses.asdict(c) for c in checks], "problems": problems,
                "passed": all(c.passed for c in checks) and not problems}


def main():
    parser = argparse.ArgumentParser(prog="/usr/bin/python3 -m bench.soak",
                                     description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument("build", help="the native build, whose clock is soaked")
    parser.add_argument("--minutes", type=float, default=60, help="how long the clock runs")
    parser.add_argument("--docs", action="store_true",
                        help="write the results to docs/ instead of BUILD_DIR/soak/")
    args = parser.parse_args()
    if args.minutes < MIN_MINUTES:
        parser.error(f"a soak needs {MIN_MINUTES} minutes at least: a warm-up, a round and a quarter")

    build = os.path.abspath(args.build)
    checked_out = measure.checkout()
    out_dir = report.DOCS if args.docs else os.path.join(build, "soak")
    os.makedirs(out_dir, exist_ok=True)
    cpu_times_at_start = measure.host_cpu_times()
    with world_of_its_own(build, "soak") as world:
        soak = Soak(args.minutes)
        try:
            soak.start()
            print(f"soak: {args.minutes:g} min from "
                  f"{time.strftime('%H:%M:%S', time.gmtime(soak.start_local))} "
                  f"local; quarters at {', '.join(q.local for q in soak.quarters)}", flush=True)
            soak.run()
        except Exception as e:  # a broken run still leaves its results
            soak.problems.append(f"the run broke off after {soak.elapsed() / 60:.1f} min: {e!r}"
                                 if hasattr(soak, "t0") else f"the run did not start: {e!r}")
        finally:
            if hasattr(soak, "probe"):
                soak.finish()

    docs = " DOCS=1" if args.docs else ""
    facts = measure.run_facts(soak_report.BENCHMARK, checked_out, world.kind, world.exe_dir, build,
                              f"make soak SOAK_MINUTES={args.minutes:g}{docs}",
                              f"/usr/bin/python3 -m bench.soak {args.build} --minutes {args.minutes:g}"
                              + (" --docs" if args.docs else ""))
    facts["host"]["load"] = measure.host_load(cpu_times_at_start, measure.host_cpu_times())
    results = soak.results(facts)
    path = os.path.join(out_dir, RESULTS_NAME)
    measure.write_results(results, path)
    render.render_and_show(path)
    sys.exit(0 if results["passed"] else 1)


if __name__ == "__main__":
    main()
