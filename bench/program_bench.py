#!/usr/bin/env python3
"""What the real program costs under Wine, against the floor: a bare Win32
program (bench/floor.cpp) that does only what a caption clock cannot do
without. Both run side by side, idle, in a private Wine world; the figures
are CPU time (user + system), peak resident memory, the lag of the caption
behind the true change of the second, and the size and imports of the exe.

    bench/program_bench.py BUILD_DIR [--seconds 180] [--rounds 6]
                           [--lag-seconds 90] [--results FILE]
"""

import argparse
import datetime
import os
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = {"trellum.exe": "WndClassName", "bench_floor.exe": "BenchFloor",
            "bench_floor_winmm.exe": "BenchFloorWinmm"}


def unix_pid_of(exe_name):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/comm") as f:
                    if f.read().strip() == exe_name[:15]:  # the kernel keeps 15
                        return int(entry)
            except OSError:
                pass
    return None


def cpu_seconds(pid):
    """User plus system time of all the process's threads, to the nanosecond
    (the scheduler's own account; /proc/PID/stat counts in 10 ms ticks)."""
    total_ns = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total_ns += int(f.read().split()[0])
        except OSError:
            pass  # a thread that just ended
    return total_ns / 1e9


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


class Bench:
    def __init__(self, harness, exe_dir):
        self.h = harness
        self.exe_dir = exe_dir
        # Idle means no chime: the local clock starts at a minute past an
        # hour, and the whole run ends long before a quarter past.
        self.tz, _ = harness.tz_placing_local_time(10 * 3600 + 60)
        self.probe = harness.Probe(self.tz)

    def start(self, order):
        procs = {}
        for exe in order:
            procs[exe] = subprocess.Popen(["wine", os.path.join(self.exe_dir, exe)],
                                          cwd=self.exe_dir,
                                          env=self.h.wine_env({"TZ": self.tz}),
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
        windows = {exe: self.h.wait_for(lambda c=cls: next(iter(self.probe.find(cls=c)), None),
                                        15, what=exe)
                   for exe, cls in PROGRAMS.items()}
        pids = {exe: self.h.wait_for(lambda e=exe: unix_pid_of(e), 5, what=exe) for exe in PROGRAMS}
        return procs, windows, pids

    def stop(self, procs, windows):
        for w in windows.values():
            self.probe.post(w.hwnd, self.h.WM_CLOSE)
        for exe, proc in procs.items():
            code = proc.wait(15)
            if code != 0:
                raise SystemExit(f"{exe} ended with {code}")

    def cost_rounds(self, seconds, rounds):
        """CPU seconds and peak memory of each program, round by round."""
        results = []
        for r in range(rounds):
            order = list(PROGRAMS) if r % 2 == 0 else list(reversed(PROGRAMS))
            procs, windows, pids = self.start(order)
            time.sleep(3)  # past start-up
            before = {exe: cpu_seconds(pid) for exe, pid in pids.items()}
            time.sleep(seconds)
            row = {exe: (cpu_seconds(pid) - before[exe], peak_rss_kib(pid))
                   for exe, pid in pids.items()}
            self.stop(procs, windows)
            results.append(row)
            print(f"  round {r + 1}: " + ", ".join(
                f"{exe} {cpu * 1000:.1f} ms CPU, {rss} KiB peak" for exe, (cpu, rss) in row.items()),
                flush=True)
        return results

    def caption_lag(self, seconds, rounds):
        """Lags of the caption behind the second, over fresh starts: within
        one run the lag is the phase of the 200 ms timer against the second,
        which a new start draws anew."""
        lags = {exe: [] for exe in PROGRAMS}
        for _ in range(rounds):
            procs, windows, _ = self.start(list(PROGRAMS))
            time.sleep(2)

            def sample(exe):
                probe = self.h.Probe(self.tz)
                lags[exe] += [int(r[0]) for r in probe.cmd("lag", hex(windows[exe].hwnd),
                                                           int(seconds / rounds * 1000))]
                probe.close()

            threads = [threading.Thread(target=sample, args=(exe,)) for exe in PROGRAMS]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.stop(procs, windows)
        return lags


def imports_of(exe):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", exe], capture_output=True,
                          text=True, check=True).stdout
    return [line.split(":", 1)[1].strip() for line in dump.splitlines() if "DLL Name:" in line]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=180, help="idle time per program in all")
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--lag-seconds", type=float, default=90, help="in all, over the rounds")
    parser.add_argument("--results", default=os.path.join(ROOT, "docs", "benchmark-results.md"))
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    exe_dir = os.path.join(build, "windows")
    state = os.path.join(build, "bench-wine")
    env_script = os.path.join(ROOT, "tests", "wine", "wine_env.sh")
    subprocess.run([env_script, "start", state], check=True, stdin=subprocess.DEVNULL)
    os.environ["PENDRILLO_WINE_STATE"] = state
    os.environ["PENDRILLO_EXE_DIR"] = exe_dir
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    import harness  # needs the two variables above

    try:
        bench = Bench(harness, exe_dir)
        print(f"idle cost: {args.rounds} rounds of {args.seconds / args.rounds:.0f} s, "
              "both programs side by side", flush=True)
        rounds = bench.cost_rounds(args.seconds / args.rounds, args.rounds)
        print(f"caption lag: {args.lag_seconds:.0f} s of sampling over {args.rounds} starts",
              flush=True)
        lags = bench.caption_lag(args.lag_seconds, args.rounds)
        bench.probe.close()
    finally:
        subprocess.run([env_script, "stop", state], stdin=subprocess.DEVNULL)

    real, floor, floor_mm = PROGRAMS
    cpu = {exe: sum(r[exe][0] for r in rounds) for exe in PROGRAMS}
    rss = {exe: max(r[exe][1] for r in rounds) for exe in PROGRAMS}

    def ratio(a, b):
        return f"{a / b:.3f}" if b else "n/a"

    def lag(exe):
        v = lags[exe]
        return (f"{statistics.median(v):.0f} / {percentile(v, 99):.0f} / {max(v):.0f} ms "
                f"({len(v)} changes)") if v else "no changes seen"

    def row(figure, cell, ratio_of=None):
        cells = " | ".join(cell(exe) for exe in PROGRAMS)
        ratios = " | ".join(ratio(ratio_of[exe], ratio_of[floor]) if ratio_of else ""
                            for exe in (real, floor_mm))
        return f"| {figure} | {cells} | {ratios} |"

    table = "\n".join([
        f"| figure | {real} | floor | floor + WINMM | {real} / floor | floor + WINMM / floor |",
        "|---|---|---|---|---|---|",
        row(f"CPU time, user + system, over {args.seconds:.0f} s idle",
            lambda e: f"{cpu[e] * 1000:.1f} ms", cpu),
        row("CPU time per round (ms)",
            lambda e: ", ".join(f"{r[e][0] * 1000:.1f}" for r in rounds)),
        row("peak resident memory", lambda e: f"{rss[e]} KiB", rss),
        row("caption lag behind the second: median / 99th percentile / max", lag),
        row("size of the exe", lambda e: f"{os.path.getsize(os.path.join(exe_dir, e))} bytes"),
        row("imports", lambda e: ", ".join(imports_of(os.path.join(exe_dir, e)))),
    ])
    print()
    print(table)

    wine_version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout
    command = (f"bench/program_bench.py {args.build} --seconds {args.seconds:g} "
               f"--rounds {args.rounds} --lag-seconds {args.lag_seconds:g}")
    with open(args.results, "w") as f:
        f.write(f"""# What the program costs, against the floor

Measured {datetime.date.today().isoformat()} with `make bench-program`
(`{command}`), under {wine_version.strip()} on Xvfb, {os.cpu_count()} cores.
The floor is `bench/floor.cpp`: a minimised window, a 200 ms timer, the local
time read at each tick and the same caption text written once a second;
"floor + WINMM" is the same program with the multimedia library linked, which
any program that plays a sound loads. The three programs ran side by side, idle, in fresh processes each round, with their
local clock placed (by `TZ`) at the start of an hour's second minute, so that
no chime fell in the run: the floor plays no sound, and the first sound call
loads Wine's whole audio stack. CPU time is
that of the program's own process (Wine's server and X work are not in it);
the lag is how long after the true change of the second, on the local clock,
another process saw the caption change, polling every millisecond, over
{args.rounds} fresh starts (within one run it is the phase of the 200 ms timer
against the second, so each start draws it anew).

{table}
""")
    print(f"\nwritten to {args.results}")


if __name__ == "__main__":
    main()
