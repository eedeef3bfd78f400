"""Processes found by their environment and ended, without Wine: here one
whose first thread has ended while another still runs, as Wine's explorer
has been seen to be, left behind by a world that could not see it."""

import os
import subprocess
import sys
import unittest

from wineworld.processes import (end_processes, process_state, processes_with, running,
                                 value_in_environment)
from wineworld.registry import MODULE
from wineworld.waits import START_S, scaled, wait

# CTest runs the module as one test, wineworld.processes.
ctest_name = "wineworld.processes"
ctest_split = MODULE

VARIABLE = "PENDRILLO_TEST_MARK"
FIRST_THREAD_ENDS = """
import ctypes, threading, time
threading.Thread(target=time.sleep, args=(600,)).start()
print("up", flush=True)
ctypes.CDLL(None).pthread_exit(None)
"""


class AProcessWhoseFirstThreadHasEnded(unittest.TestCase):
    def test_is_found_by_its_environment_and_ended(self):
        value = f"first thread ended {os.getpid()}"
        child = subprocess.Popen([sys.executable, "-c", FIRST_THREAD_ENDS],
                                 env={**os.environ, VARIABLE: value}, stdout=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(child.kill)
        self.assertEqual(child.stdout.readline(), b"up\n")
        # The case itself: /proc shows the process as a zombie.
        wait(lambda: process_state(child.pid), "the child's first thread to end", START_S,
             done=lambda state: state == "Z")
        self.assertTrue(running(child.pid))
        self.assertEqual([pid for pid, _, _ in processes_with(VARIABLE, value)], [child.pid])
        self.assertEqual(value_in_environment(child.pid, VARIABLE), value)

        end_processes([child.pid], grace=1)
        self.assertFalse(running(child.pid))
        self.assertEqual(processes_with(VARIABLE, value), [])
        self.assertLess(child.wait(scaled(START_S)), 0, "ended by a signal")


if __name__ == "__main__":
    unittest.main()
