"""The world the Windows side of Pendrillo is tested in, in one package:

- wine_env.sh starts and stops a private world (an Xvfb display, a
  PulseAudio server with a null sink, a 32-bit Wine prefix) in a folder of
  its own, and wine_run.sh runs a Windows program in it;
- winprobe.cpp, built beside the program, looks at windows and processes
  from inside Wine as any Win32 program can (`make run`'s closer is one);
  its commands are the rows of winprobe_commands.h, which probe_commands.py
  reads for the harness (how long each answer may take);
- harness.py drives the program and the probe from Python.

The end-to-end, release and terminal tests, the benchmarks and the soak all
use it, with the tests folder on PYTHONPATH: `from support import harness`.
"""

import os
import subprocess

WINE_ENV = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine_env.sh")


def start_world(state):
    """Starts a world whose files go in the folder state."""
    subprocess.run([WINE_ENV, "start", state], check=True, stdin=subprocess.DEVNULL)


def stop_world(state):
    """Ends everything the world in state started."""
    subprocess.run([WINE_ENV, "stop", state], stdin=subprocess.DEVNULL)
