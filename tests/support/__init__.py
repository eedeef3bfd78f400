"""What the tests of Pendrillo's Windows side share, in one package (the
Wine world they run in is the package wineworld, beside the tests):

- winprobe.cpp, built beside the program, looks at windows and processes
  from inside Wine as any Win32 program can (`make run`'s closer is one);
  its commands are the rows of winprobe_commands.h, which probe_commands.py
  reads for the harness (how long each answer may take);
- harness.py drives the program and the probe from Python, in the world
  that CTest's fixture started;
- names.py holds the names and numbers the program and its tests share.

The end-to-end, release and terminal tests, the benchmarks and the soak all
use it, with the tests folder on PYTHONPATH: `from support import harness`.
"""
