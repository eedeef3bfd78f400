"""What the renderers and the compare command share: reading a results
file, the table of the run's facts that heads each rendered file, markdown
tables, the statistics they show, and the pictures' setup and saving (with
Debian's matplotlib, drawn to a file: there is no display). Nothing here
needs Wine."""

import contextlib
import json
import os
import statistics

from wineworld.checkout import ROOT

DOCS = os.path.join(ROOT, "docs")  # where the published results live
METHOD = os.path.join(DOCS, "benchmarks.md")  # how the figures are taken, by hand
FORMAT = 1  # of the results files; a reader of another refuses it
PICTURE_DPI = 90
TITLE_ROOM_IN = 0.35  # a figure's title, above its panels
SHORT_COMMIT = 7
WINE_KINDS = {"win32": "32-bit Wine, the shipped PE32 programs",
              "win64": "64-bit Wine, the programs' 64-bit twins (not the shipped PE32)"}


class ResultsError(Exception):
    """A file that is no results file of this format."""


def load(path, benchmark=None):
    """A results file's contents; of the benchmark named, when one is."""
    with open(path) as f:
        results = json.load(f)
    if results.get("format") != FORMAT:
        raise ResultsError(f"{path}: results of format {results.get('format')}, not {FORMAT}")
    if benchmark and results.get("benchmark") != benchmark:
        raise ResultsError(f"{path}: results of the {results.get('benchmark')} benchmark, "
                           f"not of the {benchmark}")
    return results


def commit(results):
    short = (results["commit"] or "no commit")[:SHORT_COMMIT]
    return short if results["clean"] else short + " with uncommitted changes"


def run_rows(results):
    """The run's facts, as rows of a table: what it measured, where and how."""
    host = results["host"]
    command = f"`{results['make']}` (`{results['script']}`)" if results["make"] else f"`{results['script']}`"
    return [["commit", commit(results)], ["date", results["date"]], ["command", command],
            ["Wine", f"{host['wine_version']}: {WINE_KINDS.get(host['wine'], host['wine'])}, "
                     f"from `{host['exe_folder']}/` of the build, on Xvfb"],
            ["cores", host["cores"]]]


def method_link(folder):
    """A link from a file in folder to the hand-written page on how the
    figures are taken: relative within the checkout, else the page's own path."""
    inside = os.path.commonpath([ROOT, os.path.abspath(folder)]) == ROOT
    target = os.path.relpath(METHOD, folder) if inside else METHOD
    return f"How the figures are taken: [{os.path.basename(METHOD)}]({target})."


def table(head, rows):
    """A markdown table: the head's cells, then each row's."""
    def line(cells):
        return "| " + " | ".join(map(str, cells)) + " |"
    return "\n".join([line(head), "|" + "---|" * len(head), *map(line, rows)])


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def median_p90_max(values, digits=0):
    """"median / p90 / max" of values, or "—" when there are none."""
    if not values:
        return "—"
    figures = (statistics.median(values), percentile(values, 90), max(values))
    return " / ".join(f"{v:.{digits}f}" for v in figures)


def ratio(a, b):
    """a / b to three places, or "—" when b is 0 or either is missing."""
    return f"{a / b:.3f}" if a is not None and b else "—"


def overlap(a, b):
    """Whether two sets of values, each a run's rounds (or starts, or
    samples), overlap: the slowest of the faster (by its median) against the
    fastest of the slower."""
    faster, slower = sorted((a, b), key=statistics.median)
    return max(faster) >= min(slower)


def spread(a, b, values="rounds"):
    """Whether a ratio of two sets of values' medians stands within their
    spread (they overlap) or beyond it, in words."""
    return f"{'within' if overlap(a, b) else 'beyond'} the {values}' spread"


def in_short(line):
    """The line under a page's title that says what its figures mean."""
    return f"**In short:** {line}"


@contextlib.contextmanager
def picture(path, title, rows, columns, size, **layout):
    """A figure of rows × columns axes, which the block draws on; then each
    gets a light grid, the figure its title, and it is saved to path."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(rows, columns, figsize=size, **layout)
    try:
        yield axes
        for ax in fig.axes:
            ax.grid(True, alpha=0.3)
        fig.suptitle(title)
        # The layout leaves the figure's title its room above the panels' own.
        fig.tight_layout(rect=(0, 0, 1, 1 - TITLE_ROOM_IN / fig.get_figheight()))
        fig.savefig(path, dpi=PICTURE_DPI)
    finally:
        plt.close(fig)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
