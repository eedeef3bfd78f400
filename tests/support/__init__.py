"""What the tests of Pendrillo's Windows side share, in one package (the
Wine world they run in is the package wineworld, beside the tests, with
the probe's client, wineworld.probe), a module for each concern:

- setting: the test's world, the folder of the programs its Wine runs, and
  programs started in it;
- clock: the clock under test (one run of trellum.exe with Wine's trace of
  its sound calls), its steps (main window, caption, About box) and the
  TestCase base of the tests that look at it;
- local_time: the clock's local time placed by TZ, and times of day read;
- windows_paths: Windows' names of the world's files, and the name the
  clock plays its sound by;
- linger: a clock's Unix side held in exit() by gdb (hold_at_exit.py);
- names: what the program and its tests share (resource.h's names, its
  texts, the caption, the sound call's flags, the quarter table);
- win32: Windows' own numbers of messages, commands and keys.

The end-to-end, release and terminal tests, the benchmarks and the soak all
use it, with the tests folder on PYTHONPATH: `from support.clock import
ClockTestCase`.
"""
