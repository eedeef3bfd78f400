"""What the tests of Pendrillo's Windows side share, in one package (the
Wine world they run in is the package wineworld, beside the tests, with
the probe's client, wineworld.probe; the program's names are
pendrillo.names), a module for each concern:

- setting: the test's world, the folder of the programs its Wine runs, and
  programs started in it;
- clock: the clock under test (one run of trellum.exe with Wine's trace of
  its sound calls), its steps (its main window held, its caption, the one
  step to a running clock, the About box) and the TestCase base of the
  tests that look at it;
- local_time: the clock's local time placed by TZ, and a caption's time
  read;
- windows_paths: Windows' names of the world's files, and the name the
  clock plays its sound by;
- linger: a clock's Unix side held in exit() by gdb (hold_at_exit.py);
- names: the program's names as the release's tests import them;
- win32: Windows' own numbers of messages, commands and keys.

The end-to-end, release and terminal tests, the benchmarks and the soak all
use it, with the tests folder on the Python path (wineworld.checkout):
`from support.clock import ClockTestCase`.
"""
