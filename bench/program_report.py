"""The program benchmark's results, as the benchmark hands them over, and
what writes them: the results file, its tables and the sentences computed
from its figures, and the picture of the caption's lag."""

import math
import operator
import os
import random
import statistics
from dataclasses import dataclass

import report
from measure import percentile

RESULTS_FILE = "benchmark-results.md"
LAG_PICTURE = "benchmark-results-lag.png"
COLORS = ("tab:red", "tab:blue", "tab:green")  # the clock, the floor, the floor + WINMM
BOOTSTRAP_DRAWS = 2000
BOOTSTRAP_SEED = 20261218  # fixed, so that a results file can be written again alike


@dataclass(frozen=True)
class Method:
    """How the figures were taken, as the results file tells it."""
    seconds: float            # idle time of each program, all rounds together
    rounds: int
    lag_starts: int           # fresh starts of each program for the lag
    start_ups: int            # fresh starts of the clock and of the floor, timed
    timer_period_ms: int      # the clock's and the floor's alike
    lag_watch_ms: int         # how long each start's caption was watched
    caption_prefix: str       # what a time caption begins with
    caption_poll_ms: float    # how often a round looked for the first time captions
    programs: tuple           # the clock, the floor, the floor + WINMM
    start_up_programs: tuple  # the clock and the floor

    @property
    def round_seconds(self):
        return self.seconds / self.rounds


@dataclass
class RoundCost:
    """One program's cost in one round of the three side by side."""
    start_up_cpu_s: float     # from the process's start to its first time caption
    steady_cpu_s: float       # from that caption to the round's end
    steady_s: float           # how long the latter lasted
    peak_kib: int

    @property
    def start_up_cpu_ms(self):
        return self.start_up_cpu_s * 1000

    @property
    def steady_ms_per_minute(self):
        return self.steady_cpu_s * 1000 / (self.steady_s / 60)


@dataclass
class LagStart:
    """One fresh start, alone, watched for its caption's lag."""
    phase_ms: float           # the start's moment within the second
    lags_ms: list


@dataclass
class ExeFile:
    size: int
    imports: list


@dataclass
class Results(report.Results):
    """The benchmark's figures; its method a program_report.Method."""
    cold_start_ms: float      # the clock's first start, in the fresh prefix
    start_ups_ms: dict        # program: the times of its start-ups, in start order
    costs: list               # round by round, program: RoundCost
    lags: dict                # program: its LagStarts, in start order
    exes: dict                # program: ExeFile

    def costs_of(self, exe):
        return [round_costs[exe] for round_costs in self.costs]

    def medians(self, figure):
        """Each program's median over the rounds of figure, a function of a RoundCost."""
        return {exe: statistics.median(map(figure, self.costs_of(exe))) for exe in self.method.programs}


START_UP_CPU = operator.attrgetter("start_up_cpu_ms")
STEADY_CPU = operator.attrgetter("steady_ms_per_minute")


def lags_seen(starts):
    """Every lag seen, over a program's starts."""
    return [v for start in starts for v in start.lags_ms]


def write(results, folder):
    figures = figures_table(results)
    print()
    print(figures)
    picture = os.path.join(folder, LAG_PICTURE)
    draw_lags(results, picture)
    report.write(os.path.join(folder, RESULTS_FILE), text(results, figures, picture), picture)


def text(results, figures, picture):
    m = results.method
    return f"""# What the program costs, against the floor

{results.measured.sentence()}
The floor is `bench/floor.cpp`: a minimised window, a {m.timer_period_ms} ms timer, the local
time read at each tick and the same caption text written once a second;
"floor + WINMM" is the same program with the multimedia library linked, which
any program that plays a sound loads. The three programs ran side by side, idle,
in fresh processes each round, with their local clock placed (by `TZ`) at the
start of an hour's second minute, so that no chime fell in the run: the floor
plays no sound, and the first sound call loads Wine's whole audio stack. CPU
time is that of the program's own process, ended threads included (Wine's
server and X work are not in it); the lag is how long after the true change of
the second, on the local clock, another process saw the caption change,
polling every millisecond.

{figures}

## CPU: the start-up, and steady after the first caption

{cpu_section(results)}
## The caption's lag over the timer's period

Within one run the lag is the phase of the {m.timer_period_ms} ms timer against the second,
which the moment the program starts sets. So each
program was started {m.lag_starts} times, alone, at k × {m.timer_period_ms / m.lag_starts:g} ms
after a change of the second (k = 0 … {m.lag_starts - 1}; the local clock the programs
read is the benchmark's own shifted by the whole seconds of `TZ`), and its caption
watched for {m.lag_watch_ms} ms; the figures are over all the changes seen.

![The caption's lag: distribution and phase]({os.path.basename(picture)})

{lag_comparison(results)}
## Start-up: from CreateProcess to the first time caption

{start_up_section(results)}"""


