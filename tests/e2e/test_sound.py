"""The sound calls as the platform saw them: Wine's trace of winmm records
each call with its flags and time, whether the file was found and played,
and the size of the file opened. Wine's local clock is placed just before a
quarter hour with a TZ offset that has seconds in it."""

import os
import shutil
import signal
import time
import unittest
import wave

from tests.support.clock import ClockTestCase
from pendrillo.local_time import caption_seconds, clear_of_quarters, tz_placing_local_time
from pendrillo.chimes import told_apart
from pendrillo.names import (CALL_PERIOD_MS, CAPTION_RE, IDM_EXIT, IDM_TESTSOUND, MAIN_CLASS, QUARTERS,
                             SND_ASYNC, TEST_CHIME_DONE_WITHIN_S, TEST_EARLIEST_FIRST_CALL_S,
                             TEST_SHORTEST_GAP_MS, seconds_of_day)
from wineworld.current import exe_dir, wine_env, world
from wineworld.win32 import WM_COMMAND
from tests.support.windows_paths import MAX_PATH, SHORT_PATH_RE, played_in_long_form, windows_path
from wineworld.registry import METHOD, named
from wineworld.waits import MOMENT_S, START_S, scaled, wait
from wineworld.winmm_trace import CUT, PLAYED, first_chunks

# The name the clock plays its sound by, where it can name no folder.
SOUND_FILE = "trellum.wav"

# A call after a stall comes a full period after the one before: Wine's
# tick count, which stamps the calls, is read to the millisecond, and a few
# of them go to where the trace line is written.
STALLED_GAP_SLACK_MS = 5

# A copy of the program in a folder of its own starts as a release's does,
# which takes longer: the harness waits for its main window this long.
COPY_WINDOW_WAIT_S = 2 * START_S


def lead_s(window_wait):
    """Local time at the start, before the quarter: longer than the slowest
    start the harness waits for (the main window, then its caption), so that
    the clock is up before the quarter's minute."""
    return scaled(window_wait + MOMENT_S) + 5


def signed_seconds(a, b):
    """a - b on the 24-hour circle, in seconds."""
    return (a - b + 43200) % 86400 - 43200


