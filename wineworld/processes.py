"""Processes of a Wine world, seen from the Unix side: starting one in a
session of its own, polling, and what /proc says of a process."""

import os
import signal
import subprocess
import time


def start_alone(args, *, env, cwd=None, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, pass_fds=()):
    """Starts a command in a session of its own, with no terminal input
    (unless given) and its output where asked: a terminal's Ctrl-C does not reach it, and it
    holds no pipe of its caller's open (CTest waits for every holder of its
    output pipe, Wine's lasting helpers included)."""
    return subprocess.Popen(args, env=env, cwd=cwd, stdin=stdin, stdout=stdout,
                            stderr=stderr, pass_fds=pass_fds, start_new_session=True)


def run_alone(args, *, env, timeout):
    """Runs a command alone (as start_alone) for at most timeout seconds:
    its exit status, or None when it had to be killed."""
    proc = start_alone(args, env=env)
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None


def end_session(proc, grace=5.0):
    """Ends a command started alone: SIGTERM, then after `grace` seconds
    SIGKILL to everything left in its session; returns its exit status."""
    if proc.poll() is None:
        signal_session(proc, signal.SIGTERM)
        try:
            return proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    signal_session(proc, signal.SIGKILL)
    return proc.wait()


def signal_session(proc, sig):
    try:
        os.killpg(proc.pid, sig)
    except ProcessLookupError:
        pass


def wait_for(condition, timeout, interval=0.05, what="condition"):
    """Polls until condition() gives something true, and returns it; raises
    AssertionError naming `what` once timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def process_state(pid):
    """The state letter of a process (R, S, Z for a zombie...), or None once
    it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def running(pid):
    """Whether a process runs: an ended one whose parent does not collect it
    stays a zombie."""
    return process_state(pid) not in (None, "Z")


def end_process(pid, grace=5.0):
    """Asks a process that is no child of ours to end, waits for it, and
    kills it after `grace` seconds."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + grace
    while running(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    if running(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def processes_of_prefix(prefix):
    """(pid, command line, Unix working folder) of each process whose
    environment names this Wine prefix: Wine's own, and whatever was
    started with it in its environment."""
    return processes_with("WINEPREFIX", prefix)


def processes_with(variable, value):
    """(pid, command line, Unix working folder) of each process whose
    environment holds the variable with this value."""
    marker = f"{variable}={value}".encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if marker not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{name}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            found.append((int(name), command, os.readlink(f"/proc/{name}/cwd")))
        except OSError:
            continue  # ended meanwhile, or not ours to read
    return found
