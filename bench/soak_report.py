"""The soak's results file drawn as markdown and a picture: its checks, the
quarters, the figures computed from its samples, the handles and threads,
and the figures over time. The soak's checks read the same figures, and the
compare command the samples behind them. How the figures are taken is
written in docs/benchmarks.md."""

import os
import statistics
import time

from bench import report

BENCHMARK = "soak"
PROGRAM = "trellum.exe"
# The picture's CPU is over a sliding minute, the checks' unit; a point
# needs half of one behind it.
RATE_WINDOW_S = 60
RATE_LEAST_S = 30
BASELINE = "after the first sound"  # the counts the later ones are held to


def lags_of(samples):
    return [v for x in samples for v in x["lags_ms"]]


def baseline_counts(results):
    """The counts after the first sound, which loads Wine's audio stack."""
    return next((c for c in results["counts"] if c["label"] == BASELINE), None)


def quiet(results, samples):
    """The samples taken while no sound played: a playing sound holds
    threads and a few MiB of buffers for a second or so."""
    baseline = baseline_counts(results)
    return [s for s in samples if baseline is None or s["threads"] == baseline["threads"]]


def within(samples, lo, hi):
    return [s for s in samples if lo <= s["t"] <= hi]


def slope_per_hour(points):
    """Least-squares slope of (seconds, value) points, per hour."""
    if len(points) < 2:
        return 0.0
    mt = statistics.fmean(t for t, _ in points)
    mv = statistics.fmean(v for _, v in points)
    den = sum((t - mt) ** 2 for t, _ in points)
    return sum((t - mt) * (v - mv) for t, v in points) / den * 3600 if den else 0.0


def cpu_per_minute(a, b):
    return (b["cpu_s"] - a["cpu_s"]) * 1000 / ((b["t"] - a["t"]) / 60)


def figures(results):
    """What the samples show after the warm-up, against its end; None with
    fewer than two samples."""
    s = results["samples"]
    if len(s) < 2:
        return None
    settings = results["settings"]
    warm_up, cpu_window = settings["warm_up_s"], settings["cpu_window_s"]
    span = min(settings["memory_stretch_s"], (s[-1]["t"] - warm_up) / 3)
    warm = quiet(results, within(s, warm_up, warm_up + span)) or s[-1:]
    last = quiet(results, within(s, s[-1]["t"] - span, s[-1]["t"])) or s[-1:]

    def at(t):
        return min(s, key=lambda x: abs(x["t"] - t))

    def median_lag(samples):
        lags = lags_of(samples)
        return statistics.median(lags) if lags else None

    rss_warm = statistics.median(x["rss_kib"] for x in warm)
    rss_end = statistics.median(x["rss_kib"] for x in last)
    return {
        "rss_start": s[0]["rss_kib"], "rss_warm": rss_warm, "rss_end": rss_end,
        "rss_peak": max(x["rss_kib"] for x in s), "rss_growth": rss_end - rss_warm,
        "rss_slope": slope_per_hour([(x["t"], x["rss_kib"]) for x in quiet(results, s)
                                     if x["t"] >= warm_up]),
        "cpu_first": cpu_per_minute(s[0], at(s[0]["t"] + cpu_window)),
        "cpu_last": cpu_per_minute(at(s[-1]["t"] - cpu_window), s[-1]),
        "cpu_total": (s[-1]["cpu_s"] - s[0]["cpu_s"]) * 1000,
        "lags": lags_of(s),
        "lag_first": median_lag(within(s, 0, cpu_window)),
        "lag_last": median_lag(within(s, s[-1]["t"] - cpu_window, s[-1]["t"]))}


def in_a_round(results, a, b):
    """Whether the time from a to b (seconds of the run) touches a round."""
    return any(r["start_s"] <= b and a <= r["end_s"] for r in results["rounds"])


def after_warm_up(results):
    return [x for x in results["samples"] if x["t"] >= results["settings"]["warm_up_s"]]


def steady_cpu(results):
    """The clock's CPU a minute after the warm-up, one per time between two
    samples with no round in it: the idle clock, as the program benchmark
    measures it, but for the quarters' calls."""
    after = after_warm_up(results)
    return [cpu_per_minute(a, b) for a, b in zip(after, after[1:])
            if not in_a_round(results, a["t"], b["t"])]


def compared_values(results):
    """The clock's figures after the warm-up, by (figure, program): their
    units and values, one per sample (CPU: one per time between two
    samples with no round in it)."""
    after = after_warm_up(results)
    return {("CPU a minute between samples, outside the rounds", PROGRAM): ("ms", steady_cpu(results)),
            ("resident memory, no sound playing", PROGRAM):
                ("KiB", [x["rss_kib"] for x in quiet(results, after)]),
            ("caption lag", PROGRAM): ("ms", lags_of(after))}


def render(results, folder, stem):
    """The markdown and (given two samples at least) the picture in folder;
    their paths."""
    page = os.path.join(folder, stem + ".md")
    picture = os.path.join(folder, stem + ".png")
    written = [page]
    if len(results["samples"]) >= 2:
        draw(results, picture)
        written.append(picture)
    report.write(page, text(results, folder, os.path.basename(picture) if written[1:] else None))
    return written


