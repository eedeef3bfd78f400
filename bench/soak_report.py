"""The soak's results, as the soak hands them over, and what writes them:
the results file, with its checks and the tables computed from the run, the
samples as CSV, and the picture of the figures over time."""

import csv
import os
import time
from dataclasses import dataclass, field

import report

RESULTS_FILE = "soak-results.md"
PICTURE = "soak-results.png"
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


def gaps_between(offsets):
    return [b - a for a, b in zip(offsets, offsets[1:])]


@dataclass
class QuarterChimed:
    quarter: Quarter
    offsets_s: list           # each call's time after the quarter
    right: bool

    @property
    def gaps_s(self):
        return gaps_between(self.offsets_s)


@dataclass
class Figures:
    """What the samples show after the warm-up, against its end."""
    rss_start: int
    rss_warm: float           # median resident memory just after the warm-up, KiB
    rss_end: float            # median over as long at the end, KiB
    rss_peak: int
    rss_slope: float          # KiB per hour after the warm-up, least squares
    cpu_first: float          # CPU ms per minute over the first window
    cpu_last: float           # over the last
    cpu_total: float          # ms
    lags: list
    lag_first: float          # median lag over the first window, ms
    lag_last: float

    @property
    def rss_growth(self):
        return self.rss_end - self.rss_warm

    @property
    def rss_growth_pct(self):
        return 100 * self.rss_growth / self.rss_warm


@dataclass
class Check:
    what: str
    passed: bool


@dataclass(frozen=True)
class Method:
    """How the soak took its figures, as the results file tells it."""
    sample_period_s: float
    lag_watch_ms: int
    storm_messages: int
    round_clearance_s: tuple  # no quarter this long before, and after, a round starts
    press_window_ms: int      # a Test Sound press's call comes within this
    settle_interval_s: float
    settled_readings: int
    settle_bound_s: float
    about_command: int
    test_sound_command: int


@dataclass
class Results(report.Results):
    """A soak's figures and checks; its method a soak_report.Method."""
    tz: str
    duration_s: float
    short: bool               # a short run, split in thirds
    warm_up_s: float
    cpu_window_s: float       # the first and the last window compared
    start_local_s: float      # the local second of the day it started at; None if it did not
    samples: list             # Samples
    counts: list              # Counts, settled, after the sounds
    rounds: list              # (start, end) in seconds of the run
    quarters: list            # Quarters in the run
    chimed: list              # QuarterChimed, of the quarters reached
    calls: int                # sound calls in all
    presses: int              # Test Sound presses
    storm_calls: list         # the sound calls of each storm
    figures: Figures          # None with fewer than two samples
    checks: list              # Checks
    problems: list            # anything else that went wrong

    @property
    def passed(self):
        return all(c.passed for c in self.checks) and not self.problems


def write(results, folder, samples_csv):
    """The samples as CSV, the picture (given two samples at least) and the
    results file in folder, which also goes to the output."""
    write_csv(results.samples, samples_csv)
    picture = os.path.join(folder, PICTURE)
    if len(results.samples) >= 2:
        draw(results, picture)
    text = results_text(results, picture, os.path.relpath(samples_csv, report.ROOT))
    print(text)
    report.write(os.path.join(folder, RESULTS_FILE), text, picture)


def write_csv(samples, path):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["seconds", "cpu_s", "rss_kib", "windows_handles", "windows_threads",
                    "linux_threads", "open_files", "lags_ms"])
        for x in samples:
            w.writerow([f"{x.t:.1f}", f"{x.cpu_s:.2f}", x.rss_kib, x.handles, x.threads, x.tasks,
                        x.fds, " ".join(map(str, x.lags_ms))])


def lags_of(samples):
    return [v for x in samples for v in x.lags_ms]


def cpu_over_a_minute(samples):
    """(minute, CPU ms per minute over the minute before) at each sample
    with half a minute behind it at least."""
    points = []
    for i, x in enumerate(samples):
        j = next(k for k in range(i + 1) if x.t - samples[k].t <= RATE_WINDOW_S)
        if x.t - samples[j].t >= RATE_LEAST_S:
            points.append((x.t / 60, (x.cpu_s - samples[j].cpu_s) * 1000 / ((x.t - samples[j].t) / 60)))
    return points


