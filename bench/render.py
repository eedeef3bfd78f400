"""Draws a results file of the program benchmark or the soak as markdown
and pictures: the one step that writes them, from the file alone.

    /usr/bin/python3 -m bench.render RESULTS.json [--out FOLDER]     (from the checkout's root)

They go beside the results file (FOLDER/ with --out), named after it:
benchmark-results.json gives benchmark-results.md and
benchmark-results-lag.png, soak-results.json soak-results.md and
soak-results.png. (Debian's interpreter: the pictures are drawn with
Debian's matplotlib.)
"""

import argparse
import os

from bench import program_report, report, soak_report

RENDERERS = {program_report.BENCHMARK: program_report.render, soak_report.BENCHMARK: soak_report.render}


def render(path, folder=None):
    """Renders the results file at path into folder (its own by default):
    the paths written."""
    results = report.load(path)
    renderer = RENDERERS.get(results["benchmark"])
    if renderer is None:
        raise report.ResultsError(f"{path}: no renderer for the {results['benchmark']} benchmark")
    folder = folder or os.path.dirname(os.path.abspath(path))
    written = renderer(results, folder, os.path.splitext(os.path.basename(path))[0])
    print(f"rendered to {' and '.join(written)}", flush=True)
    return written


def render_and_show(path):
    """Renders the results file a run has just written, and prints the
    markdown, for the run's output to end with its figures."""
    page, *_ = render(path)
    with open(page) as f:
        print("\n" + f.read(), end="", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("results")
    parser.add_argument("--out", help="the folder to write to, instead of the results file's")
    args = parser.parse_args()
    if args.out:
        os.makedirs(args.out, exist_ok=True)
    try:
        render(args.results, args.out)
    except report.ResultsError as e:
        raise SystemExit(str(e))


if __name__ == "__main__":
    main()
