"""The one-test command on a test that is not there: a Windows program
given by a path where nothing lies, or a test module or a script named by
a module that Python cannot find, ends at once, saying "no such file: PATH"
or "no such module: NAME", with exit code 1, and makes no world, whose
folder would be named after the arguments; and a module given by its file
is told the name it goes by. The same command on a module that is there
makes its world where the look for one would see it."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from wineworld.checkout import ROOT
from wineworld.registry import MODULE

# CTest runs the module as one test, wineworld.runner.
ctest_name = "wineworld.runner"
ctest_split = MODULE
ctest_fixtures = ("wine",)  # the templates its worlds are copied from

# A world's start, its test and its end take seconds; two loaded CPUs may
# make that a minute.
RUN_WAIT_S = 120
PASSING_MODULE = textwrap.dedent("""\
    import unittest


    class Present(unittest.TestCase):
        def test_it_runs(self):
            pass
    """)


class NoSuchFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = os.environ["PENDRILLO_BUILD_DIR"]

    def setUp(self):
        # Every world this test could make is named after its folder (or,
        # a program's, after the program, named so), which no other test's is.
        self.folder = tempfile.mkdtemp(prefix="pendrillo_runner_")
        self.addCleanup(shutil.rmtree, self.folder)
        self.token = os.path.basename(self.folder)

    def run_test(self, *args):
        """The one-test command, as a person types it at the checkout's root,
        with the test's folder on the Python path, as a package is."""
        env = {**os.environ, "PYTHONPATH": self.folder}
        return subprocess.run([sys.executable, "-m", "wineworld", "test", "--build", self.build, *args],
                              cwd=ROOT, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=RUN_WAIT_S, start_new_session=True)

    def worlds_of_this_test(self):
        found = glob.glob(os.path.join(glob.escape(self.build), "worlds", f"*{self.token}*"))
        for state in found:
            self.addCleanup(shutil.rmtree, state, True)
        return found

    def test_a_missing_program_module_or_script_ends_before_any_world(self):
        program = os.path.join(self.folder, "windows", f"{self.token}_tests.exe")
        module = os.path.join(self.folder, "test_gone.py")
        cases = {  # the arguments, what the command says
            "a Windows program": ([program, "--gtest_filter=Midnight*"],
                                  f"no such file: {program}"),
            "a test module": ([f"tests.{self.token}.test_gone", "Gone.test_x"],
                              f"no such module: tests.{self.token}.test_gone"),
            "a script": (["--script", f"{self.token}.stress_gone", "3"],
                         f"no such module: {self.token}.stress_gone"),
            "a test module by its file": ([module], "a test module is named as Python imports it "
                                                    "from the checkout's root, "
                                                    f"{module_name(module)}, not by its file {module}"),
        }
        for case, (args, said) in cases.items():
            with self.subTest(case):
                done = self.run_test(*args)
                self.assertEqual(self.worlds_of_this_test(), [])
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, "", f"wineworld: {said}\n"))

        name = f"test_present_{self.token}"
        with open(os.path.join(self.folder, f"{name}.py"), "w") as f:
            f.write(PASSING_MODULE)
        done = self.run_test(name)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        (state,) = self.worlds_of_this_test()
        self.assertTrue(os.path.isfile(os.path.join(state, "world.json")), state)


def module_name(path):
    """A file's dotted name from the checkout's root, as the runner says it."""
    return os.path.splitext(os.path.relpath(path, ROOT))[0].replace(os.sep, ".")


if __name__ == "__main__":
    unittest.main()
