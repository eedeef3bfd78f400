"""What the benchmark and the soak read off a process, and off the checkout
and the host for the results file that each run writes."""

import ctypes
import datetime
import json
import os
import time

from bench.report import FORMAT
from wineworld import prefix as prefixes
from wineworld.checkout import ROOT
from wineworld.processes import output_of

_libc = ctypes.CDLL(None, use_errno=True)
# git reads a local checkout; a host busy with the end of a world may still
# be slow at it.
GIT_WAIT_S = 30


def cpu_seconds(pid):
    """User plus system time of the whole process, to the nanosecond: the
    kernel's CPU-time clock of the process, which keeps the time of threads
    that have ended (a sound played asynchronously runs on a thread of its
    own; summing the live threads would lose it)."""
    clock = ctypes.c_int()
    error = _libc.clock_getcpuclockid(pid, ctypes.byref(clock))
    if error:
        raise OSError(error, f"no CPU-time clock for process {pid}")
    return time.clock_gettime_ns(clock.value) / 1e9


def status_kib(pid, field):
    """A memory figure of /proc/PID/status in KiB ("VmRSS", "VmHWM", ...), or
    0 when the process has none."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def host_cpu_times():
    """The host's CPU time so far, from /proc/stat's first line, in clock
    ticks: (all of it, the steal: what the hypervisor gave to others)."""
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:]]
    # user nice system idle iowait irq softirq steal, then guest times that
    # user and nice already hold.
    return sum(fields[:8]), fields[7]


def host_load(since, until):
    """How loaded the host was between two readings of host_cpu_times(): the
    share of its CPU time stolen by the hypervisor, and the load average over
    the last minute, read now."""
    (total_a, steal_a), (total_b, steal_b) = since, until
    with open("/proc/loadavg") as f:
        load_1min = float(f.read().split()[0])
    return {"steal_share": (steal_b - steal_a) / max(1, total_b - total_a),
            "load_1min": load_1min}


def checkout():
    """The commit of the checkout, and whether its working tree is as
    committed: read before a run, which may write its results into it.
    Read only: git status would otherwise refresh the index, under its
    lock, which a git command of the person at work meanwhile would meet."""
    def git(*args):
        return output_of(["git", "--no-optional-locks", "-C", ROOT, *args],
                         timeout=GIT_WAIT_S)[1].strip()
    return {"commit": git("rev-parse", "HEAD") or None, "clean": not git("status", "--porcelain")}


def wine_version(kind):
    """Wine's own word on its version, or a word on why it gave none."""
    try:
        return prefixes.wine_version(kind, os.environ)
    except prefixes.PrefixError as e:
        return f"none ({e})"


def run_facts(benchmark, checked_out, kind, exe_dir, build, make, script):
    """What a results file holds first: which run, at which commit, when,
    by which command (make's, or None when no make command runs the script
    so, and the script's own), on which host and Wine, and from which of the
    build's folders the programs came."""
    return {"benchmark": benchmark, "format": FORMAT, **checked_out,
            "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
            "make": make, "script": script,
            "host": {"cores": os.cpu_count(), "wine": kind.name, "wine_version": wine_version(kind),
                     "exe_folder": os.path.relpath(exe_dir, build)}}


def write_results(results, path):
    with open(path, "w") as f:
        json.dump(results, f, indent=1)
        f.write("\n")
    print(f"results written to {path}", flush=True)