class SoundTestCase(ClockTestCase):
    """A clock placed before a given local time, and its sound calls in local time."""
    ctest_seconds = 30  # most of it the wait for the time placed

    def start_before(self, local_seconds_of_day, folder=None):
        """A clock placed its lead before the local time given (its copy in
        folder, when given), once it runs: (the clock, its main window)."""
        window_wait = START_S if folder is None else COPY_WINDOW_WAIT_S
        self.lead_s = lead_s(window_wait)
        tz, offset = tz_placing_local_time(local_seconds_of_day - self.lead_s)
        clock, main = self.running_clock(tz, folder=folder, window_wait=window_wait)
        # Wine's tick count, against which the trace stamps each call, tied
        # to universal time and so to the clock's local time.
        ticks, _, universal = self.probe.now()
        self.universal_at_ticks = (ticks, seconds_of_day(universal))
        self.offset = offset
        return clock, main

    def assert_up_before(self, main, local_seconds_of_day):
        """The caption of the clock just up shows a time before the given
        one: a clock that came up inside the quarter's minute started too
        slowly for the test, and says nothing of its chimes."""
        caption = self.wait_for_caption(main.hwnd)
        if signed_seconds(caption_seconds(caption), local_seconds_of_day) >= 0:
            h, m = local_seconds_of_day // 3600, local_seconds_of_day // 60 % 60
            self.fail(f"the clock came up too late for the test: its first caption read "
                      f"{caption[0]!r}, not before {h:02}:{m:02}:00, which it was started "
                      f"{self.lead_s} s before")

    def local_time_at(self, tick_ms):
        """The clock's local time of day at a Wine tick count, in seconds."""
        ticks, universal = self.universal_at_ticks
        return (universal + (tick_ms - ticks) / 1000 + self.offset) % 86400

    def local_time_of(self, call):
        return self.local_time_at(call.tick_ms)

    def assert_chimes_on_time(self, clock, main, quarter, calls):
        """The quarter's chime, as the trace shows its calls: its number of
        them, each SND_ASYNC alone, none before the quarter, each a period
        after the one before and no sooner, the last within the chime's own
        seconds and TEST_CHIME_DONE_WITHIN_S of the quarter; and none more
        after them."""
        self.assert_up_before(main, quarter)
        self.wait_for_calls(clock, f"{calls} calls", self.lead_s + calls + MOMENT_S,
                            lambda made: len(made) >= calls)
        time.sleep(1.5)  # none more may follow
        made = clock.sound_calls()
        times = [round(signed_seconds(self.local_time_of(c), quarter), 3) for c in made]
        seen = f"calls at {times} s from the quarter, with flags {[c.flags for c in made]}"
        self.assertEqual(len(made), calls, seen)
        self.assertEqual([c.flags for c in made], [SND_ASYNC] * calls, seen)
        self.assertGreaterEqual(times[0], TEST_EARLIEST_FIRST_CALL_S, "a call before the quarter: "
                                + seen)
        gaps = [b.tick_ms - a.tick_ms for a, b in zip(made, made[1:])]
        self.assertGreaterEqual(min(gaps, default=CALL_PERIOD_MS), TEST_SHORTEST_GAP_MS,
                                f"gaps of {gaps} ms: {seen}")
        self.assertLess(times[-1], calls - 1 + TEST_CHIME_DONE_WITHIN_S,
                        "the chime went on too long: " + seen)
        self.assert_told_as_one_chime(made, calls)

    def stall(self, clock, seconds, meanwhile=lambda: None):
        """Stops the clock's process for about `seconds`, doing meanwhile()
        once it is stopped: (Wine's tick count once it was stopped, and just
        before it runs again), read by the probe, which runs on."""
        os.kill(clock.proc.pid, signal.SIGSTOP)
        try:
            stopped = self.probe.now()[0]
            meanwhile()
            time.sleep(max(0.0, seconds - (self.probe.now()[0] - stopped) / 1000))
            resumed = self.probe.now()[0]
        finally:
            os.kill(clock.proc.pid, signal.SIGCONT)
        return stopped, resumed

    def assert_told_as_one_chime(self, made, calls):
        """The calls, as make run's view and the soak tell them apart: one
        chime of the quarter's number of calls, and no Test Sound."""
        heard = told_apart([(c.tick_ms, round(self.local_time_of(c) * 1000)) for c in made])
        self.assertEqual([(h.chime, h.calls) for h in heard], [(True, calls)],
                         f"told apart as {[h.line() for h in heard]}")


class Sound(SoundTestCase):
    def test_test_sound_makes_one_async_call_and_the_file_plays(self):
        clock, main = self.start_before(10 * 3600 + 7 * 60)
        self.probe.post(main.hwnd, WM_COMMAND, IDM_TESTSOUND)
        self.wait_for_sounds(clock, "the sound to finish playing", lambda sounds: sounds[0])
        time.sleep(0.5)
        self.assertEqual([c.flags for c in clock.sound_calls()], [SND_ASYNC])
        self.assertEqual(clock.sounds_played()[1], [])
        self.assert_played(clock.played(), os.path.join(exe_dir(), "trellum.wav"))
        self.close_and_expect_exit(clock)

    def test_a_minute_that_is_no_quarter_is_silent(self):
        minute = 11 * 3600 + 8 * 60
        clock, main = self.start_before(minute)
        self.assert_up_before(main, minute)
        # Three seconds into the minute, as its caption shows.
        wait(lambda: self.wait_for_caption(main.hwnd), "the caption to show 11:08:03",
             self.lead_s + MOMENT_S, done=lambda shown: signed_seconds(caption_seconds(shown),
                                                                        minute) >= 3,
             show=lambda shown: repr(shown[0]))
        self.assert_no_sound_calls(clock, main)
        self.close_and_expect_exit(clock)


class ExitDuringAChime(SoundTestCase):
    def test_exit_during_the_full_hour_chime_stops_the_call_still_sounding(self):
        """Once the quit message is posted no timer message is handed out
        before the process ends, so no later call could show here whether
        the chime's timer was stopped: the simulation's close tests that."""
        clock, main = self.start_before(12 * 3600)
        self.assert_up_before(main, 12 * 3600)
        self.wait_for_calls(clock, "the first call", self.lead_s + MOMENT_S, interval=0.01)
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, 0)
        # The call still sounding was stopped before the process ended.
        self.assertEqual([c.flags for c in clock.sound_stops()], [0])
        self.assertEqual(self.probe.find(cls=MAIN_CLASS), [])


