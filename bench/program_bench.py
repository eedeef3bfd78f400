#!/usr/bin/python3
"""What the real program costs under Wine, against the floor: a bare Win32
program (bench/floor.cpp) that does only what a caption clock cannot do
without. Both run side by side, idle, in a private Wine world; the figures
are CPU time (user + system), peak resident memory, the lag of the caption
behind the true change of the second over starts spread across the timer's
period, the time from a start to the first time caption, and the size and
imports of the exe.

    /usr/bin/python3 bench/program_bench.py BUILD_DIR [--seconds 180] [--rounds 6]
                                            [--lag-starts 20] [--start-ups 20] [--docs]

The results and their picture go to BUILD_DIR/bench/, or with --docs to
docs/, where the published figures live. (Debian's interpreter: the picture
is drawn with Debian's matplotlib.)
"""

import argparse
import datetime
import math
import os
import random
import statistics
import subprocess
import time

from measure import commit_measured, cpu_seconds, percentile, status_kib
from support import harness
from support.names import MAIN_CLASS
from wineworld import kind as kinds
from wineworld import world as worlds

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = {"trellum.exe": MAIN_CLASS, "bench_floor.exe": "BenchFloor",
            "bench_floor_winmm.exe": "BenchFloorWinmm"}
START_UP_PROGRAMS = ["trellum.exe", "bench_floor.exe"]
TIMER_PERIOD_MS = 200  # the clock's and the floor's alike
LAG_WATCH_MS = 3100    # three changes of the second per start
CAPTION_PREFIX = "Aktuelle Uhrzeit:"  # the time caption, the clock's and the floor's
# The idle cost is read from this long after the windows show: a warm
# start's first caption comes within half a second of its start.
PAST_START_UP_S = 3

# How long each step may take. Every start but the very first comes in a
# prefix whose desktop runs already (a warm start); the rounds start three
# programs at once.
START_UP_WAIT_MS = 30000  # the cold start, the first, waits for Wine's desktop
WINDOW_WAIT_S = 15        # a warm start's window, three starting at once on a loaded host
SHOWN_WINDOW_WAIT_S = 5   # a window whose caption the probe has seen already
PID_WAIT_S = 5            # the loader has become the program by the time its window shows
CAPTION_WAIT_S = 5        # the first time caption: a timer period after the window, on a busy host
EXIT_WAIT_S = 15          # a program ends on WM_CLOSE at once; Wine's end of it may lag on a loaded host
# Wine kills a process whose Unix side lingers half a second after its last
# thread has ended; this leaves that room on a loaded host.
UNIX_END_WAIT_S = 5
# A sleep may wake a few ms late: the last of a wait for a phase is spun.
SPIN_S = 0.003
OBJDUMP_WAIT_S = 30       # objdump reads a small file at once, even on a loaded host


def checked_pid(proc, exe_name):
    """The Linux process of a program started with `wine`: the loader
    becomes the program (other Wine worlds on the machine run programs of
    the same name, so a search by name could find theirs)."""
    with open(f"/proc/{proc.pid}/comm") as f:
        comm = f.read().strip()
    if comm != exe_name[:15]:  # the kernel keeps 15 characters
        return None
    return proc.pid


def at_phase(offset_ms):
    """Waits for offset_ms after the next change of the second, and returns
    that moment. The local clock the programs read is this one shifted by
    whole seconds (the TZ offset), so its fraction of the second is ours."""
    target = math.floor(time.time()) + 1 + offset_ms / 1000
    time.sleep(max(0.0, target - time.time() - SPIN_S))
    while time.time() < target:
        pass
    return time.time()


def lags_seen(starts):
    """Every lag seen, over a program's starts ((phase, lags) each)."""
    return [v for _, seen in starts for v in seen]


