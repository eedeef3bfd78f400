"""The renderer and the compare command on small results files of both
benchmarks (program-results.json and soak-results.json here, whose figures
are worked out by hand below): a fault in what writes the published tables
shows here in seconds, not at the end of an hour's soak."""

import contextlib
import copy
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import matplotlib.figure

from bench import compare, render
from wineworld.checkout import ROOT
from wineworld.registry import MODULE

# CTest runs the module as one test, bench.render.
ctest_name = "bench.render"
ctest_split = MODULE

HERE = os.path.dirname(os.path.abspath(__file__))
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The renderer draws with matplotlib, whose first import may take seconds
# on a loaded host.
RUN_WAIT_S = 120


def run(module, *args):
    """A bench command run as a shell runs it, from the checkout's root with
    nothing on PYTHONPATH: how it ended, and its output."""
    env = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    return subprocess.run([sys.executable, "-m", f"bench.{module}", *args], cwd=ROOT, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=RUN_WAIT_S, start_new_session=True)


def fixture(name):
    with open(os.path.join(HERE, name)) as f:
        return json.load(f)


def tables(markdown):
    """The markdown's tables by the heading above them ("" for the first,
    under the title), each as its rows of cells, its head left out."""
    found, heading = {}, ""
    for line in markdown.splitlines():
        if line.startswith("## "):
            heading = line[3:]
        elif line.startswith("|") and not line.startswith("|---"):
            found.setdefault(heading, []).append([cell.strip() for cell in line.strip("|").split("|")])
    return {heading: rows[1:] for heading, rows in found.items()}


def with_a_piece_more(results, exe, label, cost):
    """The results with one more piece: the menu bar's figures, under exe
    and label, its CPU a minute after the first caption cost times its own."""
    results = copy.deepcopy(results)
    menu = "bench_floor_menu.exe"
    results["programs"].append({**next(p for p in results["programs"] if p["exe"] == menu),
                                "exe": exe, "label": label})
    for round_costs in results["rounds"]:
        round_costs[exe] = {**round_costs[menu], "steady_cpu_s": round_costs[menu]["steady_cpu_s"] * cost}
    for figure in ("start_ups_ms", "lag_starts"):
        results[figure][exe] = results[figure][menu]
    return results


def without_pieces(results):
    results = copy.deepcopy(results)
    results["programs"] = [p for p in results["programs"] if p["role"] != "piece"]
    return results


def legends(ax):
    """The labels of a panel's legend, or None where it has none."""
    legend = ax.get_legend()
    return None if legend is None else [text.get_text() for text in legend.get_texts()]


def by_first(rows, cells=1):
    """A table's rows by their first cells, the rest of each row."""
    return {tuple(row[:cells]) if cells > 1 else row[0]: row[cells:] for row in rows}


