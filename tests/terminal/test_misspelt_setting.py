"""A PENDRILLO_* variable that is no setting gets one line, naming the
nearest setting (pendrillo/environment.py), without Wine: which variables
are told, and with which name; that the settings are the README's; and
that make run, make test, make bench-program and make soak each say it
before they build, and go on, to a build that fails at once."""

import os
import re
import subprocess
import tempfile
import unittest

from pendrillo import environment
from wineworld.checkout import ROOT, path
from wineworld.registry import MODULE

# CTest runs the module as one test, terminal.misspelt_setting.
ctest_name = "terminal.misspelt_setting"
ctest_split = MODULE

MAKE_ENDS_WITHIN_S = 60


class Misspelt(unittest.TestCase):
    def test_only_what_is_neither_a_setting_nor_the_tools_own_with_the_nearest_setting(self):
        cases = [  # the variable, the setting named as nearest (None: not told)
            ("PENDRILLO_RUN_DESKOP", "PENDRILLO_RUN_DESKTOP"),
            ("PENDRILLO_WINARCH", "PENDRILLO_WINEARCH"),
            ("PENDRILLO_WINE_PREFIX", "PENDRILLO_WINEPREFIX"),
            ("PENDRILLO_RUNLOG", "PENDRILLO_RUN_LOG"),
            ("PENDRILLO_STRESS_ROUND", "PENDRILLO_STRESS_ROUNDS"),
            ("PENDRILLO_STORM", "PENDRILLO_STORM_MESSAGES"),
            ("PENDRILLO_RACE_ROUND", "PENDRILLO_RACE_ROUNDS"),
            ("WINEARCH", None),
            ("pendrillo_run_desktop", None),
        ] + [(name, None) for name in environment.SETTINGS + environment.TOOLS_OWN]
        for name, nearest in cases:
            with self.subTest(name):
                self.assertEqual(environment.misspelt({name: "0", "HOME": "/root"}),
                                 [(name, nearest)] if nearest else [])

    def test_the_settings_are_those_of_the_readme_s_table(self):
        with open(path("README.md")) as f:
            documented = re.findall(r"^\| `(PENDRILLO_\w+)` \|", f.read(), re.M)
        self.assertEqual(sorted(documented), sorted(environment.SETTINGS))

    def test_each_make_command_says_it_and_goes_on(self):
        """Each command's line comes before its build, whose folder's cache
        is no cache: the build fails at once, and make says so after the
        line. The harness's own variables, there too, are not told."""
        with tempfile.TemporaryDirectory(prefix="misspelt ") as build:
            with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
                f.write("no cache\n")
            for target in ("run", "test", "bench-program", "soak"):
                with self.subTest(target):
                    shown = self.make(target, build, {"PENDRILLO_RUN_DESKOP": "0",
                                                      "PENDRILLO_WINE_STATE": build,
                                                      "PENDRILLO_WORLD": build})
                    told = [line for line in shown.splitlines() if " is no setting" in line]
                    self.assertEqual(told, [f"{target}: PENDRILLO_RUN_DESKOP is no setting, so it "
                                            f"changes nothing (the nearest setting is "
                                            f"PENDRILLO_RUN_DESKTOP)"], shown)
                    self.assertRegex(shown, r"(?s)is no setting.*Parse error in cache file.*"
                                            r"make: \*\*\* \[Makefile:\d+: build\] Error 1")

    @staticmethod
    def make(target, build, extra):
        """What make writes for the target, run from the checkout as a user
        runs it (no word from a make that runs this test)."""
        ignored = ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")
        env = {k: v for k, v in os.environ.items() if k not in ignored and
               not k.startswith(environment.PREFIX)}
        done = subprocess.run(["make", target, f"BUILD={build}"], cwd=ROOT, env={**env, **extra},
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=MAKE_ENDS_WITHIN_S,
                              start_new_session=True)
        return done.stdout.decode(errors="replace")


if __name__ == "__main__":
    unittest.main()
