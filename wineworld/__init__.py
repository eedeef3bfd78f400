"""One home for running Pendrillo's Windows side under Wine on Linux, for
`make run`, the tests and the benchmarks alike:

- kind: which Wine this host runs (32-bit, or 64-bit with the program's
  64-bit twin where no 32-bit code runs), chosen afresh at each start;
- processes: starting a program in a session of its own, polling, /proc;
- display, sound: a private Xvfb display, a PulseAudio null sink;
- prefix: the one recipe for a Wine prefix, with its ready mark;
- world: a whole private world in a state folder, started and stopped
  (also from the command line: python3 -m wineworld start|stop STATE).

Nothing here reads the environment as it is imported: every setting comes
as an argument.
"""
