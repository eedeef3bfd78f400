"""gdb's part of lingering_at_exit (linger.py): run by gdb's Python, in
`gdb -nx -batch -p PID -x hold_at_exit.py`, once gdb has attached to the
process. It holds the process in libc's exit() for PENDRILLO_HOLD_S seconds,
then says what the kernel says of it: whether it ended meanwhile, and how.
PENDRILLO_HOLD_READY names a file it makes once the breakpoint is set."""

import os
import time

import gdb

# Only the breakpoint may stop the process. Wine lives on signals: its
# server ends the other threads of an ending process with SIGQUIT (a clock
# that has chimed still has its sound threads then), SIGUSR1 suspends a
# thread, SIGSEGV carries Windows' exceptions. gdb stops at each of them by
# default, and the continue below would end at the first, before exit().
# Passed on without a stop (gdb still names them), they reach Wine as they
# would without gdb. SIGTRAP and SIGINT, gdb's own, are not in "all".
gdb.execute("handle all nostop pass", to_string=True)
in_exit = gdb.Breakpoint("exit")
open(os.environ["PENDRILLO_HOLD_READY"], "w").close()
gdb.execute("continue")

pid = gdb.selected_inferior().pid
if not pid:
    print("hold: the process ended before it reached exit()")
elif not in_exit.hit_count:
    print("hold: the process stopped before it reached exit(), and goes on")
else:
    seconds = float(os.environ["PENDRILLO_HOLD_S"])
    print(f"hold: held in exit() for {seconds:g} s")
    # Every thread stays as gdb stopped it: the process lingers, and Wine's
    # server kills it half a second after its last thread ended.
    time.sleep(seconds)
    # The kernel's word, while gdb still holds the process: its state, and
    # for one that has ended its wait status (the last field, which only
    # its tracer may read), SIGKILL's 9 for one that Wine killed.
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    print(f"hold: after the hold: state {fields[0]}, wait status {fields[-1]}")
    if fields[0] == "Z":
        # Ended while held. Not `continue`: gdb 13 does not reliably report
        # the end of a process whose threads died while it held them (it
        # may lose the main thread, say "No unwaited-for children left."
        # and crash). `kill` only collects the threads: their end has come
        # already, and no signal reaches them any more.
        gdb.execute("kill", to_string=True)
        print("hold: gdb has collected the ended process")
    else:
        gdb.execute("continue")