def headline(results, f):
    """What the figures mean, in one line: the quarters, and with the
    figures the memory's growth and the CPU's change over the run."""
    chimed = results["chimed"]
    line = f"{sum(c['right'] for c in chimed)} of {len(chimed)} quarters chimed right"
    if f is None:
        return report.in_short(line + "; too few samples for any other figure.")
    return report.in_short(
        f"over {results['settings']['minutes']:g} minutes, {line}; after the warm-up the clock's "
        f"resident memory grew {100 * f['rss_growth'] / f['rss_warm']:+.2f} %, and its CPU a minute "
        f"over {windows_compared(results)} was {f['cpu_first']:.1f} / {f['cpu_last']:.1f} ms "
        f"({f['cpu_last'] / f['cpu_first']:.2f} ×).")


def cpu_explained(results):
    """Why the soak's CPU a minute is not the program benchmark's: the share
    the rounds took, and the clock's CPU between the other samples, the
    figure that compares with the benchmark's."""
    s = results["samples"]
    in_rounds = sum(b["cpu_s"] - a["cpu_s"] for a, b in zip(s, s[1:])
                    if in_a_round(results, a["t"], b["t"]))
    total = s[-1]["cpu_s"] - s[0]["cpu_s"]
    calls = results["sound_calls"]
    steady = steady_cpu(results)
    between = (f"between the other samples after the warm-up, the clock took "
               f"{statistics.median(steady):.1f} ms a minute (median), the figure to set against "
               "the benchmark's" if steady else "no two samples after the warm-up have no round between them")
    return (f"The soak's CPU a minute is not the program benchmark's: the soak's run holds the "
            f"rounds, each an About box, a Test Sound and a storm of "
            f"{results['settings']['storm_messages']} stray messages (whose random commands pressed "
            f"Test Sound {sum(calls['storms'])} times in all), and the quarters' "
            f"{sum(len(c['offsets_s']) for c in results['chimed'])} calls, where the benchmark's "
            f"programs run idle and play no sound. The times between samples that a round touched "
            f"took {in_rounds * 1000:.0f} ms of the {total * 1000:.0f} ms in all "
            f"({100 * in_rounds / total:.0f} %); {between}.")


def text(results, folder, picture):
    f = figures(results)
    parts = [f"# {results['settings']['minutes']:g} minutes of running, measured",
             headline(results, f),
             report.table(["run", ""], report.run_rows(results) + run_rows(results)),
             report.method_link(folder),
             f"**Result: {'PASS' if results['passed'] else 'FAIL'}.**"]
    if picture:
        parts.append(f"![The figures over time]({picture})")
    parts += ["## Checks", checks_table(results), "## The quarters", quarters_table(results),
              "## Sound calls", calls_table(results)]
    if f:
        parts += ["## The figures", figures_table(results, f), cpu_explained(results)]
    parts += ["## Handles and threads", counts_table(results)]
    return "\n\n".join(parts) + "\n"


def run_rows(results):
    start = results["start_local_s"]
    rows = [["local clock", f"`TZ={results['settings']['tz']}`, from "
             + (time.strftime("%H:%M:%S", time.gmtime(start)) if start is not None else "— (no start)")]]
    load = results["host"].get("load")  # not in the results of older runs
    if load:
        rows.append(["host load while it ran",
                     f"{load['steal_share']:.1%} of the CPU time stolen by the hypervisor; load "
                     f"average {load['load_1min']:.2f} over the last minute, at the end"])
    return rows


def checks_table(results):
    return report.table(["check", "result"],
                        [[c["what"], "pass" if c["passed"] else "**FAIL**"] for c in results["checks"]]
                        + [[p, "**FAIL**"] for p in results["problems"]])


def quarters_table(results):
    rows = [[c["local"], c["calls"], len(c["offsets_s"]),
             f"{c['offsets_s'][0] * 1000:.0f}" if c["offsets_s"] else "—",
             ", ".join(f"{b - a:.3f}" for a, b in zip(c["offsets_s"], c["offsets_s"][1:])) or "—",
             "right" if c["right"] else "**wrong**"] for c in results["chimed"]]
    return report.table(["local time", "calls expected", "calls seen",
                         "first call after the quarter (ms)", "gaps (s)", ""], rows)


def calls_table(results):
    calls = results["sound_calls"]
    storms = calls["storms"]
    return report.table(["in all", "Test Sound presses", "storms' Test Sound commands", "chimed"],
                        [[calls["in_all"], calls["presses"],
                          f"{sum(storms)} ({', '.join(map(str, storms)) or 'no storm'})",
                          sum(len(c["offsets_s"]) for c in results["chimed"])]])


def windows_compared(results):
    minutes = results["settings"]["cpu_window_s"] / 60
    return (f"the first and the last third ({minutes:.1f} min each)" if results["settings"]["short"]
            else f"the first and the last {minutes:g} minutes")


