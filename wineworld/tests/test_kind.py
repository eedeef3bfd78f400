"""The choice of Wine, on either kind of host (the host's answer to a
32-bit program given, so that both kinds are tested on any machine): what
each setting of PENDRILLO_WINEARCH gives, and the one clear line where it
cannot be had."""

import unittest

from wineworld import kind as kinds
from wineworld.registry import MODULE

# CTest runs the module as one test, wineworld.kind.
ctest_name = "wineworld.kind"
ctest_split = MODULE


class Choice(unittest.TestCase):
    def test_each_setting_on_each_kind_of_host(self):
        cases = [  # forced, the host runs 32-bit code, the kind chosen
            (None, True, kinds.WIN32),
            ("", True, kinds.WIN32),
            (None, False, kinds.WIN64),
            ("win64", True, kinds.WIN64),
            ("win64", False, kinds.WIN64),
            ("win32", True, kinds.WIN32),
        ]
        for forced, runs_32_bit, expected in cases:
            with self.subTest(forced=forced, runs_32_bit=runs_32_bit):
                self.assertIs(kinds.choose(forced, lambda: runs_32_bit), expected)

    def test_forcing_win32_where_no_32_bit_code_runs_says_why_and_the_way(self):
        with self.assertRaises(kinds.KindError) as said:
            kinds.choose("win32", lambda: False)
        line = str(said.exception)
        self.assertNotIn("\n", line)
        self.assertIn("runs no 32-bit code", line)
        self.assertIn("PENDRILLO_WINEARCH is win64 or unset on this host, not 'win32'", line)

    def test_a_kind_that_does_not_exist_is_refused(self):
        with self.assertRaisesRegex(kinds.KindError, r"PENDRILLO_WINEARCH is win32 \(32-bit Wine\) "
                                                      r"or win64 \(64-bit Wine\), not 'win16'"):
            kinds.choose("win16", lambda: True)

    def test_the_twins_run_under_the_64_bit_loader_called_by_its_path(self):
        self.assertEqual(kinds.WIN64.wine("trellum.exe"), ["/usr/lib/wine/wine64", "trellum.exe"])
        self.assertEqual(kinds.WIN64.environment()["WINELOADER"], "/usr/lib/wine/wine64")
        self.assertEqual((kinds.WIN32.exe_folder, kinds.WIN64.exe_folder), ("windows", "windows64"))

    def test_this_host_answers(self):
        """The real probe gives an answer either way, and the choice follows it."""
        runs = kinds.host_runs_32_bit_code()
        self.assertIs(kinds.choose(None), kinds.WIN32 if runs else kinds.WIN64)
        print(f"this host {'runs' if runs else 'runs no'} 32-bit code")


if __name__ == "__main__":
    unittest.main()
