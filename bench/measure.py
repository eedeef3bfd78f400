"""What the benchmark and the soak read off a process and their samples
alike."""

import ctypes
import time

_libc = ctypes.CDLL(None, use_errno=True)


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


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]

