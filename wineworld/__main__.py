"""The world from the command line, for CTest's fixtures, its test
programs and the Makefile:

    python3 -m wineworld start STATE      starts a world in the folder STATE
    python3 -m wineworld stop STATE       ends everything it started
    python3 -m wineworld run STATE [--twins BUILD TWIN_BUILD] PROGRAM [ARGS...]
                                          runs a Windows program in it; under
                                          64-bit Wine, a program of the build
                                          BUILD runs as its twin, the program
                                          of the same place in TWIN_BUILD
    python3 -m wineworld kind             says which Wine this host gets

The kind of Wine is PENDRILLO_WINEARCH's (win32 or win64) when set, else the
one this host runs; it is found out afresh by each start and by `kind`.
"""

import argparse
import os
import signal
import sys

from wineworld import kind as kinds
from wineworld import world as worlds


def main(argv, environ):
    parser = argparse.ArgumentParser(prog="python3 -m wineworld")
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("start", "stop"):
        commands.add_parser(name).add_argument("state")
    run = commands.add_parser("run")
    run.add_argument("state")
    run.add_argument("--twins", nargs=2, metavar=("BUILD", "TWIN_BUILD"))
    run.add_argument("program")
    run.add_argument("args", nargs=argparse.REMAINDER)
    commands.add_parser("kind")
    args = parser.parse_args(argv)
    forced = environ.get(kinds.FORCE_VARIABLE)

    if args.command == "stop":
        worlds.stop(args.state)
        return 0
    if args.command == "run":
        return run_program(worlds.load(args.state), args.twins, args.program, args.args)
    try:
        kind = kinds.choose(forced)
    except kinds.KindError as e:
        print(f"wineworld: {e}", file=sys.stderr)
        return 1
    if args.command == "kind":
        print(kinds.summary(kind, forced))
        return 0
    # A start ended by a signal (CTest's time-out, a Ctrl-C) still ends
    # what it had started.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, interrupted)
    world = worlds.start(args.state, kind, environ)
    print(f"Wine ready ({kind.name}) in {world.prefix} on display {world.env['DISPLAY']}, "
          f"sound to a null sink")
    return 0


def interrupted(signum, frame):
    raise SystemExit(128 + signum)


def run_program(world, twins, program, args):
    """Becomes Wine running the program, so that its exit code is the
    caller's to see."""
    if twins and world.kind is kinds.WIN64:
        build, twin_build = twins
        program = os.path.join(twin_build, os.path.relpath(program, build))
    env = world.environment()
    os.execve(world.kind.loader, world.kind.wine(program, *args), env)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], dict(os.environ)))
