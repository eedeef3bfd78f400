"""The program benchmark's results file drawn as markdown and a picture:
each program's figures, the clock's against both floors and each piece's
against the bare floor, each round's, the imports, and the caption's lag.
Also each figure's values, one per round or start, for the compare command.
How the figures are taken is written in docs/benchmarks.md."""

import os
import statistics
from dataclasses import dataclass
from typing import Callable

from bench import report

BENCHMARK = "program"


@dataclass(frozen=True)
class Figure:
    name: str
    unit: str
    values: Callable  # (results, exe): its values, one per round, or per start, or per lag seen


def each_round(cost):
    """A figure read off each round's cost of a program."""
    return lambda results, exe: [cost(round_costs[exe]) for round_costs in results["rounds"]]


START_UP_CPU = Figure("CPU to the first caption", "ms", each_round(lambda c: c["start_up_cpu_s"] * 1000))
STEADY_CPU = Figure("CPU a minute after it", "ms",
                    each_round(lambda c: c["steady_cpu_s"] * 1000 / (c["steady_s"] / 60)))
PEAK_MEMORY = Figure("peak resident memory", "KiB", each_round(lambda c: c["peak_kib"]))
LAG = Figure("caption lag", "ms",
             lambda results, exe: [v for start in results["lag_starts"][exe] for v in start["lags_ms"]])
START_UP = Figure("start-up to the first caption", "ms",
                  lambda results, exe: results["start_ups_ms"][exe])
FIGURES = (START_UP_CPU, STEADY_CPU, PEAK_MEMORY, LAG, START_UP)


def median(results, figure, exe):
    values = figure.values(results, exe)
    return statistics.median(values) if values else None


def of_role(results, role):
    return [p for p in results["programs"] if p["role"] == role]


def against_floors(results):
    """(program, floor) pairs: the clock against both floors, the design
    floor and each piece against the bare floor."""
    clock, = of_role(results, "clock")
    floor, = of_role(results, "floor")
    design, = of_role(results, "design floor")
    return [(clock, floor), (clock, design), (design, floor),
            *((piece, floor) for piece in of_role(results, "piece"))]


def compared_values(results):
    """Each figure of each program, by (figure, program): its unit and values."""
    return {(f.name, p["label"]): (f.unit, f.values(results, p["exe"]))
            for f in FIGURES for p in results["programs"]}


def render(results, folder, stem):
    """The markdown and the lag's picture in folder; their paths."""
    page = os.path.join(folder, stem + ".md")
    lag_picture = os.path.join(folder, stem + "-lag.png")
    draw_lags(results, lag_picture)
    report.write(page, text(results, folder, os.path.basename(lag_picture)))
    return [page, lag_picture]


def headline(results):
    """What the figures mean, in one line: the clock's CPU a minute against
    both floors', and the costliest piece's against the bare floor's, each
    within or beyond the rounds' spread."""
    clock, = of_role(results, "clock")
    floor, = of_role(results, "floor")
    design, = of_role(results, "design floor")

    def against(program, other, figure=""):
        mine, theirs = STEADY_CPU.values(results, program["exe"]), STEADY_CPU.values(results, other["exe"])
        ratio = report.ratio(statistics.median(mine), statistics.median(theirs))
        return f"{ratio} × the {other['label']}'s{figure} ({report.spread(mine, theirs)})"

    line = (f"idle, the clock costs {against(clock, design, ' CPU a minute')} "
            f"and {against(clock, floor)}")
    pieces = of_role(results, "piece")
    if pieces:
        costliest = max(pieces, key=lambda piece: median(results, STEADY_CPU, piece["exe"]))
        line += f"; of the pieces, {costliest['label']} costs the most, {against(costliest, floor)}"
    return report.in_short(line + ".")


def text(results, folder, lag_picture):
    return "\n\n".join([
        "# What the program costs, against the floors",
        headline(results),
        report.table(["run", ""], report.run_rows(results)),
        report.method_link(folder),
        "## The figures", figures_table(results),
        f"The clock's cold start, its first in the fresh prefix: {results['cold_start_ms']:.1f} ms.",
        "## Against the floors",
        "Each cell is the ratio of the medians; *apart* when the rounds (or starts) do not "
        "overlap, *overlap* when they do.",
        floors_table(results),
        "## Each round", rounds_table(results),
        "## The caption's lag over the timer's period", f"![The caption's lag]({lag_picture})",
        "## The programs", programs_table(results)]) + "\n"


