"""The reader of Wine's winmm trace on traces of the shape Wine 8 writes:
a call counts as heard only when its own playing wrote audio before the
next call came, and a call cut off before that is no sound played, though
Wine says "Done playing … => ok!" for it."""

import unittest

from wineworld.winmm_trace import (CUT, FAILED, PLAYED, first_chunks, played_files, sound_calls,
                                   sound_stops, sounds_played)
from wineworld.registry import MODULE

# CTest runs the module as one test, wineworld.winmm_trace.
ctest_name = "wineworld.winmm_trace"
ctest_split = MODULE

NAME = r"Z:\\zeit\\trellum.wav"
SIZE = 0x78B8 + 8


def call(t, thread, sound="00407060", flags=1):
    return f"{t}:{thread}:trace:winmm:MULTIMEDIA_PlaySound pszSound='{sound}' hmod=00000000 " \
           f"fdwSound={flags:08X}"


def begin(t, thread, chunk="RIFF"):
    return [f'{t}:{thread}:trace:winmm:proc_PlaySound SoundName=L"{NAME}" !',
            f"{t}:{thread}:trace:winmm:proc_PlaySound ParentChunk ckid={chunk} fccType=WAVE "
            f"cksize=000078B8"]


def write(t, thread):
    return [f"{t}:{thread}:trace:winmm:waveOutWrite (0000FF00, 00167B60, 32)",
            f"{t}:{thread}:trace:winmm:waveOutWrite dwBufferLength: 14700"]


def done(t, thread, outcome="ok!"):
    return [f'{t}:{thread}:trace:winmm:proc_PlaySound Done playing=L"{NAME}" => {outcome}']


def trace(*parts):
    lines = []
    for part in parts:
        lines += [part] if isinstance(part, str) else part
    return "\n".join(lines) + "\n"


class WhatBecameOfEachCall(unittest.TestCase):
    def test_each_call_told_played_cut_or_failed(self):
        cases = {
            "played to its end": (
                trace(call("1.000", "0104"), begin("1.001", "0108"), write("1.020", "0108"),
                      done("1.700", "0108")),
                [PLAYED]),
            # A Test Sound and the call that stood for it, entered 2 ms
            # apart: the first thread began only after the second call came,
            # and wrote nothing, yet says ok.
            "cut off before it wrote by a call right after it": (
                trace(call("2.000", "0104"), call("2.002", "0104"),
                      "2.002:0104:trace:winmm:waveOutReset (00000000)",
                      begin("2.003", "0108"), done("2.003", "0108"),
                      begin("2.004", "011c"), write("2.010", "011c"), done("2.700", "011c")),
                [CUT, PLAYED]),
            # Its thread wrote a buffer just after the next call was
            # entered: reset at once, never heard.
            "wrote only once the next call had come": (
                trace(call("3.000", "0104"), begin("3.001", "0108"), call("3.002", "0104"),
                      write("3.003", "0108"), done("3.004", "0108"), begin("3.005", "011c"),
                      write("3.006", "011c"), done("3.700", "011c")),
                [CUT, PLAYED]),
            # Stopped before it opened the file, it says ko.
            "cut off before it opened its file": (
                trace(call("2.000", "0104"), begin("2.001", "0108"), call("2.002", "0104"),
                      done("2.003", "0108", "ko!"), begin("2.004", "011c"),
                      write("2.010", "011c"), done("2.700", "011c")),
                [CUT, PLAYED]),
            "stopped by Exit before it wrote": (
                trace(call("4.000", "0104"), begin("4.001", "0108"),
                      call("4.002", "0104", sound="00000000", flags=0), done("4.003", "0108")),
                [CUT]),
            "cut off by the next call after it was heard": (
                trace(call("5.000", "0104"), begin("5.001", "0108"), write("5.010", "0108"),
                      call("5.300", "0104"), done("5.301", "0108"), begin("5.302", "011c"),
                      write("5.310", "011c"), done("6.000", "011c")),
                [PLAYED, PLAYED]),
            "a file that is no sound": (
                trace(call("7.000", "0104"), begin("7.001", "0108", chunk="This"),
                      done("7.002", "0108", "ko!")),
                [FAILED]),
            "still playing": (
                trace(call("8.000", "0104"), begin("8.001", "0108"), write("8.010", "0108")),
                [None]),
        }
        for case, (text, outcomes) in cases.items():
            with self.subTest(case):
                self.assertEqual([c.outcome for c in sound_calls(text)], outcomes)
                played, failed = sounds_played(text)
                self.assertEqual(len(played), outcomes.count(PLAYED))
                self.assertEqual(len(failed), outcomes.count(FAILED))

    def test_a_heard_call_names_its_file_and_size_and_a_stop_is_no_call(self):
        text = trace(call("1.000", "0104"), begin("1.001", "0108"), write("1.020", "0108"),
                     done("1.700", "0108"), call("2.000", "0104", sound="00000000", flags=0))
        self.assertEqual(played_files(text), [(r"Z:\zeit\trellum.wav", SIZE)])
        self.assertEqual(first_chunks(text), ["RIFF"])
        self.assertEqual([(c.tick_ms, c.flags) for c in sound_calls(text)], [(1000, 1)])
        self.assertEqual([(c.tick_ms, c.flags) for c in sound_stops(text)], [(2000, 0)])

    def test_each_process_s_calls_are_its_own(self):
        """Under +pid the lines name their process: one process's call does
        not cut off another's playing."""
        text = trace(call("1.000", "0020:0104"), begin("1.001", "0020:0108"),
                     call("1.002", "0030:0204"), write("1.003", "0020:0108"),
                     begin("1.004", "0030:0208"), write("1.005", "0030:0208"),
                     done("1.700", "0020:0108"), done("1.701", "0030:0208"))
        self.assertEqual([c.outcome for c in sound_calls(text)], [PLAYED, PLAYED])


if __name__ == "__main__":
    unittest.main()
