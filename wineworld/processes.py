"""Processes, seen from the Unix side: starting one in a session of its
own, the one poll with a deadline (the waits that fail are
wineworld.waits'), the one way the tooling ends a process
(a command that overruns its time, a program it no longer needs, one that
does not end by itself), and what /proc says of a process. A test's own
signal to what it tests is the test's."""

import os
import signal
import subprocess
import time

# Ended by "time" or by "cut" (the caller's own reason, a signal say), or "done".
DONE, TIME, CUT = "done", "time", "cut"
# The kernel ends a killed process at once; a loaded machine may take a moment.
KILLED_WITHIN_S = 5


def start_alone(args, *, env, cwd=None, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, pass_fds=()):
    """Starts a command in a session of its own, with no terminal input
    (unless given) and its output where asked: a terminal's Ctrl-C does not reach it, and it
    holds no pipe of its caller's open (CTest waits for every holder of its
    output pipe, Wine's lasting helpers included)."""
    return subprocess.Popen(args, env=env, cwd=cwd, stdin=stdin, stdout=stdout,
                            stderr=stderr, pass_fds=pass_fds, start_new_session=True)


def poll(condition, seconds, *, cut=None, interval=0.05):
    """Polls until condition() holds (DONE), cut() holds (CUT; never, when
    cut is None) or seconds have passed (TIME)."""
    deadline = time.monotonic() + seconds
    while not condition():
        if cut is not None and cut():
            return CUT
        left = deadline - time.monotonic()
        if left <= 0:
            return TIME
        time.sleep(min(interval, left))
    return DONE


def run_alone(args, *, env, timeout, log=subprocess.DEVNULL, cut=None):
    """Runs a command alone (as start_alone), its output to log, for at
    most timeout seconds or until cut() holds: its exit status, or None when
    it had to be ended."""
    proc = start_alone(args, env=env, stdout=log, stderr=log)
    if poll(lambda: proc.poll() is not None, timeout, cut=cut) != DONE:
        end_process(proc, grace=0)
        return None
    return proc.returncode


def output_of(args, *, env=None, timeout):
    """Runs a short command alone (as start_alone) to its end: its exit
    status and what it wrote to its standard output, as text. One still
    running after timeout seconds is ended, and TimeoutExpired raised."""
    proc = start_alone(args, env=env, stdout=subprocess.PIPE)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        end_process(proc, grace=0)
        raise
    return proc.returncode, out.decode(errors="replace")


class _Target:
    """A process to end: a Popen started alone, signalled as its whole
    session and collected; or the pid of a process that is no child of ours."""

    def __init__(self, process):
        self.popen = process if isinstance(process, subprocess.Popen) else None
        self.pid = process.pid if self.popen else process

    def send(self, sig):
        try:
            if self.popen:
                os.killpg(self.pid, sig)
            else:
                os.kill(self.pid, sig)
        except ProcessLookupError:
            pass

    def ended(self):
        return self.popen.poll() is not None if self.popen else not running(self.pid)


def shell_status(returncode):
    """A shell's exit status of an ended command: a killed one's is 128 +
    its signal (Popen gives minus the signal)."""
    return 128 - returncode if returncode < 0 else returncode


def end_processes(processes, grace=5.0):
    """Ends processes together, each a Popen started alone or a pid:
    SIGTERM, and after `grace` seconds SIGKILL to what is left. A Popen's
    session gets SIGKILL in any case, for whatever it left there. Returns
    the Popens' exit statuses (None for a pid)."""
    targets = [_Target(p) for p in processes]
    if grace > 0:
        for target in targets:
            if not target.ended():
                target.send(signal.SIGTERM)
        poll(lambda: all(t.ended() for t in targets), grace)
    for target in targets:
        if target.popen or not target.ended():
            target.send(signal.SIGKILL)
    poll(lambda: all(t.ended() for t in targets), KILLED_WITHIN_S)
    return [t.popen.wait() if t.popen else None for t in targets]


def end_process(process, grace=5.0):
    """Ends one process as end_processes does; a Popen's exit status."""
    return end_processes([process], grace)[0]


def process_state(pid, folder=None):
    """The state letter of a process (R, S, Z for a zombie...), or None once
    it is gone; of its first thread, unless folder names another's
    /proc folder."""
    try:
        with open(os.path.join(folder or f"/proc/{pid}", "stat")) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def live_thread(pid):
    """The /proc folder of a thread of the process that still runs, or None.
    A process whose first thread has ended while others run (Wine's explorer
    has been seen so) shows as a zombie, and its environment can be read
    only through a thread that runs."""
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None
    folders = (f"/proc/{pid}/task/{tid}" for tid in threads)
    return next((folder for folder in folders if process_state(pid, folder) not in (None, "Z")),
                None)


def running(pid):
    """Whether a process runs: an ended one whose parent does not collect it
    stays a zombie, and so does the first thread of one whose other threads
    still run."""
    return live_thread(pid) is not None


def processes_of_prefix(prefix):
    """(pid, command line, Unix working folder) of each process whose
    environment names this Wine prefix: Wine's own, and whatever was
    started with it in its environment."""
    return processes_with("WINEPREFIX", prefix)


def processes_with(variable, value):
    """(pid, command line, Unix working folder) of each running process
    whose environment holds the variable with this value."""
    return processes_where([variable], lambda held: held[0] == value)


def processes_where(variables, condition):
    """(pid, command line, Unix working folder) of each running process for
    which condition(values) holds, values being what its environment holds
    of each of the variables (None for one it lacks)."""
    found = []
    for name in os.listdir("/proc"):
        folder, environ = environment_of(name) if name.isdigit() else (None, None)
        if folder is None:
            continue
        try:
            if not condition([environment_value(environ, variable) for variable in variables]):
                continue
            with open(os.path.join(folder, "cmdline"), "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            found.append((int(name), command, os.readlink(os.path.join(folder, "cwd"))))
        except OSError:
            continue  # ended meanwhile, or not ours to read
    return found


def program_of(pid):
    """The path of the program a process runs (a Windows program's is
    Wine's loader), or None once it has gone."""
    folder = live_thread(pid)
    try:
        return os.readlink(os.path.join(folder, "exe")) if folder else None
    except OSError:
        return None


def environment_of(pid):
    """The /proc folder through which a running process reads, and its
    environment's bytes; (None, None) once it has gone. Most read through
    their own folder (a scan of every process must stay cheap: tests poll
    with it). A zombie reads empty there, and so does a process whose first
    thread has ended while others run, which then reads through a live
    thread's."""
    own = f"/proc/{pid}"
    environ = read_environment(own)
    if environ:
        return own, environ
    folder = live_thread(pid)
    environ = read_environment(folder) if folder else None
    return (folder, environ) if environ is not None else (None, None)


def read_environment(folder):
    try:
        with open(os.path.join(folder, "environ"), "rb") as f:
            return f.read()
    except OSError:
        return None


def value_in_environment(pid, variable):
    """A variable's value in a process's environment, or None (also once it
    has gone)."""
    folder, environ = environment_of(pid)
    return environment_value(environ, variable) if folder else None


def environment_value(environ, variable):
    """A variable's value in the bytes of /proc/PID/environ, or None."""
    key = variable.encode() + b"="
    for entry in environ.split(b"\0"):
        if entry.startswith(key):
            return entry[len(key):].decode(errors="replace")
    return None