class QuarterChime:
    """A quarter's chime (its minute is the class's, its calls the quarter
    table's, names.QUARTERS): its number of calls, none before the quarter,
    the first at the first tick in it, one second apart, each played to its
    end. Each quarter is a class of its own, which CTest runs in a world of
    its own, so that their waits for a real quarter run side by side."""
    minute = None

    @property
    def calls(self):
        return QUARTERS[self.minute]

    def test_it_calls_its_number_of_times_one_second_apart(self):
        quarter = 11 * 3600 + self.minute * 60
        clock, main = self.start_before(quarter)
        self.assert_chimes_on_time(clock, main, quarter, self.calls)
        self.wait_for_sounds(clock, "every call to finish playing",
                             lambda sounds: len(sounds[0]) == self.calls)
        self.assertEqual(clock.sounds_played()[1], [])
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, 0)


class QuarterPast(QuarterChime, SoundTestCase):
    minute = 15


class HalfPast(QuarterChime, SoundTestCase):
    minute = 30


class QuarterTo(QuarterChime, SoundTestCase):
    minute = 45


class FullHour(QuarterChime, SoundTestCase):
    minute = 0


class StalledChime:
    """A full hour's chime whose clock is stopped (SIGSTOP, then SIGCONT)
    across a call's due time, as a starved host holds it back: the call held
    back comes once the clock runs again, and each call comes a full period
    after the one before, never sooner; all four come, and none more. Each
    stall is a class of its own, which CTest runs in a world of its own:
    when it begins, from the first call, and how long it lasts, in
    seconds."""
    stall_from_s = stall_s = None

    def test_a_call_held_back_is_followed_a_full_period_later(self):
        quarter, calls = 11 * 3600, QUARTERS[0]
        clock, main = self.start_before(quarter)
        self.assert_up_before(main, quarter)
        # The stall is placed from the first call's line in the trace, which
        # the clock writes as it makes the call; it arms the chime timer
        # after that, so a stall begun at once could come before the arming.
        self.wait_for_calls(clock, "the first call", self.lead_s + MOMENT_S, interval=0.005)
        first_seen = time.monotonic()
        time.sleep(max(0.0, first_seen + self.stall_from_s - time.monotonic()))
        stopped, resumed = self.stall(clock, self.stall_s)
        self.wait_for_calls(clock, f"{calls} calls", calls + self.stall_s + MOMENT_S,
                            lambda made: len(made) >= calls)
        time.sleep(1.5)  # none more may follow
        made = [c.tick_ms for c in clock.sound_calls()]
        self.assertEqual(len(made), calls, f"calls at Wine's ticks {made}")
        self.assertLess(made[-1] - made[0],
                        (calls - 1 + TEST_CHIME_DONE_WITHIN_S + self.stall_s) * 1000,
                        f"the chime went on too long: calls at Wine's ticks {made}")
        # The stall did hold a call back: its due time, a period after the
        # call before, fell inside the stall, and it came after the stall.
        held = [k for k in range(1, calls)
                if stopped < made[k - 1] + CALL_PERIOD_MS < resumed <= made[k]]
        self.assertTrue(held, f"no call was due within the stall from tick {stopped} to "
                              f"{resumed}: calls at {made}")
        gaps = [b - a for a, b in zip(made, made[1:])]
        self.assertGreaterEqual(min(gaps), CALL_PERIOD_MS - STALLED_GAP_SLACK_MS,
                                f"gaps of {gaps} ms between the calls at {made}, "
                                f"the stall from tick {stopped} to {resumed}")
        self.assert_told_as_one_chime(clock.sound_calls(), calls)
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, 0)


class StalledAtItsSecondCall(StalledChime, SoundTestCase):
    stall_from_s, stall_s = 0.5, 0.8


class StalledAtItsThirdCall(StalledChime, SoundTestCase):
    stall_from_s, stall_s = 1.9, 0.8


class StalledForTwoPeriods(StalledChime, SoundTestCase):
    stall_from_s, stall_s = 0.2, 2.5


