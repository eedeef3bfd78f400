"""make run's script starts as its usage line says: from the checkout's
root, in a shell that holds nothing but PATH and HOME, so nothing on
PYTHONPATH. Without Wine: given a build folder that holds no build, it
gets as far as its settings, past every import, and says so in its one
line."""

import ast
import os
import re
import subprocess
import tempfile
import unittest

from wineworld import kind as kinds
from wineworld.checkout import ROOT, path
from wineworld.registry import MODULE

# CTest runs the module as one test, terminal.usage_line.
ctest_name = "terminal.usage_line"
ctest_split = MODULE

# The script reads the kind of Wine on the host at once, and ends.
RUN_WAIT_S = 60


def usage_command():
    """The command of the usage line in make run's own docstring, without
    its BUILD_DIR: read from its file, for the script's own imports are
    what the test is about."""
    with open(path("pendrillo", "run.py")) as f:
        doc = ast.get_docstring(ast.parse(f.read()))
    line = next(line for line in doc.splitlines() if "the Makefile's `make run`" in line)
    return re.match(r"^\s*(.+?) \[BUILD_DIR\]", line)[1].split()


class UsageLine(unittest.TestCase):
    def test_it_starts_from_the_checkout_s_root_in_a_clean_shell(self):
        with tempfile.TemporaryDirectory() as home:
            no_build = os.path.join(home, "no build")
            said = subprocess.run(usage_command() + [no_build], cwd=ROOT,
                                  env={"PATH": "/usr/bin:/bin", "HOME": home},
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=RUN_WAIT_S, start_new_session=True)
            exe_dir = os.path.join(no_build, kinds.choose().exe_folder)
            self.assertEqual((said.returncode, said.stdout, said.stderr),
                             (1, "", f"run: {exe_dir}/trellum.exe is missing; "
                                     f"run 'make build' first\n"))


if __name__ == "__main__":
    unittest.main()
