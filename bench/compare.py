"""Compares two results files of one benchmark (the program benchmark's, or
the soak's): for each figure of each program both measured, the ratio of
the medians, second to first, and whether the two runs' rounds (or starts,
or samples) overlap: the slowest of the faster run against the fastest of
the slower. Prints a markdown table, and above it where the two runs differ
in what their figures rest on: commit, settings, Wine or cores.

    /usr/bin/python3 -m bench.compare FIRST.json SECOND.json     (from the checkout's root)
"""

import argparse
import json
import statistics

from bench import program_report, report, soak_report

VALUES = {program_report.BENCHMARK: program_report.compared_values,
          soak_report.BENCHMARK: soak_report.compared_values}


def compared(first, second):
    """The table's rows: a figure of a program in both runs, with values in each."""
    mine, theirs = (VALUES[results["benchmark"]](results) for results in (first, second))
    rows = []
    for key, (unit, a) in mine.items():
        b = theirs.get(key, (unit, []))[1]
        if a and b:
            figure, program = key
            rows.append([figure, program, f"{statistics.median(a):.1f} {unit}",
                         f"{statistics.median(b):.1f} {unit}",
                         report.ratio(statistics.median(b), statistics.median(a)),
                         "overlap" if report.overlap(a, b) else "apart"])
    return rows


def wine(results):
    host = results["host"]
    return f"{host['wine_version']}, {host['wine']}, from `{host['exe_folder']}/`"


def shown(value):
    """A setting's value as the line gives it: a whole number of seconds
    alike whether it came as 180 or as 180.0."""
    return f"{value:g}" if isinstance(value, float) else json.dumps(value)


def both(a, b):
    return f"first {a}, second {b}"


def changed_settings(first, second):
    """Each setting that the two runs do not share, with its two values."""
    mine, theirs = first["settings"], second["settings"]
    return [f"{name} {both(*(shown(s[name]) if name in s else '—' for s in (mine, theirs)))}"
            for name in dict.fromkeys([*mine, *theirs]) if mine.get(name) != theirs.get(name)]


def differences(first, second):
    """Where the two runs differ in what their figures rest on (commit,
    settings, Wine, cores), in one line: the figures compare all the same."""
    found = []
    if report.commit(first) != report.commit(second):
        found.append(f"commit ({both(report.commit(first), report.commit(second))})")
    settings = changed_settings(first, second)
    if settings:
        found.append(f"settings ({'; '.join(settings)})")
    if wine(first) != wine(second):
        found.append(f"Wine ({both(wine(first), wine(second))})")
    if first["host"]["cores"] != second["host"]["cores"]:
        found.append(f"cores ({both(first['host']['cores'], second['host']['cores'])})")
    if not found:
        return "The runs agree in commit, settings, Wine and cores."
    return f"**The runs differ** in {', '.join(found)}: some of the figures' differences may come from that."


def comparison(first_path, second_path):
    first = report.load(first_path)
    second = report.load(second_path, first["benchmark"])
    if first["benchmark"] not in VALUES:
        raise report.ResultsError(f"{first_path}: nothing compares the {first['benchmark']} benchmark")
    runs = report.table(["", "results", "commit", "date", "command"],
                        [[name, f"`{path}`", report.commit(r), r["date"], f"`{r['script']}`"]
                         for name, path, r in (("first", first_path, first), ("second", second_path, second))])
    return runs + "\n\n" + differences(first, second) + "\n\n" + report.table(
        ["figure", "program", "first, median", "second, median", "second / first", "rounds"],
        compared(first, second)) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("first")
    parser.add_argument("second")
    args = parser.parse_args()
    try:
        print(comparison(args.first, args.second), end="")
    except report.ResultsError as e:
        raise SystemExit(str(e))


if __name__ == "__main__":
    main()