class TestSoundWhileHeldUp(SoundTestCase):
    """A Test Sound chosen while the host holds the clock up, in a full
    hour's chime: its command and the held call are taken one right after
    the other at the resume, and the held call, which cuts off the sound
    still playing, stands for it. The user hears one sound at the resume,
    and the chime keeps its four calls, each a full period after the one
    before."""

    def test_the_held_call_stands_for_it_and_the_chime_keeps_its_calls(self):
        quarter, calls = 11 * 3600, QUARTERS[0]
        clock, main = self.start_before(quarter)
        self.assert_up_before(main, quarter)
        self.wait_for_calls(clock, "the first call", self.lead_s + MOMENT_S, interval=0.005)
        time.sleep(0.5)
        stopped, resumed = self.stall(
            clock, 0.8, meanwhile=lambda: self.probe.post(main.hwnd, WM_COMMAND, IDM_TESTSOUND))
        self.wait_for_calls(clock, f"{calls} calls and Test Sound's, each played out",
                            calls + MOMENT_S, lambda made: len(made) > calls and
                            all(c.outcome for c in made))
        time.sleep(1.5)  # none more may follow
        made = clock.sound_calls()
        seen = (f"calls at Wine's ticks {[c.tick_ms for c in made]}, "
                f"{[c.outcome for c in made]}, the stall from tick {stopped} to {resumed}")
        self.assertEqual(len(made), calls + 1, seen)
        first, test_sound, *chime = made
        # The command was posted before the held timer message fell due,
        # and a window takes its posted messages first.
        self.assertLess(first.tick_ms, stopped, seen)
        self.assertGreaterEqual(test_sound.tick_ms, resumed, seen)
        self.assertEqual([c.outcome for c in [first, *chime]], [PLAYED] * calls, seen)
        self.assertIn(test_sound.outcome, (CUT, PLAYED), seen)
        gaps = [b.tick_ms - a.tick_ms for a, b in zip(chime, chime[1:])]
        self.assertGreaterEqual(min(gaps), CALL_PERIOD_MS - STALLED_GAP_SLACK_MS, seen)
        print(f"\nTest Sound, taken at the resume {chime[0].tick_ms - test_sound.tick_ms} ms "
              f"before the held call: {test_sound.outcome}")
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, 0)


class StalledThroughAMinute(SoundTestCase):
    """The clock stopped in the second before the full hour and resumed a
    minute later, in the same second of the hour's first minute: its first
    sample after the stall shows the time at once, not the caption from
    before the stall, and the full hour chimes then, four calls a period
    apart. A minute's wait: it runs with make reliability."""
    ctest_stress_only = True
    ctest_seconds = 85

    def test_the_quarter_chimes_at_a_resume_inside_its_minute(self):
        quarter, calls = 11 * 3600, QUARTERS[0]
        before = quarter - 1
        clock, main = self.start_before(quarter)
        self.assert_up_before(main, quarter)
        # 0.3 s into the second before the quarter, whose caption the clock
        # shows by then; for a minute less 0.1 s, so that the resume falls
        # in the second stopped in.
        time.sleep(max(0.0, signed_seconds(before + 0.3, self.local_time_at(self.probe.now()[0]))))
        stopped, resumed = self.stall(clock, 59.9)
        samples = self.probe.sample(main.hwnd, 1500)
        self.assertEqual([int(self.local_time_at(t)) for t in (stopped, resumed)],
                         [before, quarter + 59],
                         "the stall did not end in the second it began in, in the quarter's minute")
        # The first caption after the one from before the stall.
        after = next((m for m in (CAPTION_RE.match(text) for _, text in samples)
                      if m and caption_seconds(m) != before), None)
        self.assertEqual(after and caption_seconds(after), quarter + 59,
                         "the captions after the stall, by ms from its end: "
                         f"{[(t - resumed, text) for t, text in samples]}")
        self.wait_for_calls(clock, f"{calls} calls", calls + MOMENT_S,
                            lambda made: len(made) >= calls)
        time.sleep(1.5)  # none more may follow
        made = clock.sound_calls()
        seen = f"calls at Wine's ticks {[c.tick_ms for c in made]}, resumed at {resumed}"
        self.assertEqual(len(made), calls, seen)
        self.assertGreaterEqual(made[0].tick_ms, resumed, seen)
        gaps = [b.tick_ms - a.tick_ms for a, b in zip(made, made[1:])]
        self.assertGreaterEqual(min(gaps), TEST_SHORTEST_GAP_MS, seen)
        self.assert_told_as_one_chime(made, calls)
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, 0)


