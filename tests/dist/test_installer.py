"""The installer as a user meets it under Wine: silent installs with and
without the log-on shortcut, into the default folder and into a chosen one,
over a running clock; the clock started as the shell starts its shortcut;
the silent uninstall as the Apps list runs it; and the wizard's pages."""

import math
import os
import shutil
import unittest

from harness import IDM_EXIT, WM_COMMAND, wait_for
from release import (SETUP, STATE_DIR, TRACE_ENV, UNINSTALL_KEY, ReleaseTestCase, Trace,
                     clock_processes, default_install_dir, prefix, read, read_shortcut, reg_query,
                     run_wine, start_menu_programs, start_wine, startup_folder, unix_path,
                     unpack_release_zip, uninstaller_running, windows_path)

INSTALLED = ["trellum.exe", "trellum.wav", "uninstall.exe"]
WIZARD_TITLE = "Pendrillo 1.0 Setup"
IDOK, IDCANCEL = 1, 2  # the wizard's Next/Install/Finish and Cancel buttons
PAGE_TITLE_ID = 1037   # the wizard's heading of the page shown
WS_VISIBLE = 0x10000000


def shortcuts():
    return [os.path.join(start_menu_programs(), "Pendrillo.lnk"),
            os.path.join(startup_folder(), "Pendrillo.lnk")]


class InstallerTestCase(ReleaseTestCase):
    """Each test starts with nothing installed, and leaves nothing installed."""

    def setUp(self):
        super().setUp()
        self.addCleanup(self.remove_what_is_left)
        self.assertIsNone(reg_query(UNINSTALL_KEY), "an install from an earlier test is left")

    def remove_what_is_left(self):
        values = reg_query(UNINSTALL_KEY)
        if values and os.path.exists(os.path.join(unix_path(values["InstallLocation"][1]),
                                                  "uninstall.exe")):
            self.uninstall(values["QuietUninstallString"][1])
        if reg_query(UNINSTALL_KEY) is not None:
            run_wine(["reg", "delete", UNINSTALL_KEY, "/f"])
        shutil.rmtree(default_install_dir(), ignore_errors=True)
        for link in shortcuts():
            if os.path.exists(link):
                os.remove(link)

    def install(self, *switches):
        """A silent install, run as the shell runs a command line; its exit code."""
        return self.run_command_line(windows_path(SETUP), "/S", *switches)

    def run_command_line(self, *words):
        return self.probe.cmd("run", *words)[0][0]

    def uninstall(self, command_line):
        """Runs an uninstall command line and waits for the uninstaller's
        copy in the temporary folder, which does the work, to end."""
        code = self.run_command_line(command_line)
        wait_for(lambda: not uninstaller_running(), 30, 0.1, what="the uninstaller to end")
        return code

    def quiet_uninstall_string(self):
        return reg_query(UNINSTALL_KEY)["QuietUninstallString"][1]

    def assert_installed_in(self, folder):
        self.assertEqual(sorted(os.listdir(folder)), INSTALLED)
        for name in ("trellum.exe", "trellum.wav"):
            self.assertEqual(read(os.path.join(folder, name)),
                             read(os.path.join(os.environ["PENDRILLO_EXE_DIR"], name)), name)
        for link in shortcuts():
            self.assertEqual(read_shortcut(link), {
                "target": windows_path(os.path.join(folder, "trellum.exe")),
                "working folder": windows_path(folder), "arguments": ""}, link)

    def assert_nothing_left_of_the_install(self, folder):
        for link in shortcuts():
            self.assertFalse(os.path.exists(link), link)
        self.assertIsNone(reg_query(UNINSTALL_KEY))
        for name in INSTALLED:
            self.assertFalse(os.path.exists(os.path.join(folder, name)), name)