class Rendered(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def render(self, name, results):
        """Renders results, written as name in the test's folder: the markdown."""
        path = os.path.join(self.folder.name, name)
        with open(path, "w") as f:
            json.dump(results, f)
        with contextlib.redirect_stdout(io.StringIO()):
            render.render(path)
        with open(os.path.splitext(path)[0] + ".md") as f:
            return f.read()

    def legends_drawn(self, name, results):
        """Renders results as render() does: the legends of the one
        picture's panels, row by row."""
        drawn = []
        save = matplotlib.figure.Figure.savefig

        def recording(figure, *args, **kwargs):
            drawn.append(figure)
            return save(figure, *args, **kwargs)
        with mock.patch.object(matplotlib.figure.Figure, "savefig", recording):
            self.render(name, results)
        (figure,) = drawn
        return [legends(ax) for ax in figure.axes]

    def assert_picture(self, markdown, name):
        self.assertIn(f"]({name})", markdown)
        with open(os.path.join(self.folder.name, name), "rb") as f:
            self.assertEqual(f.read(len(PNG_SIGNATURE)), PNG_SIGNATURE)


class ProgramResults(Rendered):
    def test_the_figures_are_each_programs_medians(self):
        markdown = self.render("benchmark-results.json", fixture("program-results.json"))
        figures = by_first(tables(markdown)["The figures"])
        # The rounds' CPU 50/60/55 ms, 30/33/36 ms over 30 s (60/66/72 ms a
        # minute), peaks 19000/19400/19200 KiB; lags 120 121 122 60 60 61 10
        # 11 10 ms; start-ups 350/360/355 ms.
        self.assertEqual(figures["trellum.exe"], ["55.0", "66.0", "19200", "60 / 121 / 122",
                                                  "355.0 / 360.0 / 360.0"])
        self.assertEqual(figures["floor"], ["42.0", "57.0", "18900", "100 / 190 / 191",
                                            "342.0 / 345.0 / 345.0"])
        self.assertEqual(list(figures), ["trellum.exe", "floor", "design floor", "floor + menu bar"])
        self.assertIn("cold start, its first in the fresh prefix: 566.4 ms", markdown)
        self.assert_picture(markdown, "benchmark-results-lag.png")

    def test_the_clock_stands_against_both_floors_and_each_piece_against_the_bare_one(self):
        against = by_first(tables(self.render("benchmark-results.json", fixture("program-results.json")))
                           ["Against the floors"], cells=2)
        self.assertEqual(list(against), [("trellum.exe", "floor"), ("trellum.exe", "design floor"),
                                         ("design floor", "floor"), ("floor + menu bar", "floor")])
        # CPU to the first caption 55 / 42 ms, its rounds apart (45 < 50);
        # a minute's 66 / 57 ms, the floor's slowest round (60) the clock's
        # fastest; against the design floor's 66 ms, 1.000.
        self.assertEqual(against[("trellum.exe", "floor")][:2], ["1.310, *apart*", "1.158, *overlap*"])
        self.assertEqual(against[("trellum.exe", "design floor")][1], "1.000, *overlap*")
        self.assertEqual(against[("floor + menu bar", "floor")][4], "1.012, *overlap*")

    def test_each_round_is_shown(self):
        rounds = by_first(tables(self.render("benchmark-results.json", fixture("program-results.json")))
                          ["Each round"])
        self.assertEqual(rounds["trellum.exe"], ["50.0, 60.0, 55.0", "60.0, 66.0, 72.0",
                                                 "19000, 19400, 19200"])


    def test_the_page_opens_with_what_its_figures_mean(self):
        # CPU a minute after the first caption: the clock 66 ms, the design
        # floor 66, the floor 57 (its slowest round, 60 ms, the clock's
        # fastest), the menu bar 62 (its fastest, 60 ms, the floor's slowest).
        # Half as much again of the clock's: 99 ms, its fastest round (90)
        # beyond the design floor's slowest (67).
        costlier = copy.deepcopy(fixture("program-results.json"))
        for round_costs in costlier["rounds"]:
            round_costs["trellum.exe"]["steady_cpu_s"] *= 1.5
        cases = {
            "pieces": (fixture("program-results.json"),
                       "idle, the clock costs 1.000 × the design floor's CPU a minute (within the "
                       "rounds' spread) and 1.158 × the floor's (within the rounds' spread); of the "
                       "pieces, floor + menu bar costs the most, 1.088 × the floor's (within the "
                       "rounds' spread)."),
            "a costlier clock, no pieces": (without_pieces(costlier),
                                            "idle, the clock costs 1.500 × the design floor's CPU a "
                                            "minute (beyond the rounds' spread) and 1.737 × the "
                                            "floor's (beyond the rounds' spread)."),
            # A second piece, at 1.2 × the menu bar's: 74.4 ms, 1.305 × the floor's.
            "a costlier piece": (with_a_piece_more(fixture("program-results.json"), "bench_floor_icon.exe",
                                                   "floor + class icon", 1.2),
                                 "idle, the clock costs 1.000 × the design floor's CPU a minute (within "
                                 "the rounds' spread) and 1.158 × the floor's (within the rounds' "
                                 "spread); of the pieces, floor + class icon costs the most, 1.305 × "
                                 "the floor's (beyond the rounds' spread)."),
        }
        for case, (results, line) in cases.items():
            with self.subTest(case):
                title, first, *_ = self.render("benchmark-results.json", results).split("\n\n")
                self.assertEqual(first, f"**In short:** {line}")

    def test_every_panel_of_the_lag_picture_has_a_legend_and_a_piece_a_row_of_its_own(self):
        floors = ["trellum.exe", "floor", "design floor"]
        cases = {
            "pieces": (fixture("program-results.json"), [floors, floors,
                                                         ["floor + menu bar", "floor"],
                                                         ["floor + menu bar", "floor"]]),
            "no pieces": (without_pieces(fixture("program-results.json")), [floors, floors]),
        }
        for case, (results, panels) in cases.items():
            with self.subTest(case):
                self.assertEqual(self.legends_drawn("benchmark-results.json", results), panels)


class SoakResults(Rendered):
    def test_the_figures_come_from_the_samples(self):
        markdown = self.render("soak-results.json", fixture("soak-results.json"))
        figures = by_first(tables(markdown)["The figures"])
        # Resident memory 20000 KiB until the warm-up's end at 1 min, 26000
        # then (28000 from 70 to 90 s, while a sound played: left out), 26100
        # from 140 s; CPU 200 ms a minute, 100 ms more at 150 s.
        self.assertEqual(figures["resident memory: at the start / after the warm-up / at the end / peak (KiB)"],
                         ["20000 / 26000 / 26100 / 28000"])
        self.assertEqual(figures["memory growth after the warm-up"], ["+100 KiB (+0.38 %)"])
        self.assertEqual(figures["CPU a minute over the first and the last third (1.0 min each) (ms)"],
                         ["200.0 / 300.0"])
        self.assertEqual(figures["caption lag: median / p90 / max (ms)"], ["75 / 76 / 76 (38 changes)"])
        self.assert_picture(markdown, "soak-results.png")

    def test_the_page_opens_with_what_its_figures_mean(self):
        whole = fixture("soak-results.json")
        broken = fixture("soak-results.json")
        broken.update(samples=broken["samples"][:1], counts=[], rounds=[], chimed=[],
                      checks=[], problems=["the run broke off after 0.1 min: ProbeError()"], passed=False)
        cases = {
            # As the figures above: memory 26000 KiB after the warm-up, 26100
            # at the end; CPU 200 and 300 ms a minute.
            "whole": (whole, "over 3 minutes, 1 of 1 quarters chimed right; after the warm-up the "
                             "clock's resident memory grew +0.38 %, and its CPU a minute over the first "
                             "and the last third (1.0 min each) was 200.0 / 300.0 ms (1.50 ×)."),
            "broken off": (broken, "0 of 0 quarters chimed right; too few samples for any other figure."),
        }
        for case, (results, line) in cases.items():
            with self.subTest(case):
                title, first, *_ = self.render("soak-results.json", results).split("\n\n")
                self.assertEqual(first, f"**In short:** {line}")

    def test_the_page_says_why_its_cpu_a_minute_is_not_the_benchmarks(self):
        markdown = self.render("soak-results.json", fixture("soak-results.json"))
        figures = markdown[markdown.index("## The figures"):markdown.index("## Handles and threads")]
        # The round, 45 to 49 s, touches the 10 s from 40 s: 0.1667 - 0.1333
        # s of CPU, of 0.7 s in all. After the warm-up, from 60 s, no round:
        # the CPU grows 33.3 or 33.4 ms each 10 s (199.8 or 200.4 ms a
        # minute, mostly the first), and 133.3 ms from 140 s.
        for told in ("not the program benchmark's", "a storm of 2000 stray messages",
                     "pressed Test Sound 15 times", "the quarters' 4 calls",
                     "took 33 ms of the 700 ms in all (5 %)", "the clock took 199.8 ms a minute (median)"):
            self.assertIn(told, figures)

    def test_every_panel_of_the_picture_has_a_legend(self):
        behind = ["round: About box, Test Sound, storm", "quarter"]
        self.assertEqual(self.legends_drawn("soak-results.json", fixture("soak-results.json")), [
            ["resident memory", *behind], ["CPU over the minute before", *behind],
            ["Windows handles", "open files (Linux)", *behind],
            ["Windows threads", "Linux threads", *behind], ["caption lag", *behind]])

    def test_the_checks_and_the_problems_give_the_result(self):
        failed = self.render("soak-results.json", fixture("soak-results.json"))
        checks = tables(failed)["Checks"]
        self.assertIn("**Result: FAIL.**", failed)
        self.assertEqual([result for _, result in checks], ["pass", "**FAIL**", "**FAIL**"])
        self.assertEqual(checks[2][0], "the counts at the end did not settle within 15 s")

        passed = fixture("soak-results.json")
        passed.update(checks=passed["checks"][:1], problems=[], passed=True)
        self.assertIn("**Result: PASS.**", self.render("soak-results.json", passed))

    def test_the_quarters_and_the_counts_are_shown(self):
        shown = tables(self.render("soak-results.json", fixture("soak-results.json")))
        self.assertEqual(shown["The quarters"], [["10:00", "4", "4", "75", "1.002, 1.000, 1.000", "right"]])
        self.assertEqual(by_first(shown["Handles and threads"])["at the end"],
                         ["3.0", "49", "3", "3", "27", "15.0"])

    def test_the_host_s_load_is_shown_where_the_run_read_it(self):
        loaded = fixture("soak-results.json")
        self.assertNotIn("host load while it ran", by_first(tables(self.render(
            "soak-results.json", loaded))[""]), "an older run's results read no load")
        loaded["host"]["load"] = {"steal_share": 0.284, "load_1min": 9.5}
        self.assertEqual(by_first(tables(self.render("soak-results.json", loaded))[""])
                         ["host load while it ran"],
                         ["28.4% of the CPU time stolen by the hypervisor; load average 9.50 "
                          "over the last minute, at the end"])

    def test_a_run_broken_off_at_its_start_still_renders_its_problem(self):
        whole = self.render("soak-results.json", fixture("soak-results.json"))
        self.assertIn("## The figures", whole)
        self.assertIn(".png)", whole)
        broken = fixture("soak-results.json")
        broken.update(samples=broken["samples"][:1], counts=[], rounds=[], chimed=[],
                      checks=[], problems=["the run broke off after 0.1 min: ProbeError()"], passed=False)
        markdown = self.render("soak-results.json", broken)
        self.assertEqual(tables(markdown)["Checks"],
                         [["the run broke off after 0.1 min: ProbeError()", "**FAIL**"]])
        self.assertNotIn("## The figures", markdown)
        self.assertNotIn(".png)", markdown)


class Compare(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def comparison(self, first, second):
        """What the compare command prints of the two results."""
        paths = []
        for name, results in (("first.json", first), ("second.json", second)):
            paths.append(os.path.join(self.folder.name, name))
            with open(paths[-1], "w") as f:
                json.dump(results, f)
        return compare.comparison(*paths)

    def compared(self, first, second):
        """The compare command's rows, by figure and program."""
        rows = [row for row in tables(self.comparison(first, second))[""] if len(row) == 6]
        return by_first(rows, cells=2)

    def test_a_costlier_clock_shows_by_its_ratio_and_rounds_apart(self):
        first = fixture("program-results.json")
        second = copy.deepcopy(first)
        for round_costs in second["rounds"]:
            round_costs["trellum.exe"]["steady_cpu_s"] *= 1.5
        rows = self.compared(first, second)
        # 60/66/72 ms a minute against 90/99/108: apart; the rest as it was.
        self.assertEqual(rows[("CPU a minute after it", "trellum.exe")],
                         ["66.0 ms", "99.0 ms", "1.500", "apart"])
        self.assertEqual(rows[("CPU to the first caption", "trellum.exe")],
                         ["55.0 ms", "55.0 ms", "1.000", "overlap"])
        self.assertEqual(rows[("CPU a minute after it", "floor")][2:], ["1.000", "overlap"])

    def test_where_the_runs_differ_stands_above_the_table_and_the_figures_still_compare(self):
        first = fixture("program-results.json")
        other = copy.deepcopy(first)
        other.update(commit="fedcba9876543210fedcba9876543210fedcba98", clean=False)
        # A run's seconds as the benchmark's float, and the same 200 ms period
        # of the timer as a float: no difference.
        other["settings"].update(seconds=12.5, rounds=2, timer_period_ms=200.0)
        other["host"].update(cores=15, wine_version="wine-9.0")
        cases = {
            "apart": (other, "**The runs differ** in commit (first 0123456, second fedcba9 with "
                             "uncommitted changes), settings (seconds first 90, second 12.5; rounds first "
                             "3, second 2), Wine (first wine-8.0 (Debian 8.0~repack-4), win32, from "
                             "`windows/`, second wine-9.0, win32, from `windows/`), cores (first 2, "
                             "second 15): some of the figures' differences may come from that."),
            "alike": (copy.deepcopy(first), "The runs agree in commit, settings, Wine and cores."),
        }
        for case, (second, line) in cases.items():
            with self.subTest(case):
                shown = self.comparison(first, second).split("\n\n")
                self.assertEqual(shown[1], line)
                self.assertIn("| caption lag | floor + menu bar | 50.0 ms | 50.0 ms | 1.000 | overlap |",
                              shown[2])

    def test_a_program_only_one_run_measured_is_left_out(self):
        first = fixture("program-results.json")
        second = copy.deepcopy(first)
        second["programs"] = [p for p in second["programs"] if p["role"] != "piece"]
        rows = self.compared(first, second)
        self.assertIn(("caption lag", "design floor"), rows)
        self.assertNotIn(("caption lag", "floor + menu bar"), rows)

    def test_soaks_compare_by_their_samples_after_the_warm_up(self):
        first = fixture("soak-results.json")
        second = copy.deepcopy(first)
        for sample in second["samples"]:
            sample["rss_kib"] += 2600
        rows = self.compared(first, second)
        # The quiet samples from 60 s: 26000 KiB five times, 26100 five times.
        self.assertEqual(rows[("resident memory, no sound playing", "trellum.exe")],
                         ["26050.0 KiB", "28650.0 KiB", "1.100", "apart"])
        self.assertEqual(rows[("caption lag", "trellum.exe")], ["75.0 ms", "75.0 ms", "1.000", "overlap"])


class CommandLines(unittest.TestCase):
    """The two commands as a shell runs them."""

    def test_render_writes_into_the_folder_asked_for(self):
        with tempfile.TemporaryDirectory() as folder:
            done = run("render", os.path.join(HERE, "soak-results.json"), "--out", folder)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            self.assertEqual(sorted(os.listdir(folder)), ["soak-results.md", "soak-results.png"])

    def test_compare_prints_its_table(self):
        path = os.path.join(HERE, "program-results.json")
        done = run("compare", path, path)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertIn("| caption lag | floor + menu bar | 50.0 ms | 50.0 ms | 1.000 | overlap |", done.stdout)

    def test_results_of_two_benchmarks_do_not_compare(self):
        done = run("compare", *(os.path.join(HERE, name)
                                for name in ("program-results.json", "soak-results.json")))
        self.assertEqual(done.returncode, 1)
        self.assertIn("not of the program", done.stderr)


if __name__ == "__main__":
    unittest.main()