class ProgramCopies:
    """Copies of the program in folders of their own, which go after the
    test with every parent folder they needed."""

    def setUp(self):
        super().setUp()
        self.folders = []
        self.addCleanup(lambda: [shutil.rmtree(f, ignore_errors=True) for f in self.folders])

    def folder(self, path):
        """A new folder; it goes after the test with every parent it needed."""
        top = path
        while not os.path.exists(os.path.dirname(top)):
            top = os.path.dirname(top)
        os.makedirs(path)
        self.folders.append(top)
        return path

    def program_in(self, path, sound=None):
        """A copy of the program in a new folder, with a copy of the sound
        file (ours unless another is given) beside it as trellum.wav."""
        folder = self.folder(path)
        shutil.copy(os.path.join(exe_dir(), "trellum.exe"), folder)
        shutil.copy(sound or os.path.join(exe_dir(), "trellum.wav"),
                    os.path.join(folder, "trellum.wav"))
        return folder

    def on_drive_c(self, *parts):
        return os.path.join(wine_env()["WINEPREFIX"], "drive_c", *parts)


class TheFileBesideTheProgram(ProgramCopies, ClockTestCase):
    """Whatever its working folder, and whatever its folder is called, the
    clock plays the trellum.wav beside its exe. Copies of the program in
    folders of their own; a decoy trellum.wav of another length tells the
    files apart by the size in the trace."""

    def setUp(self):
        super().setUp()
        self.ours = os.path.join(exe_dir(), "trellum.wav")
        self.decoy_folder = self.folder(os.path.join(world().state, "Decoy folder"))
        self.decoy = os.path.join(self.decoy_folder, "trellum.wav")
        with wave.open(self.ours) as w:
            params, frames = w.getparams(), w.readframes(w.getnframes())
        with wave.open(self.decoy, "wb") as w:
            w.setparams(params)
            w.writeframes(frames + frames[:len(frames) // 2])
        self.assertNotEqual(os.path.getsize(self.decoy), os.path.getsize(self.ours))

    def played_by_test_sound(self, folder, cwd):
        """What Test Sound played: [(name, size)], the failed names."""
        clock = self.start_clock(clear_of_quarters(), folder=folder, cwd=cwd)
        # A copy of the program in a folder of its own starts as a release's does.
        self.probe.post(self.held_main_window(COPY_WINDOW_WAIT_S, clock).hwnd, WM_COMMAND,
                        IDM_TESTSOUND)
        self.wait_for_sounds(clock, "the sound to finish playing", any, START_S)
        self.close_and_expect_exit(clock)
        return clock.played(), clock.sounds_played()[1]

    def test_started_from_another_folder_it_plays_its_own_file_by_its_long_name(self):
        own = self.program_in(os.path.join(world().state, "Own folder"))
        umlaut = self.program_in(self.on_drive_c("Uhr für alle", "Pendrillo"))
        beside_decoy = self.program_in(os.path.join(world().state, "Beside the decoy"), self.decoy)
        cases = {  # the program's folder, the working folder
            "its own folder, the decoy's as working folder": (own, self.decoy_folder),
            "a folder with ü, which the ANSI code page holds": (umlaut, self.decoy_folder),
            # The control: the decoy, played as the file beside the program,
            # shows with its own size.
            "the decoy beside the program": (beside_decoy, own),
        }
        for case, (folder, cwd) in cases.items():
            with self.subTest(case):
                played, failed = self.played_by_test_sound(folder, cwd)
                self.assertEqual(failed, [])
                self.assert_played(played, os.path.join(folder, "trellum.wav"))

    def test_a_folder_the_ansi_code_page_cannot_carry_is_named_by_its_short_form(self):
        long_parts = ["A folder with a rather long name", "for the cuckoo clock of the task bar",
                      "that a user chose to keep", "many levels deep in their disk", "Pendrillo"]
        cases = {
            "CJK and Greek characters and spaces": self.on_drive_c("Zeit 時計 Ώρα", "Pendrillo"),
            "a path of about 150 characters": self.on_drive_c(*long_parts),
        }
        for case, path in cases.items():
            with self.subTest(case):
                folder = self.program_in(path)
                sound = os.path.join(folder, "trellum.wav")
                self.assertFalse(played_in_long_form(windows_path(sound)),
                                 "the long form cannot be carried")
                played, failed = self.played_by_test_sound(folder, folder)
                self.assertEqual(failed, [])
                self.assert_played(played, sound)
                self.assertRegex(played[0][0], SHORT_PATH_RE)

    def test_from_a_path_too_long_for_its_buffer_it_names_the_sound_by_its_bare_name(self):
        """The clock reads its exe's path into MAX_PATH characters; from a
        longer one it hands the sound call the bare name, which Windows
        looks for in the current folder first. (Wine looks in the program's
        folder first, gives up there on so long a name, and plays nothing.)"""
        parts = [f"a folder whose name is fifty characters long, no {n}" for n in range(1, 6)]
        folder = self.program_in(self.on_drive_c(*parts))
        self.assertGreaterEqual(len(windows_path(os.path.join(folder, "trellum.exe"))), MAX_PATH)
        played, failed = self.played_by_test_sound(folder, folder)
        self.assertEqual([name for name, _ in played] + failed, [SOUND_FILE])


class WithoutItsSound(ProgramCopies, SoundTestCase):
    """A copy of the program whose trellum.wav is missing, or is no sound
    file: each call of the chime fails, and the clock chimes on all the
    same. Wine 8 plays no default sound in place of the file, whatever
    SND_NODEFAULT says and whatever default sound the prefix names: it
    tries the name as a system sound's, and gives up. Each way of spoiling
    the file is a test of its own, which CTest runs in a world of its own."""
    ctest_split = METHOD

    @named("missing")
    def test_its_chime_keeps_its_time_and_its_caption_ticks_on_missing(self):
        self.its_chime_keeps_its_time_and_its_caption_ticks_on(
            "no trellum.wav beside it", os.remove, None)

    @named("no_sound_file")
    def test_its_chime_keeps_its_time_and_its_caption_ticks_on_no_sound_file(self):
        self.its_chime_keeps_its_time_and_its_caption_ticks_on(
            "a trellum.wav that is no sound file", write_no_sound, "This")

    def its_chime_keeps_its_time_and_its_caption_ticks_on(self, case, spoil, chunk):
        """The program copied into the folder named case, its sound file
        spoilt by spoil; chunk is the first chunk of each file the chime
        opened (None: none opened)."""
        minute = 30  # the half past, a row of the quarter table
        quarter, calls = 11 * 3600 + minute * 60, QUARTERS[minute]
        folder = self.program_in(os.path.join(world().state, case))
        sound = os.path.join(folder, "trellum.wav")
        spoil(sound)
        clock, main = self.start_before(quarter, folder)
        try:
            self.assert_chimes_without_sound(clock, main, quarter, calls, sound,
                                             [chunk] * calls if chunk else [])
        finally:
            self.end_clocks([clock])

    def assert_chimes_without_sound(self, clock, main, quarter, calls, sound, chunks):
        self.assert_chimes_on_time(clock, main, quarter, calls)
        # Each call named the file beside the program, and none played.
        self.wait_for_sounds(clock, "every call to have failed",
                             lambda sounds: len(sounds[1]) == calls)
        played, failed = clock.sounds_played()
        self.assertEqual(played, [])
        for name in failed:
            if os.path.exists(sound) or played_in_long_form(windows_path(sound)):
                self.assert_played_name(name, sound)
            else:
                # A file that is not there has no short form: where its long
                # form cannot be carried, the clock names the bare name.
                self.assertEqual(name, SOUND_FILE)
        self.assertEqual(first_chunks(clock.trace_text()), chunks)
        self.assert_still_ticking(clock, main)
        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, 0)


def write_no_sound(path):
    with open(path, "wb") as f:
        f.write(b"This is no sound file.\r\n")


if __name__ == "__main__":
    unittest.main()