class SilentInstall(InstallerTestCase):
    def test_silent_install_writes_the_files_both_shortcuts_and_the_apps_entry(self):
        self.assertEqual(self.install(), "0")
        folder = default_install_dir()
        self.assert_installed_in(folder)
        self.assertEqual(clock_processes(), [], "no clock was running, so none is started")

        values = reg_query(UNINSTALL_KEY)
        size = values.pop("EstimatedSize")
        exe, uninstaller = (windows_path(os.path.join(folder, n)) for n in ("trellum.exe", "uninstall.exe"))
        self.assertEqual(values, {
            "DisplayName": ("REG_SZ", "Pendrillo"),
            "DisplayVersion": ("REG_SZ", "1.0"),
            "Publisher": ("REG_SZ", "the Pendrillo developers"),
            "DisplayIcon": ("REG_SZ", exe),
            "InstallLocation": ("REG_SZ", windows_path(folder)),
            "UninstallString": ("REG_SZ", f'"{uninstaller}"'),
            "QuietUninstallString": ("REG_SZ", f'"{uninstaller}" /S'),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        })
        program_kb = sum(os.path.getsize(os.path.join(folder, n)) for n in INSTALLED[:2]) / 1024
        self.assertEqual(size[0], "REG_DWORD")
        self.assertTrue(math.ceil(program_kb) <= int(size[1], 16) <= math.ceil(program_kb) + 2, size)

    def test_the_startup_shortcut_starts_the_clock_in_the_install_folder_with_its_own_sound(self):
        self.assertEqual(self.install(), "0")
        folder = default_install_dir()
        trace = Trace("startup")
        self.addCleanup(trace.close)
        # As the shell starts a log-on entry: from the system folder.
        system32 = os.path.join(prefix(), "drive_c", "windows", "system32")
        start_wine(["start", "/unix", shortcuts()[1]], cwd=system32, env=TRACE_ENV, trace=trace).wait(30)
        self.assert_clock_runs_from(folder)
        self.assert_plays_its_own_sound(trace, folder)

    def test_install_over_a_running_clock_leaves_one_clock_running_from_the_new_files(self):
        zip_folder = unpack_release_zip(os.path.join(STATE_DIR, "Unpacked release"))
        self.addCleanup(shutil.rmtree, os.path.dirname(zip_folder), ignore_errors=True)
        folder = default_install_dir()
        running_from = {"an unpacked zip": zip_folder, "an earlier install": folder}
        for case, old_folder in running_from.items():
            with self.subTest(running_from=case):
                old_clock = self.start_clock_from(old_folder)
                old_pid = self.one_clock_process()[0]
                self.assertEqual(self.install(), "0")
                self.assertEqual(old_clock.wait(15), 0, "closed as its Exit closes it")
                self.assert_installed_in(folder)
                self.assert_clock_runs_from(folder, other_than=old_pid)
                self.close_all_clocks()

    def test_silent_uninstall_closes_the_clock_and_leaves_nothing_the_installer_made(self):
        self.assertEqual(self.install(), "0")
        folder = default_install_dir()
        self.assert_installed_in(folder)
        self.assertIsNotNone(reg_query(UNINSTALL_KEY))
        clock = self.start_clock_from(folder)
        self.one_clock_process()

        self.assertEqual(self.uninstall(self.quiet_uninstall_string()), "0")
        self.assertEqual(clock.wait(15), 0, "closed as its Exit closes it")
        self.assertEqual(clock_processes(), [])
        self.assert_nothing_left_of_the_install(folder)
        self.assertFalse(os.path.exists(folder), "the emptied folder goes too")

    def test_a_users_own_file_in_a_chosen_folder_with_spaces_survives_the_uninstall(self):
        chosen = os.path.join(prefix(), "drive_c", "My Programs", "Pendrillo here")
        self.addCleanup(shutil.rmtree, os.path.dirname(chosen), ignore_errors=True)
        os.makedirs(chosen)
        own = os.path.join(chosen, "my notes.txt")
        with open(own, "wb") as f:
            f.write(b"mine\r\n")

        self.assertEqual(self.install("/D=" + windows_path(chosen)), "0")
        self.assertEqual(sorted(os.listdir(chosen)), sorted(INSTALLED + ["my notes.txt"]))
        self.assertFalse(os.path.exists(default_install_dir()))
        self.assertEqual(unix_path(reg_query(UNINSTALL_KEY)["InstallLocation"][1]), chosen)
        for link in shortcuts():
            self.assertEqual(read_shortcut(link)["working folder"], windows_path(chosen))

        # The quoted command line names the uninstaller in a folder with spaces.
        self.assertEqual(self.uninstall(self.quiet_uninstall_string()), "0")
        self.assert_nothing_left_of_the_install(chosen)
        self.assertEqual(os.listdir(chosen), ["my notes.txt"])
        self.assertEqual(read(own), b"mine\r\n")

    def test_autostart_0_leaves_out_the_startup_shortcut_and_drops_an_earlier_one(self):
        start_menu, startup = shortcuts()
        self.assertEqual(self.install(), "0")
        self.assertTrue(os.path.exists(startup), "made by default")
        self.assertEqual(self.install("/AUTOSTART=0"), "0")
        self.assertFalse(os.path.exists(startup), "an install without it drops the earlier one")
        self.assertTrue(os.path.exists(start_menu))

        self.assertEqual(self.uninstall(self.quiet_uninstall_string()), "0")
        self.assertFalse(os.path.exists(start_menu))
        self.assertEqual(self.install("/AUTOSTART=0"), "0")
        self.assertTrue(os.path.exists(start_menu), "a fresh install did happen")
        self.assertFalse(os.path.exists(startup))