def figures_table(results, f):
    windows = windows_compared(results)
    samples = results["samples"]

    def ms(value):
        return "—" if value is None else f"{value:.0f}"
    return report.table(["figure", "value"], [
        ["samples", f"{len(samples)} over {samples[-1]['t'] / 60:.1f} min"],
        ["resident memory: at the start / after the warm-up / at the end / peak (KiB)",
         f"{f['rss_start']} / {f['rss_warm']:.0f} / {f['rss_end']:.0f} / {f['rss_peak']}"],
        ["memory growth after the warm-up",
         f"{f['rss_growth']:+.0f} KiB ({100 * f['rss_growth'] / f['rss_warm']:+.2f} %)"],
        ["memory growth per hour after the warm-up (least squares)",
         f"{f['rss_slope']:+.0f} KiB/h ({100 * f['rss_slope'] / f['rss_warm']:+.2f} %/h)"],
        [f"CPU a minute over {windows} (ms)", f"{f['cpu_first']:.1f} / {f['cpu_last']:.1f}"],
        ["CPU in all (ms)", f"{f['cpu_total']:.0f}"],
        ["caption lag: median / p90 / max (ms)",
         f"{report.median_p90_max(f['lags'])} ({len(f['lags'])} changes)"],
        [f"caption lag, median over {windows} (ms)", f"{ms(f['lag_first'])} / {ms(f['lag_last'])}"]])


def counts_table(results):
    rows = [["at the start", f"{first['t'] / 60:.1f}", first["handles"], first["threads"],
             first["tasks"], first["fds"], "—"] for first in results["samples"][:1]]
    rows += [[c["label"], f"{c['t'] / 60:.1f}", c["handles"], c["threads"], c["tasks"], c["fds"],
              f"{c['waited_s']:.1f}"] for c in results["counts"]]
    return report.table(["when", "minute", "Windows handles", "Windows threads", "Linux threads",
                         "open files", "settled after (s)"], rows)


def cpu_over_a_minute(samples):
    """(minute, CPU ms per minute over the minute before) at each sample
    with half a minute behind it at least."""
    points = []
    for i, x in enumerate(samples):
        j = next(k for k in range(i + 1) if x["t"] - samples[k]["t"] <= RATE_WINDOW_S)
        if x["t"] - samples[j]["t"] >= RATE_LEAST_S:
            points.append((x["t"] / 60, cpu_per_minute(samples[j], x)))
    return points


def draw(results, path):
    s = results["samples"]
    minutes = [x["t"] / 60 for x in s]
    warm_up = results["settings"]["warm_up_s"] / 60
    title = f"{PROGRAM} under Wine, {results['settings']['minutes']:g} minutes"
    with report.picture(path, title, 5, 1, (10, 12), sharex=True) as axes:
        rss, cpu, handles, threads, lag = axes
        rss.plot(minutes, [x["rss_kib"] / 1024 for x in s], color="tab:blue", label="resident memory")
        rss.set_ylabel("resident\nmemory (MiB)")
        rss.axvline(warm_up, color="grey", linewidth=0.8)
        rss.annotate("end of warm-up", (warm_up, 0.05), xycoords=("data", "axes fraction"), fontsize=8,
                     color="grey", xytext=(3, 0), textcoords="offset points")

        rate = cpu_over_a_minute(s)
        cpu.plot([t for t, _ in rate], [v for _, v in rate], color="tab:red",
                 label="CPU over the minute before")
        cpu.set_ylabel("CPU (ms per min,\nover a minute)")

        handles.plot(minutes, [x["handles"] for x in s], label="Windows handles", color="tab:purple")
        handles.plot(minutes, [x["fds"] for x in s], label="open files (Linux)", color="tab:olive")
        handles.set_ylabel("count")

        threads.plot(minutes, [x["threads"] for x in s], label="Windows threads", color="tab:green")
        threads.plot(minutes, [x["tasks"] for x in s], label="Linux threads", color="tab:cyan",
                     linestyle="--")
        threads.set_ylabel("threads")

        lag.scatter([x["t"] / 60 for x in s for _ in x["lags_ms"]], lags_of(s), s=4, color="tab:orange",
                    label="caption lag")
        lag.set_ylabel("caption lag\nbehind the second (ms)")
        lag.set_ylim(bottom=0)
        lag.set_xlabel("minutes since the start")

        # Every panel names its own lines, and the rounds and quarters behind them.
        for ax in axes:
            for i, r in enumerate(results["rounds"]):
                ax.axvspan(r["start_s"] / 60, r["end_s"] / 60, color="0.85", linewidth=0,
                           label=None if i else "round: About box, Test Sound, storm")
            for i, q in enumerate(results["quarters"]):
                ax.axvline(q["rel_s"] / 60, color="tab:brown", linestyle=":", linewidth=1,
                           label=None if i else "quarter")
            ax.legend(loc="best", fontsize=7)
        for q in results["quarters"]:
            rss.annotate(f"{q['local']} ×{q['calls']}", (q["rel_s"] / 60, 0.95),
                         xycoords=("data", "axes fraction"), fontsize=8, color="tab:brown",
                         xytext=(3, -8), textcoords="offset points")
