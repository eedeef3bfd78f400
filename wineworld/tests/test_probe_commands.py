"""The probe's table of commands as the harness reads it: the deadline each
kind of command gets, and rows that point their deadline at the right word.
Natively, without Wine."""

import os
import subprocess
import tempfile
import unittest

from wineworld.probe import Probe, ProbeError
from wineworld.probe_commands import COMMANDS, deadline_of, read_commands
from wineworld.registry import MODULE

# CTest runs the module as one test, wineworld.probe_commands.
ctest_name = "wineworld.probe_commands"
ctest_split = MODULE


class DeadlineTest(unittest.TestCase):
    def test_each_kind_of_command_gets_its_deadline(self):
        cases = [
            (("windows",), 30),
            (("post", "0x10020", "0x111", "0x9c43", "0"), 30),
            (("close-clock", 32, 10000), 40),
            (("run", "cmd", "/c", "exit", "3"), 130),
            (("sample", "0x10020", 1500), 31.5),
            (("lag", "0x10020", "0x2710"), 40),  # numbers in C notation, as the probe reads them
            (("exit-code", 1234, 15000), 45),
            (("exit-code", 1234), 30),  # a missing word reads as 0
            (("storm", 2000, 20271218, "0x10020", "0x10022"), 50),
            (("start-to-caption", 20000, r"Z:\bin\trellum.exe", "Aktuelle", "Uhrzeit:"), 50),
        ]
        for words, seconds in cases:
            with self.subTest(words=words):
                self.assertEqual(deadline_of(words), seconds)

    def test_a_command_the_probe_lacks_has_no_deadline(self):
        with self.assertRaisesRegex(ValueError, "no command 'sampel'"):
            deadline_of(("sampel", "0x10020", 1500))

    def test_a_deadline_reads_the_word_its_synopsis_names_as_a_number(self):
        """Every row whose arguments name a number that lengthens the wait
        reads that word (a row that names one and reads none waits too
        little), and a row that reads a word reads such a number."""
        # MS counts milliseconds, N messages (posted about a hundred a second).
        per_second = {"MS": 1000, "N": 100}
        for command in COMMANDS.values():
            words = command.arguments.split()
            named = [i + 1 for i, word in enumerate(words) if word in per_second]
            with self.subTest(command=command.name):
                self.assertEqual([command.word] if command.word else [], named, command.arguments)
                if command.word:
                    self.assertEqual(per_second[words[command.word - 1]], command.per_second)


class TableTest(unittest.TestCase):
    def test_a_row_it_cannot_read_is_an_error(self):
        rows = {
            "a number written as an expression":
                'PROBE_COMMAND("sample", Sample, "HWND MS", "changes", 30, 2, 10 * 100)\n',
            "a quote inside a text": 'PROBE_COMMAND("text", Text, "HWND", "the \\"text\\"", 30, 0, 1)\n',
            "a name given twice": 'PROBE_COMMAND("now", A, "", "the time", 30, 0, 1)\n'
                                  'PROBE_COMMAND("now", B, "", "the time", 30, 0, 1)\n',
        }
        for fault, text in rows.items():
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "commands.h")
                with open(path, "w") as f:
                    f.write(text)
                with self.assertRaises(ValueError):
                    read_commands(path)


if __name__ == "__main__":
    unittest.main()


class EndedProbe:
    """A world whose probe is a program that has ended before its first
    command, as a probe that Wine or a signal ended would have."""
    exe_dir = os.curdir

    def start_program(self, args, **streams):
        streams.pop("cwd", None), streams.pop("extra", None)
        proc = subprocess.Popen(["true"], **streams)
        proc.wait()
        return proc


class AnEndedProbeTest(unittest.TestCase):
    def test_a_command_to_a_probe_that_has_ended_fails_as_the_probe_s_own(self):
        """The caller (make run's closer) hears a ProbeError, which it knows
        how to take, not the pipe's own error."""
        with self.assertRaisesRegex(ProbeError, r"winprobe ended before 'now' \(its status: 0\)"):
            Probe(EndedProbe()).cmd("now")
