"""The one-test command on a test that is no file: a Windows program, a
test module or a script given by a path where nothing lies ends at once,
saying "no such file: PATH", with exit code 1, and makes no world, whose
folder would be named after the arguments. The same command on a module
that is there makes its world where the look for one would see it."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from wineworld.checkout import ROOT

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
        self.folder = tempfile.mkdtemp(prefix="pendrillo-runner-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.token = os.path.basename(self.folder)

    def run_test(self, *args):
        """The one-test command, as a person types it at the checkout's root."""
        return subprocess.run([sys.executable, "-m", "wineworld", "test", "--build", self.build, *args],
                              cwd=ROOT, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=RUN_WAIT_S, start_new_session=True)

    def worlds_of_this_test(self):
        found = glob.glob(os.path.join(glob.escape(self.build), "worlds", f"*{self.token}*"))
        for state in found:
            self.addCleanup(shutil.rmtree, state, True)
        return found

    def test_a_missing_program_module_or_script_ends_before_any_world(self):
        cases = {
            "a Windows program": ([os.path.join(self.folder, "windows", f"{self.token}_tests.exe"),
                                   "--gtest_filter=Midnight*"], 0),
            "a test module": ([os.path.join(self.folder, "test_gone.py"), "Gone.test_x"], 0),
            "a script": (["--script", os.path.join(self.folder, "stress_gone.py"), "3"], 1),
        }
        for case, (args, path_at) in cases.items():
            with self.subTest(case):
                done = self.run_test(*args)
                self.assertEqual(self.worlds_of_this_test(), [])
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, "", f"wineworld: no such file: {args[path_at]}\n"))

        module = os.path.join(self.folder, "test_present.py")
        with open(module, "w") as f:
            f.write(PASSING_MODULE)
        done = self.run_test(module)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        (state,) = self.worlds_of_this_test()
        self.assertTrue(os.path.isfile(os.path.join(state, "world.json")), state)


if __name__ == "__main__":
    unittest.main()
