"""The registry, on a checkout of its own in the temporary folder: the
tests it finds in a package's test modules, named and split as each module
says, in the world each class needs; a module that cannot be imported is a
test that fails; and what it writes, read by CTest itself, gives CTest those
tests, the stress configuration's alone only in it, whatever the names and
paths hold."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from wineworld import registry
from wineworld.registry import MODULE

# CTest runs the module as one test, wineworld.registry.
ctest_name = "wineworld.registry"
ctest_split = MODULE

# CTest reads its test file at once; a loaded host may take a moment.
CTEST_WAIT_S = 60
UNTIMED = 60
BASE = '''
    import unittest
    from wineworld.registry import World

    class WorldCase(unittest.TestCase):
        ctest_world = World()
        ctest_seconds = 15
    '''
MODULE_OF_A_BUILD = '''
    import unittest

    class Copied(unittest.TestCase):
        def test_c(self): pass
    '''
MODULES = {
    "checks/test_classes.py": '''
        import unittest
        from checks.base import WorldCase

        class First(WorldCase):
            def test_a(self): pass

        class Second(unittest.TestCase):
            ctest_seconds = 3
            def test_b(self): pass

        class NoTests(WorldCase):
            pass
        ''',
    "checks/test_one.py": '''
        import unittest
        from wineworld.registry import MODULE
        ctest_name = "level.one"
        ctest_split = MODULE
        ctest_fixtures = ("dist",)

        class A(unittest.TestCase):
            ctest_seconds = 4
            def test_a(self): pass

        class B(unittest.TestCase):
            ctest_seconds = 9
            ctest_timeout = 600
            def test_b(self): pass
        ''',
    "checks/test_methods.py": '''
        import unittest
        from checks.base import WorldCase
        from wineworld.registry import METHOD, World, named
        ctest_name = "level.methods"
        ctest_split = METHOD

        class Cases(WorldCase):
            ctest_world = World(kind="win64", desktop="800x600")

            @named("short.name", seconds=40)
            def test_a_long_name_for_it(self): pass

            def test_plain(self): pass
        ''',
    "checks/test_split_class.py": '''
        import unittest
        from wineworld.registry import METHOD, named

        class Whole(unittest.TestCase):
            def test_w(self): pass

        class Parts(unittest.TestCase):
            ctest_split = METHOD

            @named("first")
            def test_first_part(self): pass
        ''',
    "checks/test_stress.py": '''
        import unittest

        class Long(unittest.TestCase):
            ctest_stress_only = True
            def test_long(self): pass
        ''',
    "checks/test_broken.py": '''
        raise ImportError("this module cannot be imported")
        ''',
    # A build inside the checkout (BUILD=) holds no test modules of its own.
    "checks/build/CMakeCache.txt": "",
    "checks/build/__init__.py": "",
    "checks/build/test_in_a_build.py": MODULE_OF_A_BUILD,
}
# name: (what it runs, its world's options (None: under unittest), its
# fixtures, its cost, whether only in the stress configuration)
EXPECTED = {
    "checks.test_classes.First": ("checks.test_classes First", [], "wine", 15, False),
    "checks.test_classes.Second": ("checks.test_classes.Second", None, "", 3, False),
    "level.one": ("checks.test_one", None, "dist", 9, False),
    "level.methods.short.name": ("checks.test_methods Cases.test_a_long_name_for_it",
                                 ["--kind", "win64", "--desktop", "800x600"], "win64;wine", 40,
                                 False),
    "level.methods.plain": ("checks.test_methods Cases.test_plain",
                            ["--kind", "win64", "--desktop", "800x600"], "win64;wine", 15, False),
    "checks.test_split_class.Whole": ("checks.test_split_class.Whole", None, "", UNTIMED, False),
    "checks.test_split_class.Parts.first": ("checks.test_split_class.Parts.test_first_part",
                                            None, "", UNTIMED, False),
    "checks.test_stress.Long": ("checks.test_stress.Long", None, "", UNTIMED, True),
    "checks.test_broken": ("checks.test_broken", None, "", UNTIMED, False),
}


def forget_checks():
    for name in [m for m in sys.modules if m == "checks" or m.startswith("checks.")]:
        del sys.modules[name]


class Checkout:
    """A checkout of its own with the test modules given, its root on
    Python's path while the test runs."""

    def __init__(self, test, modules):
        self.root = tempfile.mkdtemp(prefix="registry's checkout ü ")
        test.addCleanup(shutil.rmtree, self.root, True)
        for path, text in {"checks/__init__.py": "", "checks/base.py": BASE, **modules}.items():
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            with open(os.path.join(self.root, path), "w") as f:
                f.write(textwrap.dedent(text))
        # Its package is imported afresh, from its own root.
        forget_checks()
        sys.path.insert(0, self.root)
        test.addCleanup(sys.path.remove, self.root)
        test.addCleanup(forget_checks)

    def tests(self):
        return registry.all_tests(registry.test_modules(self.root))