def figures_table(results):
    s = results["settings"]
    rounds = len(results["rounds"])
    per_round = f"{s['seconds'] / s['rounds']:g} s"
    head = ["program", f"CPU to the first caption (ms), median of {rounds} rounds",
            f"CPU a minute after it (ms), median of {rounds} rounds of {per_round}",
            f"peak resident memory (KiB), median of {rounds} rounds",
            f"caption lag (ms), median / p90 / max over {s['lag_starts']} starts",
            f"start-up to the first caption (ms), median / p90 / max of {s['start_ups']} starts"]

    def row(program):
        exe = program["exe"]
        return [program["label"], *(f"{median(results, f, exe):.1f}" for f in (START_UP_CPU, STEADY_CPU)),
                f"{median(results, PEAK_MEMORY, exe):.0f}",
                report.median_p90_max(LAG.values(results, exe)),
                report.median_p90_max(START_UP.values(results, exe), 1)]
    return report.table(head, [row(p) for p in results["programs"]])


def floors_table(results):
    def cell(figure, program, floor):
        mine, theirs = figure.values(results, program["exe"]), figure.values(results, floor["exe"])
        if not mine or not theirs:
            return "—"
        apart = "overlap" if report.overlap(mine, theirs) else "apart"
        return f"{report.ratio(statistics.median(mine), statistics.median(theirs))}, *{apart}*"
    return report.table(["program", "against", *(f.name for f in FIGURES)],
                        [[program["label"], floor["label"], *(cell(f, program, floor) for f in FIGURES)]
                         for program, floor in against_floors(results)])


def rounds_table(results):
    def listed(figure, exe, digits=1):
        return ", ".join(f"{v:.{digits}f}" for v in figure.values(results, exe))
    return report.table(["program", "CPU to the first caption (ms)", "CPU a minute after it (ms)",
                         "peak resident memory (KiB)"],
                        [[p["label"], listed(START_UP_CPU, p["exe"]), listed(STEADY_CPU, p["exe"]),
                          listed(PEAK_MEMORY, p["exe"], 0)] for p in results["programs"]])


def programs_table(results):
    return report.table(["program", "exe", "size (bytes)", "imports"],
                        [[p["label"], f"`{p['exe']}`", p["size"], ", ".join(p["imports"])]
                         for p in results["programs"]])


def lag_rows(results):
    """The picture's rows, each a title and the programs drawn together:
    the clock with both floors, then each piece with the bare floor alone,
    so that no panel holds more than three programs."""
    clock, = of_role(results, "clock")
    floor, = of_role(results, "floor")
    design, = of_role(results, "design floor")
    return [("the clock and the floors", [clock, floor, design]),
            *((f"{piece['label']} against the {floor['label']}", [piece, floor])
              for piece in of_role(results, "piece"))]


def draw_lags(results, path):
    period = results["settings"]["timer_period_ms"]
    rows = lag_rows(results)
    # A program keeps its colour from row to row.
    colours = {p["exe"]: f"C{i}" for i, p in enumerate(results["programs"])}
    with report.picture(path, f"The caption's lag over fresh starts spread across the {period} ms "
                        "timer period", len(rows), 2, (11, 1 + 3.6 * len(rows)), squeeze=False) as axes:
        for (title, programs), (cdf, phase) in zip(rows, axes):
            for program in programs:
                draw_lag(results, program, colours[program["exe"]], cdf, phase)
            cdf.set_title(title, fontsize=9)
            cdf.set_xlabel("caption lag behind the second (ms)")
            cdf.set_ylabel("share of the changes seen")
            cdf.set_xlim(0, period + 20)
            cdf.legend(loc="lower right", fontsize=7)
            phase.set_title(f"{title}: each lag against its start", fontsize=9)
            phase.set_xlabel(f"start, ms after a change of the second (mod {period})")
            phase.set_ylabel("caption lag (ms)")
            phase.set_xlim(0, period)
            phase.set_ylim(0, period + 20)
            phase.legend(loc="upper right", fontsize=7)


def draw_lag(results, program, colour, cdf, phase):
    """One program's lags: their distribution, and each against its start's
    moment in the timer's period."""
    period = results["settings"]["timer_period_ms"]
    starts = results["lag_starts"][program["exe"]]
    values = sorted(LAG.values(results, program["exe"]))
    cdf.step(values, [(i + 1) / len(values) for i in range(len(values))], where="post",
             color=colour, label=program["label"])
    phase.scatter([start["phase_ms"] % period for start in starts for _ in start["lags_ms"]],
                  [v for start in starts for v in start["lags_ms"]], s=10, color=colour,
                  label=program["label"])
