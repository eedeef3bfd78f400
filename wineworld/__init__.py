"""One home for running Pendrillo's Windows side under Wine on Linux, for
`make run`, the tests and the benchmarks alike:

- checkout: the checkout's root and the Python path, worked out once;
- kind: which Wine this host runs (32-bit, or 64-bit with the program's
  64-bit twin where no 32-bit code runs), chosen afresh at each start;
- processes: starting a program in a session of its own, the one poll with
  a deadline, the one way to end a process, and /proc;
- signals: the one way to handle the signals that end the tooling;
- settings: the project's settings, read from the environment and checked;
- display, sound: a private Xvfb display, a PulseAudio null sink;
- prefix: the one recipe for a Wine prefix, with its ready mark, the
  user's lasting one, and Wine's desktop with a task bar;
- templates: prepared prefixes that fresh worlds copy, made, copied and
  kept in one place;
- world: a whole world in a state folder, every process of it marked,
  opened and closed in one place;
- runner: a test in a world of its own (python3 -m wineworld test);
- probe, probe_commands: the probe's client, with Windows' own exit code
  of a program, and the probe's table of commands;
- winmm_trace: Wine's trace of the sound calls, read.

Nothing here reads the environment as it is imported: every setting comes
as an argument.
"""