class Found(unittest.TestCase):
    def test_each_module_s_tests_are_named_split_and_placed_as_it_says(self):
        tests = {t.name: t for t in Checkout(self, MODULES).tests()}
        self.assertEqual(sorted(tests), sorted(EXPECTED))
        build = os.path.join(tempfile.gettempdir(), "a build")
        for name, (runs, world, fixtures, cost, stress_only) in EXPECTED.items():
            with self.subTest(name):
                test = tests[name]
                command = registry.command(test, build)
                if world is None:
                    self.assertEqual(command[1:], ["-m", "unittest", "-v", runs])
                else:
                    self.assertEqual(command[1:], ["-m", "wineworld", "test", "--build", build,
                                                   *world, "--world",
                                                   os.path.join(build, "worlds", name),
                                                   *runs.split()])
                self.assertEqual(";".join(test.fixtures), fixtures)
                self.assertEqual(test.seconds or UNTIMED, cost)
                self.assertEqual(test.stress_only, stress_only)
        self.assertEqual(tests["level.one"].timeout, 600)

    def test_a_module_that_cannot_be_imported_is_a_test_that_fails_with_its_message(self):
        checkout = Checkout(self, {"checks/test_broken.py": MODULES["checks/test_broken.py"]})
        [test] = checkout.tests()
        ran = subprocess.run(registry.command(test, checkout.root), cwd=checkout.root,
                             capture_output=True, text=True, timeout=CTEST_WAIT_S)
        self.assertNotEqual(ran.returncode, 0)
        self.assertIn("this module cannot be imported", ran.stderr)

    def test_what_cannot_be_registered_is_refused_by_name(self):
        cases = {
            "one test, two worlds": ({"checks/test_worlds.py": '''
                import unittest
                from checks.base import WorldCase
                from wineworld.registry import MODULE
                ctest_split = MODULE
                class InAWorld(WorldCase):
                    def test_a(self): pass
                class Alone(unittest.TestCase):
                    def test_b(self): pass
                '''}, "checks.test_worlds: its classes need different worlds"),
            "two tests of one name": ({"checks/test_twice.py": '''
                import unittest
                from wineworld.registry import METHOD, named
                class Twice(unittest.TestCase):
                    ctest_split = METHOD
                    @named("same")
                    def test_one(self): pass
                    @named("same")
                    def test_other(self): pass
                '''}, "tests of the same name: checks.test_twice.Twice.same"),
        }
        for case, (modules, message) in cases.items():
            with self.subTest(case):
                with self.assertRaises(registry.RegistryError) as refused:
                    Checkout(self, modules).tests()
                self.assertIn(message, str(refused.exception))


class ReadByCTest(unittest.TestCase):
    def listed(self, folder, *configuration):
        """What CTest makes of the registry's tests in a test file of its own."""
        shown = subprocess.run(["ctest", "--show-only=json-v1", *configuration], cwd=folder,
                               capture_output=True, text=True, timeout=CTEST_WAIT_S, check=True,
                               stdin=subprocess.DEVNULL)
        return {t["name"]: (t.get("command", []), {p["name"]: p["value"]
                                                   for p in t.get("properties", [])})
                for t in json.loads(shown.stdout)["tests"]}

    def test_ctest_reads_every_name_path_and_property_as_written(self):
        odd = "a ]=] test's [name] ü;"
        checkout = Checkout(self, {
            "checks/test_odd.py": f'''
                import unittest
                from wineworld.registry import World
                ctest_name = {odd!r}

                class Case(unittest.TestCase):
                    ctest_world = World(desktop="1024x768")
                    ctest_timeout = 90
                    def test_a(self): pass
                ''',
            "checks/test_stress.py": MODULES["checks/test_stress.py"]})
        build = os.path.join(checkout.root, "build 'x'")
        script = registry.ctest_script(checkout.tests(), build, "Release", UNTIMED)
        with open(os.path.join(checkout.root, "CTestTestfile.cmake"), "w") as f:
            f.write(script)
        plain, stress = self.listed(checkout.root), self.listed(checkout.root, "-C", "stress")
        self.assertEqual(sorted(plain), [f"{odd}.Case"])
        self.assertEqual(sorted(stress), [f"{odd}.Case", "checks.test_stress.Long"])
        command, properties = plain[f"{odd}.Case"]
        self.assertEqual(command[-4:], ["--world", os.path.join(build, "worlds", f"{odd}.Case"),
                                        "checks.test_odd", "Case"], script)
        self.assertEqual(properties.get("ENVIRONMENT"),
                         [f"PENDRILLO_BUILD_DIR={build}", "PENDRILLO_BUILD_TYPE=Release"], script)
        self.assertEqual(properties.get("FIXTURES_REQUIRED"), ["wine"], script)
        self.assertEqual((properties.get("COST"), properties.get("TIMEOUT")), (UNTIMED, 90), script)
        self.assertEqual(properties.get("WORKING_DIRECTORY"), registry.ROOT, script)


if __name__ == "__main__":
    unittest.main()
