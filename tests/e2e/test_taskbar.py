"""The clock on a task bar, as Windows users see it: in Wine's desktop with
its task bar (the world's desktop option), the tray (Shell_TrayWnd, a
window of explorer's) has a child button for each top-level window, whose
control id is the handle of the window it stands for and whose label is
that window's caption; the visible ones carry WS_VISIBLE, and the Start
button, id 0, is one of them."""

import struct
import unittest

from pendrillo.clock import await_window
from pendrillo.names import CAPTION_RE, HIDDEN_CLASS, IDM_EXIT, REFUSAL_CAPTION
from tests.support.clock import ClockTestCase
from wineworld.registry import MODULE, World
from wineworld.waits import START_S, wait
from wineworld.win32 import IDOK, WM_COMMAND

# CTest runs the module as one test, e2e.test_taskbar.
ctest_split = MODULE

TRAY_CLASS = "Shell_TrayWnd"
WS_VISIBLE = 0x10000000


def png_size(path):
    """(width, height) from a PNG's header."""
    with open(path, "rb") as f:
        header = f.read(24)
    return struct.unpack(">II", header[16:24])


class TaskBar(ClockTestCase):
    ctest_world = World(desktop="1024x768")

    def setUp(self):
        super().setUp()
        self.tray = await_window(self.probe, "the task bar", START_S, TRAY_CLASS)[0]

    def visible_buttons(self):
        """The handles of the windows whose buttons show, but the Start button's."""
        return [ident for _, ident, style, cls, _ in self.probe.children(self.tray.hwnd)
                if cls == "Button" and style & WS_VISIBLE and ident != 0]

    def visible_buttons_of(self, pid):
        own = {w.hwnd for w in self.probe.windows() if w.pid == pid}
        return [ident for ident in self.visible_buttons() if ident in own]

    def wait_for_buttons(self, what, done):
        """The visible buttons once done(them) holds: explorer adds and
        drops a window's button within its next refresh."""
        return wait(self.visible_buttons, what, START_S, done=done,
                    show=lambda buttons: f"the buttons of {[hex(b) for b in buttons]}")

    def start_clock_on_the_task_bar(self):
        """A clock, once its caption shows the time and the task bar a button of its."""
        clock, main = self.running_clock()
        wait(lambda: self.visible_buttons_of(main.pid), "the clock's button on the task bar",
             START_S)
        return clock, main

    def test_one_visible_button_the_main_window_s_labelled_with_the_time_gone_with_the_clock(self):
        clock, main = self.start_clock_on_the_task_bar()
        self.assertEqual(self.visible_buttons_of(main.pid), [main.hwnd])
        hidden = self.probe.find(cls=HIDDEN_CLASS)[0]
        self.assertNotIn(hidden.hwnd, self.visible_buttons())
        # The button's label is the caption of the window it stands for.
        label = self.probe.text(self.visible_buttons_of(main.pid)[0])
        self.assertRegex(label, CAPTION_RE)
        self.picture_of_the_task_bar()

        self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
        self.assert_exit_code(clock, main, 0)
        self.wait_for_buttons("the clock's button to go", lambda shown: main.hwnd not in shown)

    def test_a_refused_second_copy_leaves_no_lasting_visible_button(self):
        first, main = self.start_clock_on_the_task_bar()
        second = self.start_clock()
        box = self.refusal_box()
        # The control: a refused copy's box has its button while it shows.
        self.wait_for_buttons("the refusal box's button", lambda shown: box.hwnd in shown)
        self.probe.post(box.hwnd, WM_COMMAND, IDOK)
        self.assert_exit_code(second, box, 1)
        self.wait_for_buttons("the refusal box's button to go",
                              lambda shown: box.hwnd not in shown)
        self.assertEqual(self.boxes(REFUSAL_CAPTION), [])
        self.assertEqual(self.visible_buttons(), [main.hwnd])
        self.close_and_expect_exit(first)

    def picture_of_the_task_bar(self):
        """The tray's strip, in the build's screenshots, for a person to look at."""
        path, size = self.screenshot(self.tray.hwnd, "task-bar.png")
        self.assertEqual(png_size(path), size)

if __name__ == "__main__":
    unittest.main()
