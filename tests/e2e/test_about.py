"""The menu's About box at work, and what the program looks like."""

import os
import time
import unittest

from pendrillo.clock import described, open_about_box, wait_for_about_box_to_close
from tests.support.clock import ClockTestCase
from pendrillo.local_time import caption_seconds, clear_of_quarters, tz_placing_local_time
from pendrillo.names import ABOUT_CAPTION, CAPTION_RE, IDM_ABOUT, MAIN_CLASS
from wineworld.current import world
from wineworld.win32 import (BM_CLICK, SC_CLOSE, SC_RESTORE, VK_ESCAPE, VK_F4, VK_RETURN,
                             WM_COMMAND, WM_KEYDOWN, WM_SYSCOMMAND, WM_SYSKEYDOWN)
from wineworld.waits import MOMENT_S, START_S, scaled, wait
from pendrillo.names import built_version

def release_line_1():
    """The About box's first line, with the version the build wrote."""
    return f"Pendrillo v.{built_version(os.path.join(world().build, 'generated'))} for Win NT"



class AboutBox(ClockTestCase):
    def open_about(self, main):
        return open_about_box(self.probe, main)

    def ok_button(self, box):
        return next(hwnd for hwnd, ident, _, cls, text in self.probe.children(box.hwnd)
                    if cls == "Button" and ident == 1)

    def assert_closed(self, main, clock):
        wait_for_about_box_to_close(self.probe)
        main_now = self.probe.find(cls=MAIN_CLASS)[0]
        self.assertTrue(main_now.enabled, "the main window takes input again")
        self.assertIsNone(clock.proc.poll())

    def test_opens_one_modal_box_owned_by_the_main_window_showing_its_texts(self):
        clock = self.start_clock()
        main = self.held_main_window()
        box = self.open_about(main)
        self.assertEqual(box.owner, main.hwnd)
        self.assertFalse(self.probe.find(cls=MAIN_CLASS)[0].enabled, "owner disabled")
        children = self.probe.children(box.hwnd)
        texts = [text for _, _, _, _, text in children]
        self.assertTrue(texts[0].startswith(release_line_1() + "\\n"), texts[0])
        self.assertEqual(texts[0].count("\\n"), 2, "three lines, parted by line feeds")
        self.assertEqual([(cls, ident) for _, ident, _, cls, _ in children],
                         [("Static", 0xFFFF), ("Static", 0xFFFF), ("Button", 1),
                          ("Static", 0xFFFF), ("Static", 0xFFFF)])
        self.assertTrue(texts[3].startswith("Check ") and texts[3].endswith(" for latest updates"))
        self.assertEqual(self.probe.focus(box.hwnd), self.ok_button(box), "OK has the focus")
        self.assertEqual(len(self.boxes(ABOUT_CAPTION)), 1)
        self.probe.post(self.ok_button(box), BM_CLICK)
        self.assert_closed(main, clock)
        self.close_and_expect_exit(clock)

    def test_a_further_about_command_opens_no_second_box_and_raises_the_open_one(self):
        # The disabled owner takes no About from its menu, but a posted
        # command still reaches it through the box's own loop.
        clock = self.start_clock(clear_of_quarters())
        main = self.held_main_window()
        box = self.open_about(main)
        other = self.probe.hold_window("Another-program")
        self.probe.cmd("raise-window")
        def above():
            return [w for w in self.probe.windows() if w.visible]

        def stands_above(upper, lower):
            return lambda shown: ([w.hwnd for w in shown].index(upper)
                                  < [w.hwnd for w in shown].index(lower))
        wait(above, "another window above the box", MOMENT_S, done=stands_above(other, box.hwnd),
             show=described)
        try:
            self.probe.post(main.hwnd, WM_COMMAND, IDM_ABOUT)
            # Coming to the front is what the command does with a box open:
            # the sign that it was handled.
            wait(above, "the box to come to the front", MOMENT_S,
                 done=stands_above(box.hwnd, other), show=described)
            self.assertEqual([b.hwnd for b in self.boxes(ABOUT_CAPTION)], [box.hwnd])
            self.probe.post(self.ok_button(box), BM_CLICK)
            self.assert_closed(main, clock)
            # Nothing was left waiting to open once the box had closed; the
            # first box showed that a box would be seen.
            self.handled_so_far(clock, main)
            self.assertEqual(self.boxes(ABOUT_CAPTION), [])
        finally:
            self.probe.drop_window()
        self.close_and_expect_exit(clock)

    def test_clock_and_chime_go_on_while_it_is_open(self):
        half_past = 11 * 3600 + 30 * 60
        # Placed before the half past by the longest the steps up to an open
        # box may take: the main window, the box, and the caption's sample.
        lead_s = scaled(START_S + MOMENT_S) + 5
        tz, _ = tz_placing_local_time(half_past - lead_s)
        clock = self.start_clock(tz)
        main = self.held_main_window()
        self.open_about(main)
        seen = [text for _, text in self.probe.sample(main.hwnd, 2300)]
        captions = [CAPTION_RE.match(t) for t in seen if CAPTION_RE.match(t)]
        self.assertGreaterEqual(len(captions), 2, seen)
        self.assertLess(caption_seconds(captions[-1]), half_past,
                        f"the box opened too late for the test: the caption read {seen[-1]!r}")
        wait(clock.sound_calls, "the half-past chime", MOMENT_S + lead_s,
             done=lambda made: len(made) >= 2, show=lambda _: clock.state())
        time.sleep(1.5)
        self.assertEqual(len(clock.sound_calls()), 2)
        self.assertTrue(self.boxes(ABOUT_CAPTION), "still open")
        self.close_and_expect_exit_after_about(clock, main)

    def close_and_expect_exit_after_about(self, clock, main):
        box = self.boxes(ABOUT_CAPTION)[0]
        self.probe.post(box.hwnd, WM_KEYDOWN, VK_ESCAPE)
        self.assert_closed(main, clock)
        self.close_and_expect_exit(clock)

    def test_ok_enter_escape_close_box_and_alt_f4_close_it(self):
        clock = self.start_clock()
        main = self.held_main_window()
        ways = {
            "OK button": lambda box: self.probe.post(self.ok_button(box), BM_CLICK),
            "Enter": lambda box: self.probe.post(self.probe.focus(box.hwnd), WM_KEYDOWN,
                                                 VK_RETURN),
            "Escape": lambda box: self.probe.post(self.probe.focus(box.hwnd), WM_KEYDOWN,
                                                  VK_ESCAPE),
            "close box": lambda box: self.probe.post(box.hwnd, WM_SYSCOMMAND, SC_CLOSE),
            "Alt+F4": lambda box: self.probe.post(box.hwnd, WM_SYSKEYDOWN, VK_F4, 1 << 29),
        }
        for name, close in ways.items():
            with self.subTest(name):
                close(self.open_about(main))
                self.assert_closed(main, clock)
        self.close_and_expect_exit(clock)

    def test_other_commands_leave_it_open(self):
        clock = self.start_clock(clear_of_quarters())
        main = self.held_main_window()
        box = self.open_about(main)
        for wparam in (0, 3, 1 << 16 | 1, 1 << 16 | 2, 0x0300 << 16 | 1):
            self.probe.post(box.hwnd, WM_COMMAND, wparam)
        self.handled_so_far(clock, main)
        self.assertEqual([b.hwnd for b in self.boxes(ABOUT_CAPTION)], [box.hwnd])
        self.close_and_expect_exit_after_about(clock, main)

    def test_screenshots_of_the_restored_window_and_the_about_box(self):
        """Leaves PNGs in the build folder, for a person to look at."""
        clock, main = self.running_clock()
        self.probe.post(main.hwnd, WM_SYSCOMMAND, SC_RESTORE)
        wait(lambda: self.probe.find(cls=MAIN_CLASS), "restore", MOMENT_S,
             done=lambda mains: not mains[0].iconic, show=described)
        time.sleep(0.5)
        self.assert_picture(self.screenshot(main.hwnd, "main-window.png"))
        box = self.open_about(main)
        time.sleep(0.5)
        self.assert_picture(self.screenshot(box.hwnd, "about-box.png"))
        self.probe.post(self.ok_button(box), BM_CLICK)
        self.assert_closed(main, clock)
        self.close_and_expect_exit(clock)

    def assert_picture(self, taken):
        path, _ = taken
        self.assertGreater(os.path.getsize(path), 200)


if __name__ == "__main__":
    unittest.main()