def draw(results, path):
    s = results.samples
    minutes = [x.t / 60 for x in s]
    title = (f"trellum.exe under Wine, {results.duration_s / 60:g} minutes "
             "(grey: About box, Test Sound and a storm; dotted: quarters)")
    with report.picture(path, title, 5, 1, (10, 12), sharex=True) as axes:
        rss, cpu, handles, threads, lag = axes
        rss.plot(minutes, [x.rss_kib / 1024 for x in s], color="tab:blue")
        rss.set_ylabel("resident\nmemory (MiB)")
        rss.axvline(results.warm_up_s / 60, color="grey", linewidth=0.8)
        rss.annotate("end of warm-up", (results.warm_up_s / 60, 0.05),
                     xycoords=("data", "axes fraction"), fontsize=8, color="grey", xytext=(3, 0),
                     textcoords="offset points")

        rate = cpu_over_a_minute(s)
        cpu.plot([t for t, _ in rate], [v for _, v in rate], color="tab:red")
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

        lag.scatter([x.t / 60 for x in s for _ in x.lags_ms], lags_of(s), s=4, color="tab:orange")
        lag.set_ylabel("caption lag\nbehind the second (ms)")
        lag.set_ylim(bottom=0)
        lag.set_xlabel("minutes since the start")

        for ax in axes:
            for a, b in results.rounds:
                ax.axvspan(a / 60, b / 60, color="0.85", linewidth=0)
            for q in results.quarters:
                ax.axvline(q.rel_s / 60, color="tab:brown", linestyle=":", linewidth=1)
        for q in results.quarters:
            rss.annotate(f"{q.local} ×{q.calls}", (q.rel_s / 60, 0.95),
                         xycoords=("data", "axes fraction"), fontsize=8, color="tab:brown",
                         xytext=(3, -8), textcoords="offset points")


def results_text(results, picture, samples_csv):
    r = results
    lines = [f"# {r.duration_s / 60:g} minutes of running, measured", "",
             f"{r.measured.sentence()} `trellum.exe` ran {r.duration_s / 60:g} minutes in a "
             f"private Wine world of its own, its local clock placed by `TZ={r.tz}` so that "
             + (f"it started at {time.strftime('%H:%M:%S', time.gmtime(r.start_local_s))} local time."
                if r.start_local_s is not None else "its run would fall on quarters; it did not start."),
             "", f"**Result: {'PASS' if r.passed else 'FAIL'}.**", "",
             f"![The figures over time]({os.path.basename(picture)})", "",
             "## How it was taken", "", *method_lines(r, samples_csv), "",
             "## Checks", "",
             report.table(["check", "result"],
                          [[c.what, "pass" if c.passed else "**FAIL**"] for c in r.checks]
                          + [[p, "**FAIL**"] for p in r.problems]),
             "", "## The quarters", "", quarters_table(r), "", calls_sentence(r)]
    if r.figures:
        lines += ["", "## The figures", "", figures_table(r)]
    lines += ["", "## Handles and threads", "", counts_table(r)]
    return "\n".join(lines) + "\n"


def windows_compared(results):
    """The first and the last window, in words."""
    if results.short:
        return f"the first and the last third ({results.cpu_window_s / 60:.1f} min each)"
    return f"the first and the last {results.cpu_window_s / 60:g} minutes"


