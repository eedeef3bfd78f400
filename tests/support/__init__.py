"""What the tests of Pendrillo's Windows side share beyond the clock's own
steps (pendrillo.clock, pendrillo.local_time) and the Wine world they run
in (wineworld, its probe's client and Windows' numbers, wineworld.win32),
a module for each concern:

- clock: the TestCase base of the tests that look at the clock from
  outside, and the failure notes that name their Wine traces;
- windows_paths: Windows' names of the world's files, and the name the
  clock plays its sound by;
- linger: a clock's Unix side held in exit() by gdb (hold_at_exit.py).

Every test runs by its dotted module path from the checkout's root, and
imports these as `from tests.support.clock import ClockTestCase`.
"""
