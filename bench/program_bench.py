"""What the real program costs under Wine, against two floors built from
bench/floor.cpp: the bare floor, only what a caption clock cannot do
without, and the design floor, which adds what the clock's design requires
(the menu bar, the class icon, the hidden window, WM_TIMER handed on to
DefWindowProcA, WINMM linked). With --pieces, one floor per piece runs
beside them. All run side by side, idle, in a private Wine world; the
figures are CPU time up to the first time caption and per minute after
it, peak resident memory, the caption's lag behind the second over starts
spread across the timer's period, the time from a start to the first time
caption, and each exe's size and imports (docs/benchmarks.md tells how).

    /usr/bin/python3 -m bench.program_bench BUILD_DIR [OPTIONS]     (--help: each, and its default)

Writes every sample to a results file, BUILD_DIR/bench/benchmark-results.json
(benchmark-results-pieces.json with --pieces; with --docs docs/'s, where the
published figures live), and renders it (bench.render) beside it. It
runs from the checkout's root, where Python finds every package of the
checkout; Debian's interpreter, for the picture is drawn with Debian's
matplotlib.
"""

import argparse
import math
import os
import time
from dataclasses import dataclass

from bench import measure, program_report, render, report
from bench.measure import cpu_seconds, status_kib
from pendrillo.names import CAPTION_PREFIX, CAPTION_RE, MAIN_CLASS
from pendrillo.clock import held_main_window, running_clock
from pendrillo.local_time import tz_placing_local_time
from wineworld.current import start_program, world, world_of_its_own
from wineworld.win32 import WM_CLOSE
from tools.pe_file import PeFile
from wineworld.probe import Probe
from wineworld.processes import DONE, end_process, poll
from wineworld.waits import END_S, MOMENT_S, WINE_STEP_S, scaled, wait

# A run with the pieces is published beside one without.
RESULTS_NAME = "benchmark-results.json"
PIECES_RESULTS_NAME = "benchmark-results-pieces.json"


@dataclass(frozen=True)
class Program:
    exe: str
    role: str         # "clock", "floor", "design floor" or "piece"
    label: str        # as the results name it
    cls: str          # its main window's class: a floor's is its target's name


def floor(name, role, label):
    return Program(f"{name}.exe", role, label, name)


CLOCK = Program("trellum.exe", "clock", "trellum.exe", MAIN_CLASS)
FLOORS = (floor("bench_floor", "floor", "floor"), floor("bench_floor_design", "design floor", "design floor"))
# Each piece of the design floor alone on the bare floor (cmake/windows.cmake).
PIECES = (floor("bench_floor_menu", "piece", "floor + menu bar"),
          floor("bench_floor_icon", "piece", "floor + class icon"),
          floor("bench_floor_hidden", "piece", "floor + hidden window"),
          floor("bench_floor_timer", "piece", "floor + WM_TIMER to DefWindowProcA"),
          floor("bench_floor_winmm", "piece", "floor + WINMM"))
TIMER_PERIOD_MS = 200  # the clock's and the floors' alike
LAG_WATCH_MS = 3100    # three changes of the second per start
# Often enough that an idle program's CPU in the time between its first
# caption and its reading is lost in the start-up's.
CAPTION_POLL_S = 0.01

# How long each step may take (wineworld.waits). Every start but the very
# first comes in a prefix whose desktop runs already (a warm start); the
# rounds start all the programs at once, eight windows on a loaded host in
# a program's end's time. The cold start, the first, waits for Wine's
# desktop: one of Wine's longer steps. Wine kills a process whose Unix
# side lingers half a second after its last thread has ended; a moment
# leaves that room on a loaded host.
# A sleep may wake a few ms late: the last of a wait for a phase is spun.
SPIN_S = 0.003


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


def imports_of(exe):
    with open(exe, "rb") as f:
        return PeFile(f.read()).imports()


def described(program, exe_dir):
    """A program as the results file lists it: its part, and its exe's size and imports."""
    path = os.path.join(exe_dir, program.exe)
    return {"exe": program.exe, "role": program.role, "label": program.label,
            "size": os.path.getsize(path), "imports": imports_of(path)}


