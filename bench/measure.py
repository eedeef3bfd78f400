"""What the benchmark and the soak read off a process and their samples
alike."""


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