class Wizard(InstallerTestCase):
    """The installer run without /S: its pages, found by title from outside
    and answered through their buttons as a click would."""

    def setUp(self):
        super().setUp()
        self.addCleanup(self.cancel_wizards)

    def wizards(self):
        # NSIS ends the caption with a space.
        return [w for w in self.probe.find(cls="#32770")
                if w.visible and w.title.rstrip() == WIZARD_TITLE]

    def wizard(self):
        return wait_for(lambda: next(iter(self.wizards()), None), 30, what="the installer's window")

    def cancel_wizards(self):
        for w in self.wizards():
            self.probe.post(w.hwnd, WM_COMMAND, IDCANCEL)
        wait_for(lambda: not self.wizards(), 15, what="the installer's window to go")

    def page_title(self, hwnd):
        return next((text for _, id, style, _, text in self.probe.children(hwnd)
                     if id == PAGE_TITLE_ID and style & WS_VISIBLE), None)

    def wait_for_page(self, hwnd, title):
        wait_for(lambda: self.page_title(hwnd) == title, 30, what=f"the page {title!r}")

    def buttons(self, hwnd):
        return [text for _, _, _, cls, text in self.probe.children(hwnd) if cls == "Button"]

    def test_cancel_on_the_first_page_installs_nothing_and_the_pages_lead_to_a_running_clock(self):
        setup = start_wine([SETUP])
        wizard = self.wizard()
        self.wait_for_page(wizard.hwnd, "Choose Components")
        self.probe.post(wizard.hwnd, WM_COMMAND, IDCANCEL)
        setup.wait(30)
        folder = default_install_dir()
        self.assertFalse(os.path.exists(folder))
        self.assertIsNone(reg_query(UNINSTALL_KEY))

        setup = start_wine([SETUP])
        wizard = self.wizard()
        for page in ("Choose Components", "Choose Install Location"):
            self.wait_for_page(wizard.hwnd, page)
            self.probe.post(wizard.hwnd, WM_COMMAND, IDOK)
        wait_for(lambda: "Start Pendrillo now" in self.buttons(wizard.hwnd), 30,
                 what="the finish page's offer to start the clock")
        self.assertEqual(clock_processes(), [])
        self.probe.post(wizard.hwnd, WM_COMMAND, IDOK)
        self.assertEqual(setup.wait(30), 0)
        self.assert_installed_in(folder)  # the log-on shortcut is chosen by default
        self.assert_clock_runs_from(folder)
        self.probe.post(self.main_window().hwnd, WM_COMMAND, IDM_EXIT)


if __name__ == "__main__":
    unittest.main()