@dataclass
class Running:
    """Programs started with `wine`, by exe: their Popen, their window
    (its process held by the probe for its exit code) and Linux pid."""
    procs: dict
    windows: dict
    pids: dict


class Bench:
    def __init__(self, exe_dir, programs):
        self.exe_dir = exe_dir
        self.programs = programs
        self.exes = [p.exe for p in programs]
        self.classes = {p.exe: p.cls for p in programs}
        # Idle means no chime: the local clock starts at a minute past an
        # hour, and the whole run ends long before a quarter past.
        self.tz, _ = tz_placing_local_time(10 * 3600 + 60)
        self.probe = Probe(world(), self.tz)

    def start_up(self, starts):
        """The time from CreateProcess, made by the probe (a Windows program
        that runs in the prefix already), to the first time caption of the
        new process, which the probe polls every millisecond on one clock:
        for each program, in fresh processes, taking turns, the k-th turn
        started k * period / starts after a change of the second. The very
        first start, in the fresh prefix, also waits for Wine's desktop to
        start: it is the cold start, of the clock, kept apart."""
        cold = self.one_start_up(CLOCK.exe)
        print(f"  the cold start: {CLOCK.exe} {cold:.1f} ms", flush=True)
        times = {exe: [] for exe in self.exes}
        for k in range(starts):
            offset = k * TIMER_PERIOD_MS / starts
            for exe in self.turn(k):
                at_phase(offset)
                times[exe].append(self.one_start_up(exe))
            print(f"  start {k + 1}/{starts}, {offset:.0f} ms after the second: " + ", ".join(
                f"{exe} {times[exe][-1]:.1f} ms" for exe in self.exes), flush=True)
        return times, cold

    def turn(self, k):
        """The programs in the k-th turn's order: each goes first in turn."""
        shift = k % len(self.exes)
        return self.exes[shift:] + self.exes[:shift]

    def one_start_up(self, exe):
        # By its name in the probe's working folder, the programs' own: the
        # probe's words hold no space, and the checkout's path may.
        answer = self.probe.cmd("start-to-caption", scaled(WINE_STEP_S) * 1000, exe,
                                CAPTION_PREFIX)[0]
        if len(answer) != 2:
            raise SystemExit(f"{exe} showed no time caption: {answer}")
        ms, pid = float(answer[0]), int(answer[1])  # the probe holds the process
        # A window whose caption the probe has seen already.
        window = wait(lambda: [w for w in self.probe.find(cls=self.classes[exe]) if w.pid == pid],
                      f"the window of {exe}", MOMENT_S)[0]
        self.probe.post(window.hwnd, WM_CLOSE)
        self.check_exit_code(exe, pid)
        return ms

    def start_one(self, exe):
        return start_program([os.path.join(self.exe_dir, exe)], self.exe_dir, {"TZ": self.tz})

    def start(self, order):
        """The programs started side by side, each once its window shows,
        its process held by the probe (held_main_window)."""
        procs = {exe: self.start_one(exe) for exe in order}
        windows = {exe: held_main_window(self.probe, END_S, self.classes[exe]) for exe in order}
        # The loader has become the program by the time its window shows.
        pids = {exe: wait(lambda e=exe: checked_pid(procs[e], e), f"the process of {exe}",
                          MOMENT_S) for exe in order}
        return Running(procs, windows, pids)

    def stop(self, running):
        for window in running.windows.values():
            self.probe.post(window.hwnd, WM_CLOSE)
        for exe, proc in running.procs.items():
            self.check_exit_code(exe, running.windows[exe].pid)
            self.wait_unix_end(exe, proc)

    def check_exit_code(self, exe, pid):
        """Windows' own exit code of the process, held by the probe
        (wineworld.probe says why not Wine's)."""
        code = self.probe.exit_code(pid, scaled(END_S) * 1000)
        if code != 0:
            raise SystemExit(f"{exe} ended with {code}")

    @staticmethod
    def wait_unix_end(exe, proc):
        """Until the Unix side of an ended program has gone too, so that no
        round runs beside the last one's remains."""
        if poll(lambda: proc.poll() is not None, scaled(MOMENT_S)) != DONE:
            end_process(proc, grace=0)
            raise SystemExit(f"{exe}'s process lingered {scaled(MOMENT_S)} s after its end")

    def cost_rounds(self, seconds, rounds):
        """Each program's CPU up to its first time caption and after it, and
        its peak memory, round by round."""
        results = []
        for r in range(rounds):
            order = self.exes if r % 2 == 0 else self.exes[::-1]
            costs = self.cost_round(order, seconds)
            results.append(costs)
            print(f"  round {r + 1}, CPU to the first caption / a minute after it, peak memory: "
                  + ", ".join(f"{exe} {c['start_up_cpu_s'] * 1000:.1f} / "
                              f"{c['steady_cpu_s'] * 1000 / (c['steady_s'] / 60):.1f} ms, "
                              f"{c['peak_kib']} KiB" for exe, c in costs.items()), flush=True)
        return results

    def cost_round(self, order, seconds):
        """The programs started side by side, and left idle for seconds
        after the last of their first time captions."""
        running = self.start(order)
        first = self.first_captions(running)
        time.sleep(seconds)
        costs = {}
        for exe in self.exes:
            pid = running.pids[exe]
            seen, cpu = first[exe]
            costs[exe] = {"start_up_cpu_s": cpu, "steady_cpu_s": cpu_seconds(pid) - cpu,
                          "steady_s": time.monotonic() - seen, "peak_kib": status_kib(pid, "VmHWM")}
        self.stop(running)
        return costs

    def first_captions(self, running):
        """When each program's first time caption was seen, and the CPU time
        of its process then, the programs polled in turn until all show one."""
        seen, read = {}, {}

        def all_seen():
            for exe, window in running.windows.items():
                if exe not in seen:
                    read[exe] = self.probe.text(window.hwnd)
                    if CAPTION_RE.match(read[exe]):
                        seen[exe] = (time.monotonic(), cpu_seconds(running.pids[exe]))
            return len(seen) == len(running.windows)

        # A timer period after the window, on a busy host.
        wait(all_seen, "the first time captions", MOMENT_S, interval=CAPTION_POLL_S,
             show=lambda _: f"the captions {read}")
        return seen

    def caption_lag(self, starts):
        """The caption's lag behind the second, over fresh starts of each
        program at k * period / starts after a change of the second: within
        one run the lag is the phase of the 200 ms timer against the second,
        which the start sets. The programs take turns, one at a time."""
        # A fresh placing: the whole sampling keeps clear of a quarter.
        self.tz, _ = tz_placing_local_time(10 * 3600 + 60)
        self.probe.close()
        self.probe = Probe(world(), self.tz)
        runs = {exe: [] for exe in self.exes}
        for k in range(starts):
            offset = k * TIMER_PERIOD_MS / starts
            for exe in self.turn(k):
                runs[exe].append(self.one_start(exe, offset))
            print(f"  start {k + 1}/{starts}, {offset:.0f} ms after the second: " + ", ".join(
                f"{exe} {'/'.join(map(str, runs[exe][-1]['lags_ms']))} ms" for exe in self.exes),
                flush=True)
        return runs

    def one_start(self, exe, offset_ms):
        """Starts exe offset_ms after a change of the second; the start's
        phase in the second and the lags seen."""
        launched = at_phase(offset_ms)
        proc, window = running_clock(self.probe, lambda: self.start_one(exe),
                                     window_wait=END_S, caption_wait=MOMENT_S,
                                     cls=self.classes[exe])
        lags = [int(r[0]) for r in self.probe.cmd("lag", hex(window.hwnd), LAG_WATCH_MS)]
        self.stop(Running({exe: proc}, {exe: window}, {}))
        return {"phase_ms": (launched % 1) * 1000, "lags_ms": lags}


