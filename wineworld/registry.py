"""The tests register themselves: CTest asks this module, each time it
starts, for the tests that the checkout's test modules hold (every
test_*.py of its packages), and runs what it is told, as it runs what
gtest_discover_tests finds in a test program. So a new module, class or
method runs with no list to keep beside it.

What a module says of its tests, each in an attribute of a class (which
its subclasses inherit) or else of the module, the defaults in brackets:

    ctest_name     the name its tests' names begin with, given in the module
                   [its dotted path without its `tests` parts: e2e.test_sound]
    ctest_split    what each test runs: the whole MODULE, each CLASS or each
                   METHOD [CLASS]; a class of a module split into classes
                   may split itself into its methods
    ctest_world    the World it runs in, its own; None: none [None]
    ctest_fixtures the CTest fixtures it needs besides its world's [none]
    ctest_seconds  about how long it takes on 15 cores, two tests a core:
                   CTest starts the longest first where it has no times of
                   its own yet (a fresh clone) [UNTIMED: taken for a long
                   one, so that it starts among the first, not last]
    ctest_timeout  CTest's time-out, in seconds [CTest's own]
    ctest_stress_only
                   True: it stands only in CTest's stress configuration
                   (ctest -C stress), not in make test [False]

A test's name is the module's name, and then the class's where the module
is split into classes, and then the method's (without its test_, or the
name `named` gives it) where it is split into methods. A test of several
classes takes the longest seconds and time-out among them, and all their
fixtures; they must share one world. A module that cannot be imported is
one test of its name, which fails with Python's message.

    python3 -m wineworld.registry --build BUILD --build-type TYPE --untimed-seconds UNTIMED

writes the tests, in CTest's own language, to its output; run by Debian's
Python (bench's tests import its matplotlib), which then runs them too.
"""

import argparse
import dataclasses
import importlib
import os
import sys
import unittest

from wineworld.checkout import ROOT

MODULE, CLASS, METHOD = "module", "class", "method"
STRESS = "stress"


@dataclasses.dataclass(frozen=True)
class World:
    """A world of its own (wineworld/world.py): of the host's kind or a
    given one, and with Wine's desktop of a given size ("1024x768")."""
    kind: str = None
    desktop: str = None

    def fixtures(self):
        """The templates it is copied from: the host's kind's, and the
        64-bit ones too where it is 64-bit."""
        return ("wine",) + ((self.kind,) if self.kind == "win64" else ())


def named(name, seconds=None):
    """Gives a test method of a class split into methods its test's name's
    last part (and its seconds)."""
    def mark(method):
        method.ctest_name = name
        if seconds is not None:
            method.ctest_seconds = seconds
        return method
    return mark


@dataclasses.dataclass
class Test:
    name: str
    module: str
    selected: str = None  # the class, or Class.method, that it runs; None: the module
    world: World = None
    fixtures: tuple = ()
    seconds: float = None  # None: not stated
    timeout: float = None
    stress_only: bool = False


class RegistryError(Exception):
    pass


def test_modules(root=ROOT):
    """The dotted names of the checkout's test modules: each test_*.py of a
    package (a folder with an __init__.py), outside hidden folders and
    builds."""
    found = []
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if not f.startswith(".")
                            and not os.path.exists(os.path.join(folder, f, "CMakeCache.txt")))
        if "__init__.py" in files:
            found += [os.path.join(folder, f) for f in sorted(files)
                      if f.startswith("test_") and f.endswith(".py")]
    return [os.path.splitext(os.path.relpath(f, root))[0].replace(os.sep, ".") for f in found]


def said(owner, attribute, default=None):
    """What a class (or its bases), or else its module, says."""
    module = sys.modules[owner.__module__] if isinstance(owner, type) else owner
    return getattr(owner, attribute, getattr(module, attribute, default))


def default_name(module_name):
    return ".".join(part for part in module_name.split(".") if part != "tests")


def test_classes(module):
    """The module's own TestCase classes that hold tests, in their order."""
    loader = unittest.TestLoader()
    return [cls for cls in vars(module).values()
            if isinstance(cls, type) and issubclass(cls, unittest.TestCase)
            and cls.__module__ == module.__name__ and loader.getTestCaseNames(cls)]


