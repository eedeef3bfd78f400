"""What the benchmark's and the soak's results files share: the heading that
names what was measured (the commit, the command, the kind of Wine, the
host), their markdown tables and figures, and the pictures' setup and saving
(with Debian's matplotlib, drawn to a file: there is no display)."""

import contextlib
import datetime
import os
import statistics
import subprocess
from dataclasses import dataclass

from measure import percentile
from support.setting import exe_dir, programs_described
from wineworld import prefix as prefixes

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = os.path.join(ROOT, "docs")  # where the published results live
# git reads a local checkout; a host busy with the end of a world may still
# be slow at it.
GIT_WAIT_S = 30
PICTURE_DPI = 90


def commit_measured(root=ROOT):
    """The commit of the checkout at root, as a results file names it; with
    a word when the working tree differs from it."""
    def git(*args):
        return subprocess.run(["git", "-C", root, *args], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=GIT_WAIT_S, start_new_session=True).stdout.strip()
    commit = git("rev-parse", "--short", "HEAD") or "no git commit"
    return commit + (" with uncommitted changes" if git("status", "--porcelain") else "")


def wine_version(kind):
    """Wine's own word on its version, or a word on why it gave none."""
    try:
        return prefixes.wine_version(kind, os.environ)
    except prefixes.PrefixError as e:
        return f"{kind.describe()} Wine ({e})"


@dataclass(frozen=True)
class Measured:
    """What a results file names first: when, at which commit and by which
    command the figures were taken, under which Wine, on which host, and of
    which programs."""
    when: str
    commit: str
    make: str          # the make command that runs the script so, or "" when none does
    script: str        # the script's command line, every option shown
    wine: str
    cores: int
    programs: str      # which programs, under which kind of Wine, in words
    exe_folder: str    # their folder within the build

    def sentence(self):
        command = f"`{self.make}` (`{self.script}`)" if self.make else f"`{self.script}`"
        return (f"Measured {self.when} at commit {self.commit} with {command}, under {self.wine} "
                f"on Xvfb, {self.cores} cores: {self.programs}, from `{self.exe_folder}/` of the "
                "build.")


@dataclass
class Results:
    """What a run hands the code that writes its results: how it took its
    figures (each run's writer has its Method), and what they were measured
    on; the figures themselves follow in each run's own kind of Results."""
    method: object
    measured: Measured


def measured(commit, make, script, kind, build):
    """The heading's facts, at the end of a run in the harness's world;
    commit is read before the run, which may write into the tree."""
    return Measured(datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), commit, make, script,
                    wine_version(kind), os.cpu_count(), programs_described(),
                    os.path.relpath(exe_dir(), build))


def results_folder(docs, folder):
    """Where a run's results go: docs/ when they are to be published, else
    the run's own folder under the build, which leaves the checkout clean."""
    return DOCS if docs else folder


def table(head, rows):
    """A markdown table: the head's cells, then each row's."""
    def line(cells):
        return "| " + " | ".join(map(str, cells)) + " |"
    return "\n".join([line(head), "|" + "---|" * len(head), *map(line, rows)])


def median_p90_max(values, digits=0):
    """"median / p90 / max ms" of values in ms."""
    figures = (statistics.median(values), percentile(values, 90), max(values))
    return " / ".join(f"{v:.{digits}f}" for v in figures) + " ms"


def plural(n, word, suffix="s"):
    return f"{n} {word}{'' if n == 1 else suffix}"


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
        fig.tight_layout()
        fig.savefig(path, dpi=PICTURE_DPI)
    finally:
        plt.close(fig)


def write(path, text, *pictures):
    with open(path, "w") as f:
        f.write(text)
    print(f"written to {' and '.join([path, *pictures])}")
