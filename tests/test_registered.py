"""No test can be forgotten: every TestCase class with tests in a test
module of tests/, bench/ or wineworld/ is run by some test that CTest
knows, as CTest itself lists them (its own JSON of every test's command,
the stress configuration's included). A class added to a module and not
registered fails this test by its name."""

import glob
import importlib
import json
import os
import subprocess
import unittest

from wineworld.checkout import ROOT

# CTest lists its tests at once; a loaded host may take a moment.
LIST_WAIT_S = 60
TEST_MODULES = ("tests/**/test_*.py", "bench/**/test_*.py", "wineworld/**/test_*.py")
# The runner's options that take a value (wineworld/__main__.py).
RUNNER_OPTIONS = {"--build", "--kind", "--world", "--desktop"}


def test_modules():
    """The dotted names of the checkout's test modules."""
    files = sorted({f for pattern in TEST_MODULES
                    for f in glob.glob(os.path.join(ROOT, pattern), recursive=True)})
    return [os.path.splitext(os.path.relpath(f, ROOT))[0].replace(os.sep, ".") for f in files]


def test_classes(module_name):
    """(module, class) of each TestCase class of the module that has tests."""
    module = importlib.import_module(module_name)
    loader = unittest.TestLoader()
    return [(module_name, name) for name, cls in vars(module).items()
            if isinstance(cls, type) and issubclass(cls, unittest.TestCase)
            and cls.__module__ == module_name and loader.getTestCaseNames(cls)]


def targets(command):
    """What one CTest command runs, as dotted names: modules, Module.Class
    or Module.Class.method."""
    if "unittest" in command:
        return [arg for arg in command[command.index("unittest") + 1:] if not arg.startswith("-")]
    if "wineworld" in command and "test" in command:
        args = command[command.index("test") + 1:]
        positional, skip = [], False
        for arg in args:
            if skip:
                skip = False
            elif arg in RUNNER_OPTIONS:
                skip = True
            elif not arg.startswith("--"):
                positional.append(arg)
        if not positional:
            return []
        module, *names = positional
        return [f"{module}.{name}" for name in names] or [module]
    return []


def registered(build):
    """Every dotted name that a CTest test of the build runs."""
    listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1", "-C", "stress"],
                            capture_output=True, text=True, timeout=LIST_WAIT_S, check=True,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    return {target for test in json.loads(listed.stdout)["tests"]
            for target in targets(test.get("command", []))}


def runs(module, cls, names):
    """Whether one of the dotted names runs the class (or some of its tests)."""
    return any(name in (module, f"{module}.{cls}") or name.startswith(f"{module}.{cls}.")
               for name in names)


class EveryTestRegistered(unittest.TestCase):
    def test_every_test_class_is_run_by_ctest(self):
        names = registered(os.environ["PENDRILLO_BUILD_DIR"])
        classes = [c for module in test_modules() for c in test_classes(module)]
        self.assertIn(("tests.test_registered", "EveryTestRegistered"), classes,
                      "the look for classes finds this very one")
        self.assertTrue(runs("tests.test_registered", "EveryTestRegistered", names),
                        "the look at CTest's list finds this very test")
        forgotten = [f"{module}.{cls}" for module, cls in classes if not runs(module, cls, names)]
        self.assertEqual(forgotten, [], "test classes that CTest does not run")


if __name__ == "__main__":
    unittest.main()