def figures_table(results):
    m = results.method
    real, floor, floor_mm = m.programs
    costs = {exe: results.costs_of(exe) for exe in m.programs}
    start_up_cpu = results.medians(START_UP_CPU)
    steady_cpu = results.medians(STEADY_CPU)
    peak = {exe: max(c.peak_kib for c in v) for exe, v in costs.items()}
    start_ups = results.start_ups_ms
    rounds = len(results.costs)

    def lag(exe):
        v = lags_seen(results.lags[exe])
        return (f"{report.median_p90_max(v)} ({len(results.lags[exe])} starts, {len(v)} changes)"
                if v else "no changes seen")

    def row(figure, cell, ratio_of=None):
        """A figure's cells, and for the programs ratio_of has, its ratio to the floor's."""
        ratio_of = ratio_of or {}
        ratios = [(f"{ratio_of[exe] / ratio_of[floor]:.3f}" if ratio_of[floor] else "n/a")
                  if exe in ratio_of else "" for exe in (real, floor_mm)]
        return [figure, *(cell(exe) for exe in m.programs), *ratios]

    def each_round(figure):
        return lambda exe: ", ".join(f"{figure(c):.1f}" for c in costs[exe])

    return report.table(
        ["figure", real, "floor", "floor + WINMM", f"{real} / floor", "floor + WINMM / floor"], [
            row(f"CPU from the start to the first time caption, user + system: median of {rounds} "
                "rounds", lambda e: f"{start_up_cpu[e]:.1f} ms", start_up_cpu),
            row("… each round (ms)", each_round(START_UP_CPU)),
            row(f"CPU per minute after the first caption: median of {rounds} rounds of "
                f"{m.round_seconds:g} s", lambda e: f"{steady_cpu[e]:.1f} ms", steady_cpu),
            row("… each round (ms per minute)", each_round(STEADY_CPU)),
            row("peak resident memory", lambda e: f"{peak[e]} KiB", peak),
            row("caption lag behind the second: median / p90 / max", lag),
            row(f"start-up to the first time caption: median / p90 / max ({m.start_ups} starts)",
                lambda e: report.median_p90_max(start_ups[e], 1) if e in start_ups else "—",
                {e: statistics.median(v) for e, v in start_ups.items()}),
            row("size of the exe", lambda e: f"{results.exes[e].size} bytes"),
            row("imports", lambda e: ", ".join(results.exes[e].imports)),
        ])


def cpu_section(results):
    """The start-up's CPU and the steady CPU, each against the floor's,
    round for round, and how they were taken."""
    m = results.method
    real, floor, floor_mm = m.programs
    start_up = against_floor(results, START_UP_CPU, "ms of CPU")
    steady = against_floor(results, STEADY_CPU, "ms of CPU a minute")
    return f"""Up to its first time caption {real} took {start_up}. After the first
caption {real} took {steady}.

How it was taken: each round started the three programs one right after the
other (in reversed order every other round) with Wine's loader, whose process
becomes the program's, so that a process's CPU time holds its loader's work as
well. Each program's CPU time was read as soon as its first time caption was
seen, the three captions being polled in turn with {m.caption_poll_ms:g} ms between polls;
that reading is its start-up's CPU. The steady CPU is what the process took from
then to the round's end, {m.round_seconds:g} s after the last of the three first captions,
per minute of that time.
"""


def against_floor(results, figure, unit):
    """The clock's figure against the floor's (medians over the rounds), how
    often it was the larger round for round, and the floor + WINMM's."""
    real, floor, floor_mm = results.method.programs
    median = results.medians(figure)
    larger = sum(figure(c[real]) > figure(c[floor]) for c in results.costs)
    ratio = f"{median[real] / median[floor]:.2f} ×" if median[floor] else "no ratio: the floor's is 0"
    return (f"{median[real]:.1f} {unit} against the floor's {median[floor]:.1f} {unit} "
            f"(medians over the rounds; {ratio}), more than the floor in {larger} of "
            f"{len(results.costs)} rounds; the floor + WINMM took {median[floor_mm]:.1f} {unit}")