def tests_of(module_name):
    """The CTest tests of one module."""
    try:
        module = importlib.import_module(module_name)
    except Exception:
        # Run as it is, it fails with the message that the look for its
        # tests met.
        return [Test(default_name(module_name), module_name)]
    name = said(module, "ctest_name", default_name(module_name))
    split = said(module, "ctest_split", CLASS)
    classes = test_classes(module)
    if split == MODULE:
        return [combined(name, module_name, None, classes)] if classes else []
    tests = []
    for cls in classes:
        class_name = f"{name}.{cls.__name__}" if split == CLASS else name
        if split == METHOD or said(cls, "ctest_split", CLASS) == METHOD:
            for method in unittest.TestLoader().getTestCaseNames(cls):
                function = getattr(cls, method)
                last = getattr(function, "ctest_name", method.removeprefix("test_"))
                tests.append(combined(f"{class_name}.{last}", module_name,
                                      f"{cls.__name__}.{method}", [cls], function))
        else:
            tests.append(combined(class_name, module_name, cls.__name__, [cls]))
    return tests


def combined(name, module_name, selected, classes, method=None):
    """The test that runs the classes (or one method of the one class)."""
    worlds = {said(cls, "ctest_world") for cls in classes}
    if len(worlds) > 1:
        raise RegistryError(f"{name}: its classes need different worlds, {worlds}: "
                            f"split its module into classes (ctest_split = CLASS)")
    world = worlds.pop()
    fixtures = {f for cls in classes for f in said(cls, "ctest_fixtures", ())}
    timeouts = [t for t in (said(cls, "ctest_timeout") for cls in classes) if t]
    stated = [said(cls, "ctest_seconds") for cls in classes]
    seconds = getattr(method, "ctest_seconds", None) or (
        max(stated) if None not in stated else None)
    return Test(name, module_name, selected, world,
                tuple(sorted(fixtures | set(world.fixtures() if world else ()))),
                seconds, max(timeouts, default=None),
                all(said(cls, "ctest_stress_only", False) for cls in classes))


def command(test, build):
    """How CTest runs the test: in its world, through the one-test command,
    or else under unittest."""
    if test.world is None:
        dotted = f"{test.module}.{test.selected}" if test.selected else test.module
        return [sys.executable, "-m", "unittest", "-v", dotted]
    options = ["--build", build]
    if test.world.kind:
        options += ["--kind", test.world.kind]
    if test.world.desktop:
        options += ["--desktop", test.world.desktop]
    options += ["--world", os.path.join(build, "worlds", test.name), test.module]
    return [sys.executable, "-m", "wineworld", "test", *options,
            *([test.selected] if test.selected else [])]


def quoted(text):
    """A CMake bracket argument: taken as it is, whatever it holds."""
    equals = "="
    while f"]{equals}]" in text:
        equals += "="
    return f"[{equals}[{text}]{equals}]"


def configuration_pattern(name):
    """CTest's configuration names match whatever their letters' case."""
    return "".join(f"[{c.upper()}{c.lower()}]" for c in name)


def ctest_script(tests, build, build_type, untimed_seconds):
    """The tests as CTest's own test file writes them; one that states no
    seconds costs untimed_seconds."""
    environment = [f"PENDRILLO_BUILD_DIR={build}", f"PENDRILLO_BUILD_TYPE={build_type}"]
    lines = []
    for test in tests:
        properties = {"WORKING_DIRECTORY": ROOT, "ENVIRONMENT": ";".join(environment),
                      "COST": f"{test.seconds or untimed_seconds:g}"}
        if test.fixtures:
            properties["FIXTURES_REQUIRED"] = ";".join(test.fixtures)
        if test.timeout:
            properties["TIMEOUT"] = f"{test.timeout:g}"
        block = [f"add_test({quoted(test.name)} {' '.join(map(quoted, command(test, build)))})",
                 f"set_tests_properties({quoted(test.name)} PROPERTIES "
                 + " ".join(f"{key} {quoted(value)}" for key, value in properties.items()) + ")"]
        if test.stress_only:
            block = [f'if(CTEST_CONFIGURATION_TYPE MATCHES "^({configuration_pattern(STRESS)})$")',
                     *("  " + line for line in block), "endif()"]
        lines += block
    return "\n".join(lines) + "\n"


def all_tests(modules):
    tests = [test for module in modules for test in tests_of(module)]
    names = [test.name for test in tests]
    twice = sorted({name for name in names if names.count(name) > 1})
    if twice:
        raise RegistryError(f"tests of the same name: {', '.join(twice)}")
    return tests


def main(argv):
    parser = argparse.ArgumentParser(prog="python3 -m wineworld.registry")
    parser.add_argument("--build", required=True)
    parser.add_argument("--build-type", required=True)
    parser.add_argument("--untimed-seconds", type=float, required=True)
    args = parser.parse_args(argv)
    try:
        tests = all_tests(test_modules())
    except RegistryError as e:
        print(f"wineworld.registry: {e}", file=sys.stderr)
        return 1
    sys.stdout.write(ctest_script(tests, os.path.abspath(args.build), args.build_type,
                                  args.untimed_seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