def method_lines(results, samples_csv):
    m = results.method
    warm = (f"the first third ({results.warm_up_s / 60:.1f} min)" if results.short
            else f"the first {results.warm_up_s / 60:g} minutes")
    before, after = m.round_clearance_s
    return [
        f"- Every {m.sample_period_s} s: CPU time (user + system, ended threads included) and "
        "resident memory of the clock's Linux process (its CPU-time clock, `VmRSS`); its Linux "
        "threads and open files (`/proc/PID/task`, `/proc/PID/fd`); its Windows threads "
        "(a Toolhelp snapshot) and Windows handles (the system's handle table; Wine's "
        "`GetProcessHandleCount` always answers 0), both from `winprobe.exe`; and the caption's "
        "lag behind the true change of the second on the local clock, seen by another process "
        f"polling it every millisecond for {m.lag_watch_ms} ms. Nothing is posted to the clock "
        "while the lag is watched.",
        f"- {report.plural(len(results.rounds), 'round')}, the first inside the warm-up and none "
        f"from {after} s before to {before} s after a quarter: the About box opened (menu command "
        f"{m.about_command}) and closed (OK) a second later; Test Sound ({m.test_sound_command}); "
        f"a storm of {m.storm_messages} stray `WM_TIMER` and `WM_COMMAND` messages to both windows "
        "(`winprobe storm`); then a wait until every sound had finished.",
        "- The chimes, from Wine's `+winmm` trace: each `MULTIMEDIA_PlaySound` call is "
        f"accounted for by its time: one within {m.press_window_ms / 1000:g} s of each Test Sound "
        "press, and before the storm after it (these also show "
        "that the trace would show an extra call), the storms' own (their random commands "
        "include Test Sound), and each quarter's. A call left over is an extra one.",
        f"- Warm-up: {warm}. The first sound loads Wine's audio stack, so handles, threads "
        "and open files are compared with their counts after the first Test Sound. Wine "
        "ends a sound's threads and handles a moment after the sound ends: after the sounds "
        f"the counts are read every {m.settle_interval_s:g} s until they are those after the "
        f"first sound, or until {m.settled_readings} readings agree, for {m.settle_bound_s} s at "
        "most; the last table gives the last reading and how long the counts took to settle. "
        "A sound that plays holds threads and buffers for a second or so: the memory figures "
        "leave out the samples taken then (those with more threads than after the first sound).",
        f"- The samples are in `{samples_csv}`."]


def quarters_table(results):
    rows = [[c.quarter.local, c.quarter.calls, len(c.offsets_s),
             f"{c.offsets_s[0] * 1000:.0f} ms" if c.offsets_s else "—",
             ", ".join(f"{g:.3f} s" for g in c.gaps_s) or "—",
             "right" if c.right else "**wrong**"] for c in results.chimed]
    return report.table(["local time", "calls expected", "calls seen",
                         "first call after the quarter", "gaps", ""], rows)


def calls_sentence(results):
    storms = results.storm_calls
    return (f"{report.plural(results.calls, 'sound call')} in all: "
            f"{report.plural(results.presses, 'Test Sound press', 'es')}, "
            f"{sum(storms)} from the storms' Test Sound commands "
            f"({', '.join(map(str, storms)) or 'no storm'}), "
            f"{sum(len(c.offsets_s) for c in results.chimed)} chimed.")


def figures_table(results):
    f = results.figures
    windows = windows_compared(results)
    lag_row = (["caption lag: median / p90 / max",
                f"{report.median_p90_max(f.lags)} ({len(f.lags)} changes)"]
               if f.lags else ["caption lag", "no change seen"])
    return report.table(["figure", "value"], [
        ["samples", f"{len(results.samples)} over {results.samples[-1].t / 60:.1f} min"],
        ["resident memory: at the start / after the warm-up / at the end / peak",
         f"{f.rss_start} / {f.rss_warm:.0f} / {f.rss_end:.0f} / {f.rss_peak} KiB"],
        ["memory growth after the warm-up", f"{f.rss_growth:+.0f} KiB ({f.rss_growth_pct:+.2f} %)"],
        ["memory growth per hour after the warm-up (least squares)",
         f"{f.rss_slope:+.0f} KiB/h ({100 * f.rss_slope / f.rss_warm:+.2f} %/h)"],
        [f"CPU per minute over {windows}", f"{f.cpu_first:.1f} / {f.cpu_last:.1f} ms"],
        ["CPU in all", f"{f.cpu_total:.0f} ms"],
        lag_row,
        [f"caption lag, median over {windows}", f"{f.lag_first:.0f} / {f.lag_last:.0f} ms"]])


def counts_table(results):
    rows = [["at the start", f"{first.t / 60:.1f}", first.handles, first.threads, first.tasks,
             first.fds, "—"] for first in results.samples[:1]]
    rows += [[c.label, f"{c.t / 60:.1f}", c.handles, c.threads, c.tasks, c.fds,
              f"{c.waited_s:.1f} s"] for c in results.counts]
    return report.table(["when", "minute", "Windows handles", "Windows threads", "Linux threads",
                         "open files", "settled after"], rows)
