"""The world from the command line, in the checkout's root:

    python3 -m wineworld test [--build BUILD] [--kind KIND] [--world STATE] [--script]
                              [--desktop SIZE] TEST [NAMES...]
                                          runs a test in a world of its own
                                          (wineworld/runner.py says how)
    python3 -m wineworld start [--build BUILD] STATE
                                          starts a test world in the folder STATE and
                                          leaves it running, to be used by hand
    python3 -m wineworld stop STATE       ends everything of it
    python3 -m wineworld stop-all FOLDER  ends every world in FOLDER (CTest's cleanup)
    python3 -m wineworld templates [--build BUILD] [--kind KIND] RECIPE...
                                          makes the build's templates of a kind
                                          (CTest's setup); RECIPE is test or user
    python3 -m wineworld kind             says which Wine this host gets

BUILD is the native build whose Windows programs the world runs (the
checkout's build/ by default). The kind of Wine is KIND when given, else
PENDRILLO_WINEARCH's (win32 or win64) when set, else the one this host
runs; it is found out afresh by each command.
"""

import argparse
import os
import signal
import sys

from wineworld import checkout
from wineworld import kind as kinds
from wineworld import prefix as prefixes
from wineworld import runner
from wineworld import templates
from wineworld import world as worlds
from wineworld.signals import Signals

RECIPES = {recipe.name: recipe for recipe in (prefixes.TEST, prefixes.USER)}
LOG_LINES_TOLD = 40


def parser():
    parser = argparse.ArgumentParser(prog="python3 -m wineworld")
    commands = parser.add_subparsers(dest="command", required=True)
    test = commands.add_parser("test")
    test.add_argument("test")
    test.add_argument("names", nargs=argparse.REMAINDER)
    start = commands.add_parser("start")
    start.add_argument("state")
    templates_ = commands.add_parser("templates")
    templates_.add_argument("recipes", nargs="+", choices=sorted(RECIPES))
    for command in (test, start, templates_):
        command.add_argument("--build")
        command.add_argument("--kind", choices=sorted(kinds.KINDS))
    test.add_argument("--world")
    test.add_argument("--script", action="store_true")
    test.add_argument("--desktop", metavar="SIZE",
                      help="runs the world's programs in Wine's desktop with its task bar")
    commands.add_parser("stop").add_argument("state")
    commands.add_parser("stop-all").add_argument("folder")
    commands.add_parser("kind")
    return parser


def main(argv, environ):
    args = parser().parse_args(argv)
    if args.command == "stop":
        worlds.stop(os.path.abspath(args.state))
        return 0
    if args.command == "stop-all":
        worlds.stop_all(args.folder)
        return 0
    missing = runner.missing(args.test) if args.command == "test" else None
    if missing:
        # Before any world, whose folder would be named after the argument.
        print(f"wineworld: {missing}", file=sys.stderr)
        return 1
    forced = getattr(args, "kind", None) or environ.get(kinds.FORCE_VARIABLE)
    try:
        kind = kinds.choose(forced)
    except kinds.KindError as e:
        print(f"wineworld: {e}", file=sys.stderr)
        return 1
    if args.command == "kind":
        print(kinds.summary(kind, forced))
        return 0
    build = os.path.abspath(args.build or checkout.path("build"))
    if args.command == "test":
        return runner.main(args, build, kind, environ)
    signals = Signals()
    try:
        if args.command == "templates":
            return make_templates(build, kind, args.recipes, signals)
        return start_world(os.path.abspath(args.state), kind, build, environ, signals)
    except worlds.Cut:
        return 128 + signals.last


def make_templates(build, kind, names, signals):
    """The templates of the recipes named; a failed preparation is told
    with the end of its log, for the log goes with a CI's clone."""
    for name in names:
        try:
            print(f"template: {templates.ensure(build, kind, RECIPES[name], signals).path}")
        except prefixes.PrefixError as e:
            log = templates.preparation_log(build, kind, RECIPES[name])
            print(f"wineworld: the {name} template of {kind.name}: {e}; {log} ends with:\n"
                  + last_lines(log, LOG_LINES_TOLD), file=sys.stderr)
            return 1
    return 0


def last_lines(path, count):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-count:])
    except OSError as e:
        return f"({e.strerror})\n"


def start_world(state, kind, build, environ, signals):
    """A test world that lasts after this command, until `stop`: its
    prefix copied from the build's template."""
    world = worlds.start(state, kind, templates.test_world(build, kind, signals), environ,
                         signals.came)
    print(f"Wine ready ({kind.name}) in {world.prefix} on display {world.env['DISPLAY']}, "
          f"sound to a null sink")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main(sys.argv[1:], dict(os.environ)))