class Bench:
    def __init__(self, harness, exe_dir):
        self.h = harness
        self.exe_dir = exe_dir
        # Idle means no chime: the local clock starts at a minute past an
        # hour, and the whole run ends long before a quarter past.
        self.tz, _ = harness.tz_placing_local_time(10 * 3600 + 60)
        self.probe = harness.Probe(self.tz)

    def start_up(self, starts):
        """The time from CreateProcess, made by the probe (a Windows program
        that runs in the prefix already), to the first time caption of the
        new process, which the probe polls every millisecond on one clock:
        for the clock and the floor, in fresh processes, taking turns, the
        k-th pair started k * period / starts after a change of the second.
        The very first start, in the fresh prefix, also waits for Wine's
        desktop to start: it is the cold start, of the clock, kept apart."""
        cold = self.one_start_up(START_UP_PROGRAMS[0])
        print(f"  the cold start: {START_UP_PROGRAMS[0]} {cold:.1f} ms", flush=True)
        times = {exe: [] for exe in START_UP_PROGRAMS}
        for k in range(starts):
            offset = k * TIMER_PERIOD_MS / starts
            order = START_UP_PROGRAMS if k % 2 == 0 else START_UP_PROGRAMS[::-1]
            for exe in order:
                at_phase(offset)
                times[exe].append(self.one_start_up(exe))
            print(f"  start {k + 1}/{starts}, {offset:.0f} ms after the second: " + ", ".join(
                f"{exe} {times[exe][-1]:.1f} ms" for exe in START_UP_PROGRAMS if times[exe]),
                flush=True)
        return times, cold

    def one_start_up(self, exe):
        path = self.h.windows_path(os.path.join(self.exe_dir, exe))
        if " " in path:
            raise SystemExit(f"the probe takes a program's path as one word: {path}")
        answer = self.probe.cmd("start-to-caption", START_UP_WAIT_MS, path, CAPTION_PREFIX)[0]
        if len(answer) != 2:
            raise SystemExit(f"{exe} showed no time caption: {answer}")
        ms, pid = float(answer[0]), int(answer[1])
        window = self.h.wait_for(lambda: next(iter(w for w in self.probe.find(cls=PROGRAMS[exe])
                                                   if w.pid == pid), None),
                                 SHOWN_WINDOW_WAIT_S, what=exe)
        self.probe.post(window.hwnd, self.h.WM_CLOSE)
        self.check_exit_code(exe, pid)  # the probe holds the process it started
        return ms

    def start(self, order):
        procs = {}
        for exe in order:
            procs[exe] = self.h.start_program([os.path.join(self.exe_dir, exe)], self.exe_dir,
                                              {"TZ": self.tz})
        windows = {exe: self.held_window(exe) for exe in PROGRAMS}
        pids = {exe: self.h.wait_for(lambda e=exe: checked_pid(procs[e], e), PID_WAIT_S, what=exe)
                for exe in PROGRAMS}
        return procs, windows, pids

    def held_window(self, exe):
        """The program's window, its process held by the probe: Windows
        keeps the exit code of a process held open."""
        window = self.h.wait_for(lambda: next(iter(self.probe.find(cls=PROGRAMS[exe])), None),
                                 WINDOW_WAIT_S, what=exe)
        if not self.probe.hold_process(window.pid):
            raise SystemExit(f"the probe could not hold {exe}'s process")
        return window

    def stop(self, procs, windows):
        for w in windows.values():
            self.probe.post(w.hwnd, self.h.WM_CLOSE)
        for exe, proc in procs.items():
            self.check_exit_code(exe, windows[exe].pid)
            self.wait_unix_end(exe, proc)

    def check_exit_code(self, exe, pid):
        """Windows' own exit code of the process, held by the probe. Wine's
        status of the Unix process may say -9 for a clean exit: Wine kills
        (SIGKILL) a process whose Unix side lingers after its end."""
        code = self.probe.exit_code(pid, EXIT_WAIT_S * 1000)
        if code != 0:
            raise SystemExit(f"{exe} ended with {code}")

    @staticmethod
    def wait_unix_end(exe, proc):
        """Until the Unix side of an ended program has gone too, so that no
        round runs beside the last one's remains."""
        try:
            proc.wait(UNIX_END_WAIT_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(UNIX_END_WAIT_S)
            raise SystemExit(f"{exe}'s process lingered {UNIX_END_WAIT_S} s after its end")

    def cost_rounds(self, seconds, rounds):
        """CPU seconds and peak memory of each program, round by round."""
        results = []
        for r in range(rounds):
            order = list(PROGRAMS) if r % 2 == 0 else list(reversed(PROGRAMS))
            procs, windows, pids = self.start(order)
            time.sleep(PAST_START_UP_S)
            before = {exe: cpu_seconds(pid) for exe, pid in pids.items()}
            time.sleep(seconds)
            row = {exe: (cpu_seconds(pid) - before[exe], status_kib(pid, "VmHWM"))
                   for exe, pid in pids.items()}
            self.stop(procs, windows)
            results.append(row)
            print(f"  round {r + 1}: " + ", ".join(
                f"{exe} {cpu * 1000:.1f} ms CPU, {rss} KiB peak" for exe, (cpu, rss) in row.items()),
                flush=True)
        return results

    def caption_lag(self, starts):
        """The caption's lag behind the second, over fresh starts of each
        program at k * period / starts after a change of the second: within
        one run the lag is the phase of the 200 ms timer against the second,
        which the start sets. The programs take turns, one at a time."""
        # A fresh placing: the whole sampling keeps clear of a quarter.
        self.tz, _ = self.h.tz_placing_local_time(10 * 3600 + 60)
        self.probe.close()
        self.probe = self.h.Probe(self.tz)
        runs = {exe: [] for exe in PROGRAMS}
        for k in range(starts):
            offset = k * TIMER_PERIOD_MS / starts
            order = list(PROGRAMS)[k % len(PROGRAMS):] + list(PROGRAMS)[:k % len(PROGRAMS)]
            for exe in order:
                runs[exe].append(self.one_start(exe, offset))
            print(f"  start {k + 1}/{starts}, {offset:.0f} ms after the second: " + ", ".join(
                f"{exe} {'/'.join(map(str, runs[exe][-1][1]))} ms" for exe in PROGRAMS), flush=True)
        return runs

    def one_start(self, exe, offset_ms):
        """Starts exe offset_ms after a change of the second; returns the
        start's phase in the second (ms) and the lags seen."""
        h = self.h
        launched = at_phase(offset_ms)
        proc = h.start_program([os.path.join(self.exe_dir, exe)], self.exe_dir, {"TZ": self.tz})
        window = self.held_window(exe)
        h.wait_for(lambda: h.CAPTION_RE.match(self.probe.text(window.hwnd)), CAPTION_WAIT_S,
                   what=f"{exe}'s caption to show the time")
        lags = [int(r[0]) for r in self.probe.cmd("lag", hex(window.hwnd), LAG_WATCH_MS)]
        self.stop({exe: proc}, {exe: window})
        return (launched % 1) * 1000, lags


def draw_lags(runs, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (cdf, phase) = plt.subplots(1, 2, figsize=(11, 4.2))
    for exe, color in zip(PROGRAMS, ("tab:red", "tab:blue", "tab:green")):
        values = sorted(lags_seen(runs[exe]))
        cdf.step(values, [(i + 1) / len(values) for i in range(len(values))], where="post",
                 color=color, label=exe)
        phase.scatter([start % TIMER_PERIOD_MS for start, seen in runs[exe] for _ in seen],
                      lags_seen(runs[exe]), s=10, color=color, label=exe)
    cdf.set_xlabel("caption lag behind the second (ms)")
    cdf.set_ylabel("share of the changes seen")
    cdf.set_xlim(0, TIMER_PERIOD_MS + 20)
    cdf.legend(loc="lower right", fontsize=8)
    phase.set_xlabel(f"start, ms after a change of the second (mod {TIMER_PERIOD_MS})")
    phase.set_ylabel("caption lag (ms)")
    phase.set_xlim(0, TIMER_PERIOD_MS)
    phase.set_ylim(0, TIMER_PERIOD_MS + 20)
    for ax in (cdf, phase):
        ax.grid(True, alpha=0.3)
    fig.suptitle("The caption's lag over fresh starts spread across the 200 ms timer period")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def start_up_phase(runs):
    """Where in the period a program's timer lands after its start: the
    circular mean of (lag - start offset) mod period, and its spread, in ms."""
    angles = [2 * math.pi * ((v - start) % TIMER_PERIOD_MS) / TIMER_PERIOD_MS
              for start, seen in runs for v in seen[:1]]
    c = sum(map(math.cos, angles)) / len(angles)
    s = sum(map(math.sin, angles)) / len(angles)
    mean = (math.atan2(s, c) / (2 * math.pi) * TIMER_PERIOD_MS) % TIMER_PERIOD_MS
    spread = math.sqrt(-2 * math.log(max(math.hypot(c, s), 1e-9))) * TIMER_PERIOD_MS / (2 * math.pi)
    return mean, spread


def median_difference_interval(a, b, rounds=2000):
    """A 95 % bootstrap interval of median(a) - median(b), resampling whole
    starts (a start's lags share one phase)."""
    rng = random.Random(20261218)
    diffs = sorted(
        statistics.median(lags_seen(rng.choices(a, k=len(a))))
        - statistics.median(lags_seen(rng.choices(b, k=len(b))))
        for _ in range(rounds))
    return diffs[int(0.025 * rounds)], diffs[int(0.975 * rounds)]


def paired_shift(a, b):
    """How much later a's timer landed than b's after starts at the same
    offset, on the period's circle: mean, spread and standard error, in ms."""
    half = TIMER_PERIOD_MS / 2
    d = [(x[1][0] - y[1][0] + half) % TIMER_PERIOD_MS - half for x, y in zip(a, b)]
    spread = statistics.stdev(d) if len(d) > 1 else 0.0
    return statistics.fmean(d), spread, spread / math.sqrt(len(d))


def start_up_section(times, cold, starts):
    """The start-up figures and what they say, computed from them."""
    real, floor = START_UP_PROGRAMS
    rows = ["| program | median | p90 | max | min |", "|---|---|---|---|---|"]
    for exe in START_UP_PROGRAMS:
        v = times[exe]
        rows.append(f"| {exe} | {statistics.median(v):.1f} ms | {percentile(v, 90):.1f} ms "
                    f"| {max(v):.1f} ms | {min(v):.1f} ms |")
    ratios = [f"{name} {fn(times[real]) / fn(times[floor]):.2f}"
              for name, fn in (("median", statistics.median), ("p90", lambda v: percentile(v, 90)),
                               ("max", max))]
    difference = statistics.median(times[real]) - statistics.median(times[floor])
    return "\n".join(rows) + f"""

The clock against the floor: {", ".join(ratios)} (the clock's median is
{difference:+.1f} ms from the floor's). The cold start, the clock's first in the
fresh prefix (the first window there, which may wait for Wine's desktop to
start): {cold:.0f} ms.

How it was taken: a Windows program already running in the prefix (the
probe, `winprobe.exe start-to-caption`) starts the program with
`CreateProcess` and polls the new process's windows every millisecond for a
caption that begins "{CAPTION_PREFIX}"; both moments are read on one clock
(`QueryPerformanceCounter`). Each program was started {starts} times after the
cold start, in fresh processes, taking turns, the k-th pair k × {TIMER_PERIOD_MS / starts:g} ms after a
change of the second (k = 0 … {starts - 1}), so that the starts spread over the
200 ms timer's phase; each was closed before the next start.
"""


def lag_comparison(runs):
    real, floor, _ = PROGRAMS
    rows = ["| program | median / p90 / max | smallest | the timer's phase after the start, "
            "mean ± spread |", "|---|---|---|---|"]
    for exe in PROGRAMS:
        v = lags_seen(runs[exe])
        mean, spread = start_up_phase(runs[exe])
        rows.append(f"| {exe} | {statistics.median(v):.0f} / {percentile(v, 90):.0f} / {max(v)} ms "
                    f"| {min(v)} ms | {mean:.0f} ± {spread:.0f} ms |")
    lags = {exe: lags_seen(runs[exe]) for exe in (real, floor)}
    diff = statistics.median(lags[real]) - statistics.median(lags[floor])
    lo, hi = median_difference_interval(runs[real], runs[floor])
    shift, spread, error = paired_shift(runs[real], runs[floor])
    steadiness = max(max(seen) - min(seen) for exe in PROGRAMS for _, seen in runs[exe])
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
    ranges = "; ".join(f"{exe}'s from {min(lags_seen(runs[exe]))} to {max(lags_seen(runs[exe]))} ms, "
                       f"median {statistics.median(lags_seen(runs[exe])):.0f} ms" for exe in PROGRAMS)
    return "\n".join(rows) + f"""

{verdict} Start for start, at the same offset, the clock's timer landed
{shift:+.0f} ± {error:.0f} ms (mean ± standard error; spread {spread:.0f} ms) from the floor's,
{shows}. The lags seen ran: {ranges}. Within one run the lag moved by
{steadiness} ms at the most.

Why a lag depends on the start: a program's first tick comes a start-up time
after it is started, and then every {TIMER_PERIOD_MS} ms, so its caption changes
(start moment + start-up − second) mod {TIMER_PERIOD_MS} ms after the second, plus
the few milliseconds a tick takes to reach the caption; the right-hand
picture plots each lag against its start's offset. The clock does more than
the floor before it arms its timer (two window classes, its icon and menu, the
instance mutex, two windows); both compare only the second at each tick.
"""


def imports_of(exe):
    # (The x86-64 objdump reads the PE32 and the 64-bit twins alike.)
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, check=True, timeout=OBJDUMP_WAIT_S,
                          start_new_session=True).stdout
    return [line.split(":", 1)[1].strip() for line in dump.splitlines() if "DLL Name:" in line]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=180, help="idle time per program in all")
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--lag-starts", type=int, default=20,
                        help="fresh starts of each program, spread over the timer's period")
    parser.add_argument("--start-ups", type=int, default=20,
                        help="fresh starts of the clock and of the floor, timed to their caption")
    parser.add_argument("--docs", action="store_true",
                        help="write the results to docs/ instead of BUILD_DIR/bench/")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    commit = commit_measured(ROOT)  # before the run writes its results into the tree
    out_dir = os.path.join(ROOT, "docs") if args.docs else os.path.join(build, "bench")
    os.makedirs(out_dir, exist_ok=True)
    results = os.path.join(out_dir, "benchmark-results.md")
    kind = kinds.choose(os.environ.get(kinds.FORCE_VARIABLE))
    exe_dir = os.path.join(build, kind.exe_folder)
    state = os.path.join(build, "bench-wine")
    world = worlds.start(state, kind)
    harness.use(world, exe_dir)
    print(f"measuring {harness.programs_described()}", flush=True)

    try:
        bench = Bench(harness, exe_dir)
        # First, while the prefix is fresh: its first start is the cold one.
        print(f"start-up: {args.start_ups} starts of the clock and of the floor, "
              f"{TIMER_PERIOD_MS / args.start_ups:g} ms apart in the timer's period", flush=True)
        start_ups, cold = bench.start_up(args.start_ups)
        print(f"idle cost: {args.rounds} rounds of {args.seconds / args.rounds:.0f} s, "
              "both programs side by side", flush=True)
        rounds = bench.cost_rounds(args.seconds / args.rounds, args.rounds)
        print(f"caption lag: {args.lag_starts} starts of each program, "
              f"{TIMER_PERIOD_MS / args.lag_starts:g} ms apart in the timer's period", flush=True)
        runs = bench.caption_lag(args.lag_starts)
        bench.probe.close()
    finally:
        worlds.stop(state)

    real, floor, floor_mm = PROGRAMS
    cpu = {exe: sum(r[exe][0] for r in rounds) for exe in PROGRAMS}
    rss = {exe: max(r[exe][1] for r in rounds) for exe in PROGRAMS}

    def ratio(a, b):
        return f"{a / b:.3f}" if b else "n/a"

    lags = {exe: lags_seen(runs[exe]) for exe in PROGRAMS}

    def lag(exe):
        v = lags[exe]
        return (f"{statistics.median(v):.0f} / {percentile(v, 90):.0f} / {max(v):.0f} ms "
                f"({len(runs[exe])} starts, {len(v)} changes)") if v else "no changes seen"

    def row(figure, cell, ratio_of=None):
        cells = " | ".join(cell(exe) for exe in PROGRAMS)
        ratios = " | ".join(ratio(ratio_of[exe], ratio_of[floor]) if exe in (ratio_of or {})
                            else "" for exe in (real, floor_mm))
        return f"| {figure} | {cells} | {ratios} |"

    table = "\n".join([
        f"| figure | {real} | floor | floor + WINMM | {real} / floor | floor + WINMM / floor |",
        "|---|---|---|---|---|---|",
        row(f"CPU time, user + system, over {args.seconds:.0f} s idle",
            lambda e: f"{cpu[e] * 1000:.1f} ms", cpu),
        row("CPU time per round (ms)",
            lambda e: ", ".join(f"{r[e][0] * 1000:.1f}" for r in rounds)),
        row("peak resident memory", lambda e: f"{rss[e]} KiB", rss),
        row("caption lag behind the second: median / p90 / max", lag),
        row(f"start-up to the first time caption: median / p90 / max ({args.start_ups} starts)",
            lambda e: (f"{statistics.median(start_ups[e]):.1f} / {percentile(start_ups[e], 90):.1f}"
                       f" / {max(start_ups[e]):.1f} ms") if e in start_ups else "—",
            {e: statistics.median(v) for e, v in start_ups.items()}),
        row("size of the exe", lambda e: f"{os.path.getsize(os.path.join(exe_dir, e))} bytes"),
        row("imports", lambda e: ", ".join(imports_of(os.path.join(exe_dir, e)))),
    ])
    print()
    print(table)

    wine_version = subprocess.run(kind.wine("--version"), capture_output=True, text=True).stdout
    command = (f"bench/program_bench.py {args.build} --seconds {args.seconds:g} "
               f"--rounds {args.rounds} --lag-starts {args.lag_starts} "
               f"--start-ups {args.start_ups}"
               + (" --docs" if args.docs else ""))
    picture = os.path.join(out_dir, "benchmark-results-lag.png")
    draw_lags(runs, picture)
    with open(results, "w") as f:
        f.write(f"""# What the program costs, against the floor

Measured {datetime.date.today().isoformat()} at commit {commit} with `make bench-program{' DOCS=1' if args.docs else ''}`
(`{command}`), under {wine_version.strip()} on Xvfb, {os.cpu_count()} cores:
{harness.programs_described()}, from `{os.path.relpath(exe_dir, build)}/` of the build.
The floor is `bench/floor.cpp`: a minimised window, a 200 ms timer, the local
time read at each tick and the same caption text written once a second;
"floor + WINMM" is the same program with the multimedia library linked, which
any program that plays a sound loads. The three programs ran side by side, idle, in fresh processes each round, with their
local clock placed (by `TZ`) at the start of an hour's second minute, so that
no chime fell in the run: the floor plays no sound, and the first sound call
loads Wine's whole audio stack. CPU time is
that of the program's own process, ended threads included (Wine's server and
X work are not in it);
the lag is how long after the true change of the second, on the local clock,
another process saw the caption change, polling every millisecond.

{table}

## The caption's lag over the timer's period

Within one run the lag is the phase of the 200 ms timer against the second,
which the moment the program starts sets. So each
program was started {args.lag_starts} times, alone, at k × {TIMER_PERIOD_MS / args.lag_starts:g} ms
after a change of the second (k = 0 … {args.lag_starts - 1}; the local clock the programs
read is the benchmark's own shifted by the whole seconds of `TZ`), and its caption
watched for {LAG_WATCH_MS} ms; the figures are over all the changes seen.

![The caption's lag: distribution and phase]({os.path.basename(picture)})

{lag_comparison(runs)}
## Start-up: from CreateProcess to the first time caption

{start_up_section(start_ups, cold, args.start_ups)}""")
    print(f"\nwritten to {results} and {picture}")


if __name__ == "__main__":
    main()
