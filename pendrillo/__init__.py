"""Pendrillo as its tooling knows it, beside the Wine world (wineworld):

- names: what the program, its tests, `make run` and the benchmarks share
  (resource.h's names, the caption, the boxes' texts, the sound calls and
  their quarters, how each reader bounds a chime's timing, Wine's trace of
  the sound calls, the time of day read, the version the build wrote);
- run, run_view: `make run` (python3 -m pendrillo [BUILD_DIR]), and what it
  shows of the running clock in its terminal;
- environment: the settings and the tools' own PENDRILLO_* variables, and
  the line make's commands give on any other.

Every command runs from the checkout's root, where Python finds this
package and wineworld; the tests' own package (tests/support) comes on
the Python path that wineworld.checkout works out.
"""