def main():
    parser = argparse.ArgumentParser(prog="/usr/bin/python3 -m bench.program_bench",
                                     description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument("build", help="the native build, whose Windows programs are measured")
    parser.add_argument("--seconds", type=float, default=180,
                        help="idle time per program in all, shared among the rounds")
    parser.add_argument("--rounds", type=int, default=6,
                        help="rounds of the idle cost, the programs side by side")
    parser.add_argument("--lag-starts", type=int, default=20,
                        help="fresh starts of each program, spread over the timer's period")
    parser.add_argument("--start-ups", type=int, default=20,
                        help="fresh starts of each program, timed to their caption")
    parser.add_argument("--pieces", action="store_true",
                        help="one floor more per piece of the design floor, for what each costs")
    parser.add_argument("--docs", action="store_true",
                        help="write the results to docs/ instead of BUILD_DIR/bench/")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    checked_out = measure.checkout()
    out_dir = report.DOCS if args.docs else os.path.join(build, "bench")
    os.makedirs(out_dir, exist_ok=True)
    programs = [CLOCK, *FLOORS, *(PIECES if args.pieces else ())]
    with world_of_its_own(build, "bench") as world:
        print(f"measuring {', '.join(p.exe for p in programs)} from {world.exe_dir}", flush=True)
        bench = Bench(world.exe_dir, programs)
        # First, while the prefix is fresh: its first start is the cold one.
        print(f"start-up: {args.start_ups} starts of each program, "
              f"{TIMER_PERIOD_MS / args.start_ups:g} ms apart in the timer's period", flush=True)
        start_ups, cold = bench.start_up(args.start_ups)
        print(f"idle cost: {args.rounds} rounds of {args.seconds / args.rounds:.0f} s after the "
              "first captions, the programs side by side", flush=True)
        rounds = bench.cost_rounds(args.seconds / args.rounds, args.rounds)
        print(f"caption lag: {args.lag_starts} starts of each program, "
              f"{TIMER_PERIOD_MS / args.lag_starts:g} ms apart in the timer's period", flush=True)
        lag_starts = bench.caption_lag(args.lag_starts)
        bench.probe.close()

    results = {
        **measure.run_facts(program_report.BENCHMARK, checked_out, world.kind, world.exe_dir, build,
                            make_command(args, parser), script_command(args)),
        "settings": {"seconds": args.seconds, "rounds": args.rounds, "lag_starts": args.lag_starts,
                     "start_ups": args.start_ups, "pieces": args.pieces,
                     "timer_period_ms": TIMER_PERIOD_MS, "lag_watch_ms": LAG_WATCH_MS,
                     "caption_poll_ms": CAPTION_POLL_S * 1000},
        "programs": [described(p, world.exe_dir) for p in programs],
        "cold_start_ms": cold, "start_ups_ms": start_ups, "rounds": rounds, "lag_starts": lag_starts}
    path = os.path.join(out_dir, PIECES_RESULTS_NAME if args.pieces else RESULTS_NAME)
    measure.write_results(results, path)
    render.render_and_show(path)


def script_command(args):
    return (f"/usr/bin/python3 -m bench.program_bench {args.build} --seconds {args.seconds:g} "
            f"--rounds {args.rounds} --lag-starts {args.lag_starts} --start-ups {args.start_ups}"
            + (" --pieces" if args.pieces else "") + (" --docs" if args.docs else ""))


# The script's settings that make gives it, by make's names for them.
MAKE_SETTINGS = {"seconds": "SECONDS", "rounds": "ROUNDS", "lag_starts": "LAG_STARTS",
                 "start_ups": "START_UPS"}


def make_command(args, parser):
    """The make command that runs the benchmark so: make gives the script
    each setting that is not the script's default."""
    settings = [f"{name}={getattr(args, option):g}" for option, name in MAKE_SETTINGS.items()
                if getattr(args, option) != parser.get_default(option)]
    return " ".join(["make bench-program", *settings, *(["PIECES=1"] if args.pieces else []),
                     *(["DOCS=1"] if args.docs else [])])


if __name__ == "__main__":
    main()