def draw_lags(results, path):
    period = results.method.timer_period_ms
    with report.picture(path, f"The caption's lag over fresh starts spread across the {period} ms "
                        "timer period", 1, 2, (11, 4.2)) as (cdf, phase):
        for exe, color in zip(results.method.programs, COLORS):
            starts = results.lags[exe]
            values = sorted(lags_seen(starts))
            cdf.step(values, [(i + 1) / len(values) for i in range(len(values))], where="post",
                     color=color, label=exe)
            phase.scatter([start.phase_ms % period for start in starts for _ in start.lags_ms],
                          lags_seen(starts), s=10, color=color, label=exe)
        cdf.set_xlabel("caption lag behind the second (ms)")
        cdf.set_ylabel("share of the changes seen")
        cdf.set_xlim(0, period + 20)
        cdf.legend(loc="lower right", fontsize=8)
        phase.set_xlabel(f"start, ms after a change of the second (mod {period})")
        phase.set_ylabel("caption lag (ms)")
        phase.set_xlim(0, period)
        phase.set_ylim(0, period + 20)


def timer_phase(starts, period):
    """Where in the period a program's timer lands after its start: the
    circular mean of (lag - start offset) mod period, and its spread, in ms."""
    angles = [2 * math.pi * ((start.lags_ms[0] - start.phase_ms) % period) / period
              for start in starts if start.lags_ms]
    c = sum(map(math.cos, angles)) / len(angles)
    s = sum(map(math.sin, angles)) / len(angles)
    mean = (math.atan2(s, c) / (2 * math.pi) * period) % period
    spread = math.sqrt(-2 * math.log(max(math.hypot(c, s), 1e-9))) * period / (2 * math.pi)
    return mean, spread


def median_difference_interval(a, b):
    """A 95 % bootstrap interval of median(a) - median(b), resampling whole
    starts (a start's lags share one phase)."""
    rng = random.Random(BOOTSTRAP_SEED)
    diffs = sorted(
        statistics.median(lags_seen(rng.choices(a, k=len(a))))
        - statistics.median(lags_seen(rng.choices(b, k=len(b))))
        for _ in range(BOOTSTRAP_DRAWS))
    return diffs[int(0.025 * BOOTSTRAP_DRAWS)], diffs[int(0.975 * BOOTSTRAP_DRAWS)]


def paired_shift(a, b, period):
    """How much later a's timer landed than b's after starts at the same
    offset, on the period's circle: mean, spread and standard error, in ms."""
    d = [circle_difference(x.lags_ms[0], y.lags_ms[0], period) for x, y in zip(a, b)]
    spread = statistics.stdev(d) if len(d) > 1 else 0.0
    return statistics.fmean(d), spread, spread / math.sqrt(len(d))


