"""A clock's Unix side held in its last step, exit(), by gdb (with
hold_at_exit.py), longer than Wine waits for it: Wine then kills it."""

import contextlib
import os
import re
import signal
import subprocess
import tempfile
from dataclasses import dataclass

from wineworld.processes import DONE, end_process, poll, start_alone
from wineworld.waits import STAGE_S, wait


@dataclass
class Linger:
    """What became of a process held in exit(): killed says whether it died
    of SIGKILL while held, gdb_said is gdb's whole account of the hold."""
    killed: bool = False
    gdb_said: str = ""

    def account(self):
        """A failure's message: what gdb said instead."""
        return ("the process held in exit() did not die of SIGKILL there; gdb said:\n"
                + self.gdb_said)


# The hold's last word on the process (hold_at_exit.py): its state, and its
# wait status once it has ended.
HOLD_END_RE = re.compile(r"^hold: after the hold: state (\S+), wait status (-?\d+)$", re.M)
# Its word that the process has come to exit(), where it holds it.
HOLDING_RE = re.compile(r"^hold: held in exit\(\)", re.M)


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def killed_while_held(gdb_said):
    """Whether the process ended by SIGKILL while gdb held it in exit()."""
    end = HOLD_END_RE.search(gdb_said)
    if not end or end[1] != "Z":
        return False
    status = int(end[2])
    return os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL


def tracer_of(pid):
    """The process that traces process pid (0: none), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("TracerPid:"))
    except (OSError, StopIteration):
        return None


@contextlib.contextmanager
def lingering_at_exit(pid, seconds=2):
    """Holds Unix process pid (under gdb) for the given seconds in libc's
    exit(), which Wine calls once it has told its server that the process
    has ended: a last step as slow as Wine can meet at the end of a clock.
    Wine then kills the process (SIGKILL) half a second on. Yields a Linger
    that says, after the block, whether the process died so while held. A
    failure in the block carries gdb's account of the hold."""
    # Once the block has seen the process end, gdb has seen it too (a traced
    # process's end goes to its tracer before its parent can collect it),
    # and has only to say so and quit. After a failure in the block it may
    # still be in its hold. So: the hold, and a margin that a loaded machine
    # does not use up; a gdb still there then is stuck, and is ended.
    deadline = seconds + 30
    with tempfile.TemporaryDirectory() as folder:
        ready, said = os.path.join(folder, "ready"), os.path.join(folder, "gdb.out")
        with open(said, "w") as out:
            gdb = start_alone(
                ["gdb", "-nx", "-batch", "-p", str(pid),
                 "-x", os.path.join(os.path.dirname(__file__), "hold_at_exit.py")],
                env={**os.environ, "PENDRILLO_HOLD_READY": ready, "PENDRILLO_HOLD_S": str(seconds)},
                stdout=out, stderr=subprocess.STDOUT)
        linger = Linger()
        failure, timed_out = None, False
        try:
            wait(lambda: os.path.exists(ready), "gdb to hold the process", STAGE_S,
                 hopeless=lambda _: gdb.poll() is not None and f"gdb ended with {gdb.returncode}")
            # A gdb that could not attach may end, or go on through its script.
            if tracer_of(pid) != gdb.pid:
                raise AssertionError(f"gdb does not hold process {pid} "
                                     f"(its tracer: {tracer_of(pid)}, gdb: {gdb.pid})")
            yield linger
        except BaseException as e:
            failure = e  # gdb's account goes with it, once gdb has ended
            raise
        finally:
            if failure is not None and not HOLDING_RE.search(read(said)):
                end_process(gdb, grace=0)  # it waits for an exit() that has not come
            elif poll(lambda: gdb.poll() is not None, deadline) != DONE:
                end_process(gdb, grace=0)  # the process goes on, detached
                timed_out = True
            linger.gdb_said = read(said)
            if failure is not None:
                how = (f"killed, still there {deadline} s after the block" if timed_out
                       else f"exit code {gdb.returncode}")
                failure.add_note(f"gdb ({how}) said:\n{linger.gdb_said}")
        if timed_out:
            raise AssertionError(f"gdb had not ended {deadline} s after the block, and was "
                                 f"killed; it said:\n{linger.gdb_said}")
        linger.killed = killed_while_held(linger.gdb_said)