def lag_comparison(results):
    period = results.method.timer_period_ms
    programs = results.method.programs
    runs = results.lags
    real, floor, _ = programs
    rows = []
    for exe in programs:
        v = lags_seen(runs[exe])
        mean, spread = timer_phase(runs[exe], period)
        rows.append([exe, report.median_p90_max(v), f"{min(v)} ms", f"{mean:.0f} ± {spread:.0f} ms"])
    lags = {exe: lags_seen(runs[exe]) for exe in programs}
    diff = statistics.median(lags[real]) - statistics.median(lags[floor])
    lo, hi = median_difference_interval(runs[real], runs[floor])
    shift, spread, error = paired_shift(runs[real], runs[floor], period)
    steadiness = max(max(start.lags_ms) - min(start.lags_ms)
                     for exe in programs for start in runs[exe])
    shows = ("which shows as the shift start for start" if abs(shift) > 2 * error
             else "though no shift start for start stands out of the jitter")
    if lo <= 0 <= hi:
        verdict = (f"The clock's lag and the floor's do not differ beyond what {len(runs[real])} "
                   f"starts can tell: the clock's median is {diff:+.0f} ms from the floor's (95 % "
                   f"bootstrap interval over starts {lo:+.0f} … {hi:+.0f} ms).")
    else:
        verdict = (f"The clock's median lag is {diff:+.0f} ms from the floor's (95 % bootstrap "
                   f"interval over starts {lo:+.0f} … {hi:+.0f} ms): more than the draws explain. "
                   f"The smallest lags are {min(lags[real])} ms for the clock and "
                   f"{min(lags[floor])} ms for the floor.")
    ranges = "; ".join(f"{exe}'s from {min(lags[exe])} to {max(lags[exe])} ms, "
                       f"median {statistics.median(lags[exe]):.0f} ms" for exe in programs)
    return report.table(["program", "median / p90 / max", "smallest",
                         "the timer's phase after the start, mean ± spread"], rows) + f"""

{verdict} Start for start, at the same offset, the clock's timer landed
{shift:+.0f} ± {error:.0f} ms (mean ± standard error; spread {spread:.0f} ms) from the floor's,
{shows}. The lags seen ran: {ranges}. Within one run the lag moved by
{steadiness} ms at the most{wrapped_runs(results)}.

Why a lag depends on the start: a program's first tick comes a start-up time
after it is started, and then every {period} ms, so its caption changes
(start moment + start-up − second) mod {period} ms after the second, plus
the few milliseconds a tick takes to reach the caption; the right-hand
picture plots each lag against its start's offset. The clock does more than
the floor before it arms its timer (two window classes, its icon and menu, the
instance mutex, two windows); both compare only the second at each tick.
"""


def circle_difference(a, b, period):
    """How much later a lies than b on the timer's circle, within half a
    period either way."""
    half = period / 2
    return (a - b + half) % period - half


def wrapped_runs(results):
    """The runs whose lags lay both just past the change of the second and
    a timer period later, in words, and how far a run's lags lay apart
    counted round the timer's circle; nothing when no run did."""
    period = results.method.timer_period_ms
    wrapped = [(exe, start) for exe, starts in results.lags.items() for start in starts
               if max(start.lags_ms) - min(start.lags_ms) > period / 2]
    if not wrapped:
        return ""
    on_circle = max(abs(circle_difference(a, b, period)) for starts in results.lags.values()
                    for start in starts for a in start.lags_ms for b in start.lags_ms)
    runs = "; ".join(f"{exe}'s start {start.phase_ms:.0f} ms after the second, "
                     f"{'/'.join(map(str, start.lags_ms))} ms" for exe, start in wrapped)
    return (f" ({runs}: its timer ticked so close to the change of the second that at one "
            "change the caption changed with that tick, at another only with the next, a period "
            f"later). Counted round the {period} ms circle, a run's lags lay {on_circle:.0f} ms "
            "apart at the most")


def start_up_section(results):
    """The start-up figures and what they say, computed from them."""
    m = results.method
    times = results.start_ups_ms
    real, floor = m.start_up_programs
    rows = [[exe, *(f"{fn(times[exe]):.1f} ms" for fn in
                    (statistics.median, lambda v: percentile(v, 90), max, min))]
            for exe in m.start_up_programs]
    ratios = [f"{name} {fn(times[real]) / fn(times[floor]):.2f}"
              for name, fn in (("median", statistics.median), ("p90", lambda v: percentile(v, 90)),
                               ("max", max))]
    difference = statistics.median(times[real]) - statistics.median(times[floor])
    return report.table(["program", "median", "p90", "max", "min"], rows) + f"""

The clock against the floor: {", ".join(ratios)} (the clock's median is
{difference:+.1f} ms from the floor's). The cold start, the clock's first in the
fresh prefix (the first window there, which may wait for Wine's desktop to
start): {results.cold_start_ms:.0f} ms.

How it was taken: a Windows program already running in the prefix (the
probe, `winprobe.exe start-to-caption`) starts the program with
`CreateProcess` and polls the new process's windows every millisecond for a
caption that begins "{m.caption_prefix}"; both moments are read on one clock
(`QueryPerformanceCounter`). Each program was started {m.start_ups} times after the
cold start, in fresh processes, taking turns, the k-th pair k × {m.timer_period_ms / m.start_ups:g} ms after a
change of the second (k = 0 … {m.start_ups - 1}), so that the starts spread over the
{m.timer_period_ms} ms timer's phase; each was closed before the next start.
"""
