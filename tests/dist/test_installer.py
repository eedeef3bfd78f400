"""The installer as a user meets it under Wine: silent installs with and
without the log-on shortcut, into the default folder, into a chosen one and
into a second one (whose earlier uninstaller may fail), over a running clock
and a refused copy's box, and beside another program's window that bears
the clock's title; upgrades that keep the log-on choice; installs that
cannot be finished and leave the earlier one as it was, and folders refused
for a file of the user's own by one of the installer's names; a clock that
does not close, which stops the install and the uninstall; the clock started
as the shell starts its shortcut, also from a folder of foreign characters;
the uninstall as the Apps list runs it, silently or with its pages; and the
wizard's pages.

Wine gives every process an administrator's full token (measured: the
token's elevation type is "full" and UserInfo says "Admin"), so every
install here runs as if started with "Run as administrator"."""

import hashlib
import math
import os
import shutil
import signal
import unittest
import zipfile

from pendrillo.clock import Trace, described
from pendrillo.local_time import clear_of_quarters
from pendrillo.names import IDM_EXIT, IDM_TESTSOUND, MAIN_CLASS, REFUSAL_CAPTION, TITLE
from tests.dist.release import (UNINSTALL_KEY, ReleaseTestCase, run_setup, run_zip,
                                apps_entries, clock_processes, default_install_dir,
                                menu_builders_running, prefix, profile,
                                read, read_shortcut, reg_query, run_wine, start_menu_programs,
                                start_wine, startup_folder, unix_path, unpack_release_zip,
                                uninstaller_running, release, trace_env)
from tests.support.windows_paths import long_path, played_in_long_form, windows_path
from wineworld.current import exe_dir, world
from wineworld.processes import process_state, processes_of_prefix
from wineworld.waits import END_S, MOMENT_S, STAGE_S, WINE_STEP_S, scaled, wait
from wineworld.win32 import WM_COMMAND

INSTALLED = ["LICENSE.txt", "README.txt", "trellum.exe", "trellum.wav", "uninstall.exe"]
IDOK, IDCANCEL = 1, 2  # the pages' Next/Install/Uninstall/Finish/Close and Cancel buttons
IDYES, IDNO = 6, 7
ELEVATED_WARNING = "Setup runs with administrator rights."
STILL_RUNNING = ("Pendrillo (trellum.exe) is still running and did not close within ten seconds."
                 " End trellum.exe in Task Manager, then try again.")
PAGE_TITLE_ID = 1037   # the heading of the page shown
DETAILS_CLASS = "SysListView32"  # the list of the install's details
WS_VISIBLE = 0x10000000
# How long the installer and the uninstaller wait for a clock to close.
CLOSE_WAIT_S = 10


def prefix_commands(_=None):
    """What runs in the world's prefix, for a failure's message."""
    return "the prefix runs " + "; ".join(command for _, command, _ in processes_of_prefix(prefix()))


def shortcuts():
    return [os.path.join(start_menu_programs(), "Pendrillo.lnk"),
            os.path.join(startup_folder(), "Pendrillo.lnk")]


def digest(data):
    return hashlib.sha256(data).hexdigest()


def files_in(folder):
    """The files in a folder, each by its name and the SHA-256 of its bytes."""
    return {name: digest(read(os.path.join(folder, name))) for name in os.listdir(folder)}



def wizard_title():
    return f"Pendrillo {release().version} Setup"


def uninstaller_title():
    return f"Pendrillo {release().version} Uninstall"

class InstallerTestCase(ReleaseTestCase):
    """Each test starts with nothing installed, and leaves nothing installed,
    and no window of the installer's or the uninstaller's. Their windows
    are found by title from outside, and answered through their buttons
    as a click would."""
    ctest_seconds = 14

    def setUp(self):
        super().setUp()
        self.addCleanup(self.remove_what_is_left)
        self.addCleanup(self.cancel_setup_windows)
        self.assertIsNone(reg_query(UNINSTALL_KEY), "an install from an earlier test is left")

    def remove_what_is_left(self):
        values = reg_query(UNINSTALL_KEY)
        folder = values and unix_path(values["InstallLocation"][1])
        if folder and os.path.exists(os.path.join(folder, "uninstall.exe")):
            self.uninstall(values["QuietUninstallString"][1], folder)
        if reg_query(UNINSTALL_KEY) is not None:
            run_wine(["reg", "delete", UNINSTALL_KEY, "/f"])
        shutil.rmtree(default_install_dir(), ignore_errors=True)
        for link in shortcuts():
            if os.path.exists(link):
                os.remove(link)

    def install(self, *switches):
        """A silent install, run as the shell runs a command line; its exit code."""
        return self.run_command_line(f'"{windows_path(run_setup())}"', "/S", *switches)

    def run_command_line(self, *words):
        """Runs a command line, as the shell runs it, once the last
        install's shortcuts are read (wait_for_the_menu_builders): its exit
        code."""
        self.wait_for_the_menu_builders()
        return self.probe.cmd("run", *words)[0][0]

    def wait_for_the_menu_builders(self):
        """An install or an uninstall started while Wine's menu builder
        reads the last install's trellum.exe may find it in use, and fail:
        an upgrade right after an install did once, in 20 rounds of these
        tests on 2 CPUs."""
        # They end within a second of it, on a loaded host too.
        wait(menu_builders_running, "Wine's menu builders to end", END_S,
             done=lambda running: not running, interval=0.02, show=prefix_commands)

    def uninstall(self, command_line, folder):
        """Runs an uninstall command line, as the Apps list runs it, and
        waits for its real end. The uninstaller named there copies itself to
        the temporary folder, starts the copy and ends at once, with its own
        exit code (which this returns); the copy does the work. It has done
        it when the Apps entry and the installed files are gone and no copy
        runs any more."""
        code = self.run_command_line(command_line)
        wait(lambda: (reg_query(UNINSTALL_KEY), uninstaller_running(),
                      [n for n in INSTALLED if os.path.exists(os.path.join(folder, n))]),
             "the uninstall to end", WINE_STEP_S, done=lambda left: left == (None, False, []),
             interval=0.1, show=lambda left: f"(key, uninstaller runs, files left) {left}")
        return code

    def quiet_uninstall_string(self):
        return reg_query(UNINSTALL_KEY)["QuietUninstallString"][1]

    def assert_installed_in(self, folder, besides=()):
        self.assertEqual(sorted(os.listdir(folder)), sorted(INSTALLED + list(besides)))
        for name in ("trellum.exe", "trellum.wav"):
            self.assertEqual(read(os.path.join(folder, name)),
                             read(os.path.join(exe_dir(), name)), name)
        # The licence and the README as the zip has them, with CRLF.
        with zipfile.ZipFile(run_zip()) as z:
            for name in ("LICENSE.txt", "README.txt"):
                text = read(os.path.join(folder, name))
                self.assertEqual(text, z.read(f"{release().folder}/{name}"), name)
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), name)
                self.assertGreater(text.count(b"\r\n"), 10, name)
        for link in shortcuts():
            self.assertEqual(read_shortcut(link), {
                "target": windows_path(os.path.join(folder, "trellum.exe")),
                "working folder": windows_path(folder), "arguments": ""}, link)

    def install_as_found(self, folder):
        """What an install leaves of itself: the files in its folder, its
        Apps entry and its shortcuts, each with its bytes."""
        return {"files": {name: read(os.path.join(folder, name)) for name in os.listdir(folder)},
                "Apps entry": reg_query(UNINSTALL_KEY),
                "shortcuts": {link: read(link) for link in shortcuts() if os.path.exists(link)}}

    # ---- the windows of the installer and of the uninstaller ----

    def setup_windows(self, title=None):
        """The installer's shown windows (or the uninstaller's, by its
        title): its pages and its boxes."""
        title = title or wizard_title()
        # NSIS ends the caption with a space.
        return [w for w in self.probe.boxes() if w.visible and w.title.rstrip() == title]

    def is_elevation_warning(self, window):
        return any(text.startswith(ELEVATED_WARNING) for *_, text in self.probe.children(window.hwnd))

    def wizards(self, title=None):
        """The windows with a page heading. (A warning just dismissed may
        still show for a moment with its texts gone, and so looks like no
        warning.)"""
        title = title or wizard_title()
        return [w for w in self.setup_windows(title)
                if any(ident == PAGE_TITLE_ID for _, ident, *_ in self.probe.children(w.hwnd))]

    def wizard(self, title=None):
        title = title or wizard_title()
        return wait(lambda: self.wizards(title), f"the window {title!r}", WINE_STEP_S,
                    show=lambda _: described(self.probe.windows()))[0]

    def elevation_warning(self):
        return wait(lambda: [w for w in self.setup_windows() if self.is_elevation_warning(w)],
                    "the warning that setup runs as an administrator", WINE_STEP_S,
                    show=lambda _: described(self.probe.windows()))[0]

    def start_wizard(self, *switches):
        """The installer, past its warning (under Wine it always runs elevated);
        an earlier installer's windows gone first, so that none of them is
        taken for the new one's."""
        wait(self.setup_windows, "an earlier installer's window to go", END_S,
             done=lambda shown: not shown, show=described)
        self.wait_for_the_menu_builders()
        setup = start_wine([run_setup(), *switches])
        self.probe.post(self.elevation_warning().hwnd, WM_COMMAND, IDYES)
        return setup

    def install_through_the_pages(self, *switches):
        """The wizard started, and its components and folder pages answered
        Next and Install: (the installer's process, its window)."""
        setup = self.start_wizard(*switches)
        wizard = self.wizard()
        for page in ("Choose Components", "Choose Install Location"):
            self.wait_for_page(wizard.hwnd, page)
            self.probe.post(wizard.hwnd, WM_COMMAND, IDOK)
        return setup, wizard

    def uninstall_through_the_pages(self):
        """The Apps entry's UninstallString run, as the Apps list runs it,
        and its confirmation page answered Uninstall: the uninstaller's
        window (its copy's, which does the work)."""
        self.assertEqual(self.run_command_line(reg_query(UNINSTALL_KEY)["UninstallString"][1]), "0")
        uninstaller = self.wizard(uninstaller_title())
        self.wait_for_page(uninstaller.hwnd, f"Uninstall Pendrillo {release().version}")
        self.probe.post(uninstaller.hwnd, WM_COMMAND, IDOK)
        return uninstaller

    def cancel_setup_windows(self):
        for title in (wizard_title(), uninstaller_title()):
            for w in self.setup_windows(title):
                self.probe.post(w.hwnd, WM_COMMAND, IDNO if self.is_elevation_warning(w) else IDCANCEL)
        wait(lambda: self.setup_windows() + self.setup_windows(uninstaller_title()),
             "the installer's and the uninstaller's windows to go", END_S,
             done=lambda shown: not shown, show=described)

    def page_title(self, hwnd):
        return next((text for _, id, style, _, text in self.probe.children(hwnd)
                     if id == PAGE_TITLE_ID and style & WS_VISIBLE), None)

    def wait_for_page(self, hwnd, title):
        wait(lambda: self.page_title(hwnd), f"the page {title!r}", WINE_STEP_S,
             done=lambda shown: shown == title)

    def buttons(self, hwnd):
        return [text for _, _, _, cls, text in self.probe.children(hwnd) if cls == "Button"]

    def wait_for_the_offer(self, wizard):
        wait(lambda: self.buttons(wizard.hwnd), "the finish page's offer to start the clock",
             WINE_STEP_S, done=lambda buttons: "Start Pendrillo now" in buttons)

    def details(self, hwnd):
        """The lines of the install's details, on the page that shows them."""
        return next(self.probe.items(child) for child, _, _, cls, _ in self.probe.children(hwnd)
                    if cls == DETAILS_CLASS)

    def box_saying(self, text, title=None):
        """The installer's (or the uninstaller's) box whose text begins with
        text: not its page, whose status line may say the same."""
        title = title or wizard_title()
        def boxes():
            found = []
            for window in self.setup_windows(title):
                texts = [(ident, said) for _, ident, _, _, said in self.probe.children(window.hwnd)]
                if (all(ident != PAGE_TITLE_ID for ident, _ in texts)
                        and any(said.startswith(text) for _, said in texts)):
                    found.append(window)
            return found
        return wait(boxes, f"the box that says {text!r}", WINE_STEP_S,
                    show=lambda _: described(self.setup_windows(title)))[0]

    def assert_nothing_left_of_the_install(self, folder):
        for link in shortcuts():
            self.assertFalse(os.path.exists(link), link)
        self.assertIsNone(reg_query(UNINSTALL_KEY))
        for name in INSTALLED:
            self.assertFalse(os.path.exists(os.path.join(folder, name)), name)


class SilentInstall(InstallerTestCase):
    """A first install, what it writes and starts, and its uninstall."""
    ctest_seconds = 18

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
            "DisplayVersion": ("REG_SZ", release().version),
            "Publisher": ("REG_SZ", "the Pendrillo developers"),
            "DisplayIcon": ("REG_SZ", exe),
            "InstallLocation": ("REG_SZ", windows_path(folder)),
            "UninstallString": ("REG_SZ", f'"{uninstaller}"'),
            "QuietUninstallString": ("REG_SZ", f'"{uninstaller}" /S'),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        })
        # NSIS counts each file written by its section in whole KB, rounded up.
        program_kb = sum(math.ceil(os.path.getsize(os.path.join(folder, n)) / 1024)
                         for n in INSTALLED if n != "uninstall.exe")
        self.assertEqual(size, ("REG_DWORD", hex(program_kb)))

    def test_the_startup_shortcut_starts_the_clock_in_the_install_folder_with_its_own_sound(self):
        self.assertEqual(self.install(), "0")
        folder = default_install_dir()
        trace = Trace("startup")
        self.addCleanup(trace.close)
        # As the shell starts a log-on entry: from the system folder.
        system32 = os.path.join(prefix(), "drive_c", "windows", "system32")
        start_wine(["start", "/unix", shortcuts()[1]], cwd=system32, env=trace_env(), trace=trace).wait(scaled(WINE_STEP_S))
        self.assert_clock_runs_from(folder)
        self.assert_plays_its_own_sound(trace, folder)

    def test_in_a_folder_of_cjk_and_greek_characters_the_startup_shortcut_starts_the_clock_with_its_own_sound(self):
        folder = os.path.join(profile(), "Zeit 時計 Ώρα", "Pendrillo")
        self.addCleanup(shutil.rmtree, os.path.dirname(folder), ignore_errors=True)
        # As a user types it: /D= last, unquoted.
        self.assertEqual(self.install(f"/D={windows_path(folder)}"), "0")
        setup_name = os.path.basename(run_setup()).lower()
        wait(lambda: any(setup_name in command.lower()
                         for _, command, _ in processes_of_prefix(prefix())),
             "the install to end", STAGE_S, done=lambda running: not running, interval=0.2,
             show=prefix_commands)
        # `reg query` writes in the console's code page, which has no place
        # for these characters: the files show where it went.
        self.assertIsNotNone(reg_query(UNINSTALL_KEY))
        self.assertEqual(sorted(os.listdir(folder)), INSTALLED)
        # Wine keeps a shortcut's target in the ANSI code page alone: these
        # name the program by its short form, and keep the long working folder.
        for link in shortcuts():
            shortcut = read_shortcut(link)
            self.assertTrue(shortcut["target"].isascii(), shortcut)
            self.assertEqual(long_path(self.probe, shortcut["target"]),
                             windows_path(os.path.join(folder, "trellum.exe")))
            self.assertEqual(shortcut["working folder"], windows_path(folder))

        trace = Trace("foreign-folder")
        self.addCleanup(trace.close)
        system32 = os.path.join(prefix(), "drive_c", "windows", "system32")
        start_wine(["start", "/unix", shortcuts()[1]], cwd=system32, env=trace_env(), trace=trace).wait(scaled(WINE_STEP_S))
        _, command, cwd = self.one_clock_process()
        self.assertEqual(os.path.realpath(cwd), os.path.realpath(folder))
        self.probe.post(self.held_main_window().hwnd, WM_COMMAND, IDM_TESTSOUND)
        played = self.played(trace)
        sound = os.path.join(folder, "trellum.wav")
        # By its short name, which the ANSI sound call can carry.
        self.assertFalse(played_in_long_form(windows_path(sound)))
        self.assert_played(played, sound)

    def test_the_uninstall_closes_the_clock_and_leaves_nothing_the_installer_made(self):
        """Either way the Apps list runs it: silently, or with its pages."""
        folder = default_install_dir()
        ways = {  # how to uninstall
            "silently (QuietUninstallString)": self.silent_uninstall,
            "with its pages (UninstallString)": self.uninstall_answering_its_pages,
        }
        for way, uninstall in ways.items():
            with self.subTest(way):
                self.assertEqual(self.install(), "0")
                self.assert_installed_in(folder)
                self.assertIsNotNone(reg_query(UNINSTALL_KEY))
                clock = self.start_clock_from(folder)
                main = self.held_main_window()
                self.one_clock_process()

                uninstall(folder)
                self.assert_exit_code(clock, main, 0)  # closed as its Exit closes it
                self.assertEqual(clock_processes(), [])
                self.assert_nothing_left_of_the_install(folder)
                self.assertFalse(os.path.exists(folder), "the emptied folder goes too")

    def silent_uninstall(self, folder):
        self.assertEqual(self.uninstall(self.quiet_uninstall_string(), folder), "0")

    def uninstall_answering_its_pages(self, folder):
        uninstaller = self.uninstall_through_the_pages()
        self.wait_for_page(uninstaller.hwnd, "Uninstallation Complete")
        self.probe.post(uninstaller.hwnd, WM_COMMAND, IDOK)  # Close
        wait(lambda: (self.setup_windows(uninstaller_title()), uninstaller_running()),
             "the uninstaller to end", WINE_STEP_S, done=lambda left: left == ([], False),
             show=lambda left: f"{described(left[0])}; {prefix_commands()}")


class ChosenFolders(InstallerTestCase):
    """Installs into folders chosen with /D=, and what their uninstall leaves of the user's own."""

    def test_a_users_own_file_in_a_chosen_folder_with_spaces_survives_the_uninstall(self):
        """/D= names the folder as a user types it, also with a backslash at
        its end, which names the same folder."""
        chosen = os.path.join(prefix(), "drive_c", "My Programs", "Pendrillo here")
        self.addCleanup(shutil.rmtree, os.path.dirname(chosen), ignore_errors=True)
        uninstaller = windows_path(os.path.join(chosen, "uninstall.exe"))
        for spelled in (windows_path(chosen), windows_path(chosen) + "\\"):
            with self.subTest(d=spelled):
                shutil.rmtree(chosen, ignore_errors=True)
                os.makedirs(chosen)
                own = os.path.join(chosen, "my notes.txt")
                with open(own, "wb") as f:
                    f.write(b"mine\r\n")

                self.assertEqual(self.install("/D=" + spelled), "0")
                self.assertEqual(sorted(os.listdir(chosen)), sorted(INSTALLED + ["my notes.txt"]))
                self.assertFalse(os.path.exists(default_install_dir()))
                values = reg_query(UNINSTALL_KEY)
                self.assertEqual(values["InstallLocation"][1], windows_path(chosen))
                self.assertEqual(values["UninstallString"][1], f'"{uninstaller}"')
                for link in shortcuts():
                    self.assertEqual(read_shortcut(link)["working folder"], windows_path(chosen))

                # The quoted command line names the uninstaller in a folder with spaces.
                self.assertEqual(self.uninstall(self.quiet_uninstall_string(), chosen), "0")
                self.assert_nothing_left_of_the_install(chosen)
                self.assertEqual(os.listdir(chosen), ["my notes.txt"])
                self.assertEqual(read(own), b"mine\r\n")

    def test_an_install_into_a_second_folder_removes_the_first_and_one_uninstall_both(self):
        """With the earlier install's own uninstaller. One that fails (here
        one damaged, which is no program any more) leaves the earlier
        folder as it was, and the install goes on."""
        first, second = (os.path.join(prefix(), "drive_c", name) for name in ("First place", "Second place"))
        for folder in (first, second):
            self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        damaged = {"its uninstaller works": False, "its uninstaller is damaged": True}
        for case, damage in damaged.items():
            with self.subTest(case):
                shutil.rmtree(first, ignore_errors=True)
                os.makedirs(first)
                own = os.path.join(first, "my notes.txt")
                with open(own, "wb") as f:
                    f.write(b"mine\r\n")

                self.assertEqual(self.install("/D=" + windows_path(first)), "0")
                self.assert_installed_in(first, besides=["my notes.txt"])
                self.assertEqual(apps_entries("Pendrillo"), 1)
                if damage:
                    with open(os.path.join(first, "uninstall.exe"), "wb") as f:
                        f.write(b"no program\r\n")
                earlier = files_in(first)
                self.assertEqual(self.install("/D=" + windows_path(second)), "0")
                self.assert_installed_in(second)
                self.assertEqual(apps_entries("Pendrillo"), 1)
                self.assertEqual(unix_path(reg_query(UNINSTALL_KEY)["InstallLocation"][1]), second)
                self.assertFalse(uninstaller_running())
                left = files_in(first)
                if damage:
                    self.assertEqual(left, earlier, "the earlier install stays as it was")
                else:
                    self.assertEqual(left, {"my notes.txt": digest(b"mine\r\n")}, "the user's own file stays")

                self.assertEqual(self.uninstall(self.quiet_uninstall_string(), second), "0")
                self.assertEqual(apps_entries("Pendrillo"), 0)
                self.assert_nothing_left_of_the_install(second)
                self.assertFalse(os.path.exists(second))
                self.assertEqual(files_in(first), left)


class OverARunningClock(InstallerTestCase):
    """Installs over a clock that runs, and over a refused copy's box."""

    def test_install_over_a_running_clock_leaves_one_clock_running_from_the_new_files(self):
        zip_folder = unpack_release_zip(os.path.join(world().state, "Unpacked release"))
        self.addCleanup(shutil.rmtree, os.path.dirname(zip_folder), ignore_errors=True)
        folder = default_install_dir()
        running_from = {"an unpacked zip": zip_folder, "an earlier install": folder}
        for case, old_folder in running_from.items():
            with self.subTest(running_from=case):
                old_clock = self.start_clock_from(old_folder)
                old_main = self.held_main_window()
                old_pid = self.one_clock_process()[0]
                self.assertEqual(self.install(), "0")
                self.assert_exit_code(old_clock, old_main, 0)  # closed as its Exit closes it
                self.assert_installed_in(folder)
                self.assert_clock_runs_from(folder, other_than=old_pid)
                self.close_all_clocks()

    def test_an_upgrade_answers_a_refused_copys_box_and_goes_on(self):
        """A refused copy of the installed program shows its box, which
        keeps the program file in use and has no window of the clock's
        title: beside the running clock, or after that clock has closed."""
        self.assertEqual(self.install(), "0")
        folder = default_install_dir()
        for clock_runs in (True, False):
            with self.subTest("beside the running clock" if clock_runs else "after its clock closed"):
                clock = self.start_clock_from(folder, env={"TZ": clear_of_quarters()})
                main = self.held_main_window()
                clock_pid = self.one_clock_process()[0]  # its Unix pid, as /proc gives it
                refused = self.start_clock_from(folder)
                box = self.refusal_box()
                if not clock_runs:
                    self.probe.post(main.hwnd, WM_COMMAND, IDM_EXIT)
                    self.assert_exit_code(clock, main, 0)
                self.assertEqual(len(clock_processes()), 2 if clock_runs else 1, "the copy runs")
                self.assertEqual(self.install(), "0")
                self.assert_exit_code(refused, box, 1)  # its box answered OK
                self.assertEqual(self.boxes(REFUSAL_CAPTION), [])
                if clock_runs:
                    self.assert_exit_code(clock, main, 0)
                    self.assert_clock_runs_from(folder, other_than=clock_pid)
                else:
                    self.assertEqual(clock_processes(), [], "none ran, so none is started")
                self.close_all_clocks()


class ForeignTitledWindow(InstallerTestCase):
    """A window of another program that bears the clock's title: the
    probe's. While the probe runs a command line (the silent installs and
    the uninstall here) it answers what its window is sent, as any
    program's window does: a close request would close it. The installer
    and the uninstaller pass it over and go on; but a clock started beside
    it would only refuse to start, so the installer starts none."""

    def setUp(self):
        super().setUp()
        self.foreign = None
        self.addCleanup(self.drop_foreign_window)

    def hold_foreign_window(self):
        self.foreign = self.probe.hold_window(TITLE)

    def drop_foreign_window(self):
        if self.foreign:
            self.probe.drop_window()
            self.foreign = None

    def assert_left_alone(self):
        self.assertEqual([w.hwnd for w in self.probe.find(title=TITLE)], [self.foreign],
                         "the other program's window, alone, bears the title")

    def assert_no_clock_but_one_would_refuse(self, folder):
        """No clock runs; one started now refuses, and shows, as one the
        installer had started would."""
        self.assertEqual(clock_processes(), [])
        copy = self.start_clock_from(folder)
        box = self.refusal_box()
        self.assertEqual(len(clock_processes()), 1)
        self.probe.post(box.hwnd, WM_COMMAND, IDOK)
        self.assert_exit_code(copy, box, 1)

    def test_the_silent_installs_and_the_uninstall_leave_it_alone_and_start_no_clock(self):
        folder = default_install_dir()
        for clock_ran in (False, True):  # the first round installs
            with self.subTest("over a running clock" if clock_ran else "a first install"):
                if clock_ran:  # started before the window is there, which would refuse it
                    clock = self.start_clock_from(folder, env={"TZ": clear_of_quarters()})
                    main = self.held_main_window()
                self.hold_foreign_window()
                self.assertEqual(self.install(), "0", "the install went on")
                self.assert_left_alone()
                if clock_ran:
                    self.assert_exit_code(clock, main, 0)  # closed as its Exit closes it
                self.assert_installed_in(folder)
                self.assert_no_clock_but_one_would_refuse(folder)
                self.drop_foreign_window()

        self.hold_foreign_window()
        self.assertEqual(self.uninstall(self.quiet_uninstall_string(), folder), "0")
        self.assert_left_alone()
        self.assert_nothing_left_of_the_install(folder)

    def test_the_wizard_says_why_it_starts_no_clock_and_its_offer_starts_none(self):
        """The details name the program whose window bears the title, and
        say what to do; the page that shows them stays to be read. The
        finish page's "Start Pendrillo now" then starts no clock."""
        self.hold_foreign_window()
        setup, wizard = self.install_through_the_pages()
        self.wait_for_page(wizard.hwnd, "Installation Complete")
        probe = windows_path(os.path.join(world().exe_dir, "winprobe.exe"))
        self.assertIn(f"Pendrillo is not started: {probe} has a window titled {TITLE}, and Pendrillo"
                      " does not start while one is open. Close that program, then start Pendrillo.",
                      self.details(wizard.hwnd))
        self.probe.post(wizard.hwnd, WM_COMMAND, IDOK)  # Next
        self.wait_for_the_offer(wizard)
        self.probe.post(wizard.hwnd, WM_COMMAND, IDOK)  # Finish, the offer checked
        self.assertEqual(setup.wait(scaled(WINE_STEP_S)), 0)
        self.assert_left_alone()
        self.assert_installed_in(default_install_dir())
        self.assert_no_clock_but_one_would_refuse(default_install_dir())


class LogOnChoice(InstallerTestCase):
    """The log-on shortcut chosen with /AUTOSTART=, and kept by an upgrade that does not say."""

    def test_autostart_0_leaves_out_the_startup_shortcut_and_drops_an_earlier_one(self):
        start_menu, startup = shortcuts()
        self.assertEqual(self.install(), "0")
        self.assertTrue(os.path.exists(startup), "made by default")
        self.assertEqual(self.install("/AUTOSTART=0"), "0")
        self.assertFalse(os.path.exists(startup), "an install without it drops the earlier one")
        self.assertTrue(os.path.exists(start_menu))

        self.assertEqual(self.uninstall(self.quiet_uninstall_string(), default_install_dir()), "0")
        self.assertFalse(os.path.exists(start_menu))
        self.assertEqual(self.install("/AUTOSTART=0"), "0")
        self.assertTrue(os.path.exists(start_menu), "a fresh install did happen")
        self.assertFalse(os.path.exists(startup))

    def test_a_silent_upgrade_without_autostart_keeps_the_earlier_log_on_choice(self):
        start_menu, startup = shortcuts()
        steps = [  # the upgrade's switches, and whether it leaves the log-on shortcut
            (["/AUTOSTART=0"], False), ([], False), (["/AUTOSTART=1"], True), ([], True)]
        for switches, made in steps:
            self.assertEqual(self.install(*switches), "0")
            self.assertEqual(os.path.exists(startup), made, switches)
            self.assertTrue(os.path.exists(start_menu), switches)


class UnfinishedInstall(InstallerTestCase):
    """Installs that cannot be finished or are refused, and leave what was there as it was."""

    def test_an_install_that_cannot_write_its_target_leaves_the_earlier_one_as_it_was_and_running(self):
        """Into a folder that cannot be made (a file stands where its
        parent would be), or into the earlier install's own folder while
        another program holds one of its files open. The earlier install's
        README.txt is marked, so that a rewritten one would show."""
        folder = default_install_dir()
        blocker = os.path.join(prefix(), "drive_c", "Not a folder")
        self.addCleanup(os.remove, blocker)
        with open(blocker, "wb") as f:
            f.write(b"a file\r\n")
        cases = {  # the install's switches, the file held open
            "into a folder that cannot be made": (["/D=" + windows_path(os.path.join(blocker, "Pendrillo"))], None),
            "into its own folder, with its sound in use": ([], os.path.join(folder, "trellum.wav")),
        }
        self.assertEqual(self.install(), "0")
        with open(os.path.join(folder, "README.txt"), "ab") as f:
            f.write(b"as the earlier install left it\r\n")
        for case, (switches, held) in cases.items():
            with self.subTest(case):
                # Clear of the quarters: a chime would hold the sound file open.
                clock = self.start_clock_from(folder, env={"TZ": clear_of_quarters()})
                main = self.held_main_window()
                self.assert_clock_runs_from(folder)
                before = self.install_as_found(folder)
                if held:
                    self.probe.hold_file(windows_path(held))
                try:
                    self.assertEqual(self.install(*switches), "2", "the install failed")
                finally:
                    if held:
                        self.probe.drop_file()
                self.assertEqual(self.install_as_found(folder), before)
                if held:  # closed for its files to be replaced, and started again
                    self.assert_exit_code(clock, main, 0)
                else:  # never closed
                    self.assertIsNone(clock.proc.poll())
                    self.assertEqual([w.hwnd for w in self.probe.find(cls=MAIN_CLASS)], [main.hwnd])
                self.assert_clock_runs_from(folder)
                self.close_all_clocks()

    def test_a_file_of_the_users_own_by_one_of_its_names_keeps_the_install_out_of_that_folder(self):
        chosen = os.path.join(prefix(), "drive_c", "My own folder")
        self.addCleanup(shutil.rmtree, chosen, ignore_errors=True)
        for name in INSTALLED:
            with self.subTest(name):
                os.makedirs(chosen)
                own = os.path.join(chosen, name)
                with open(own, "wb") as f:
                    f.write(b"mine\r\n")
                try:
                    self.assertEqual(self.install("/D=" + windows_path(chosen)), "2", "refused")
                    self.assertEqual(os.listdir(chosen), [name])
                    self.assertEqual(read(own), b"mine\r\n")
                    self.assertIsNone(reg_query(UNINSTALL_KEY))
                    self.assertEqual([link for link in shortcuts() if os.path.exists(link)], [])
                finally:
                    shutil.rmtree(chosen)
        # The control: without such a file the folder takes the install.
        os.makedirs(chosen)
        self.assertEqual(self.install("/D=" + windows_path(chosen)), "0")
        self.assert_installed_in(chosen)


class StoppedClockTestCase(InstallerTestCase):
    """A clock that cannot close: its Unix process stopped (SIGSTOP), so
    that it neither answers nor ends, as a hung program does. Whatever
    waits for it gives up after ten seconds, fails, says what to do, and
    leaves the install as it was, and the clock where it was."""
    ctest_seconds = 30  # ten seconds at each try

    def stopped_clock(self, folder):
        """A clock from folder, stopped once its window is up: (its Unix
        pid, its main window). The cleanup resumes it (SIGCONT) and closes
        it, however the test ends."""
        self.start_clock_from(folder, env={"TZ": clear_of_quarters()})
        main = self.held_main_window()
        pid = self.one_clock_process()[0]
        self.addCleanup(self.close_all_clocks)
        self.addCleanup(resume, pid)
        os.kill(pid, signal.SIGSTOP)
        wait(lambda: process_state(pid), "the clock to stop", MOMENT_S,
             done=lambda state: state == "T")
        return pid, main

    def assert_still_stopped_there(self, pid, main):
        self.assertEqual(process_state(pid), "T", "the clock's process, stopped")
        self.assertEqual([w.hwnd for w in self.probe.find(cls=MAIN_CLASS)], [main.hwnd])
        self.assertEqual([p for p, *_ in clock_processes()], [pid])

    def answer_the_box_and_close(self, title, aborted_page):
        """The box that says the clock still runs, with what to do, answered
        OK; then the page that says the work was aborted, closed."""
        box = self.box_saying(STILL_RUNNING, title)
        self.assertIn(STILL_RUNNING, [text for *_, text in self.probe.children(box.hwnd)])
        self.probe.post(box.hwnd, WM_COMMAND, IDOK)
        window = self.wizard(title)
        self.wait_for_page(window.hwnd, aborted_page)
        self.probe.post(window.hwnd, WM_COMMAND, IDCANCEL)  # Close
        wait(lambda: self.setup_windows(title), f"the window {title!r} to go", WINE_STEP_S,
             done=lambda shown: not shown, show=described)


def resume(pid):
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


class InstallOverAStoppedClock(StoppedClockTestCase):
    """Into the clock's own folder, where the install waits for it before it
    writes anything, and into another folder, where it waits once its new
    files are written, and then removes them again."""

    def test_the_install_fails_says_what_to_do_and_leaves_the_earlier_one_as_it_was(self):
        folder = default_install_dir()
        elsewhere = os.path.join(prefix(), "drive_c", "Elsewhere")  # no space: wine passes /D= as is
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        self.assertEqual(self.install(), "0")
        pid, main = self.stopped_clock(folder)
        before = self.install_as_found(folder)
        ways = {
            "silently, into its own folder": lambda: self.assertEqual(self.install(), "2"),
            "through its pages, into another folder": lambda: self.install_through_the_pages_failing(
                "/D=" + windows_path(elsewhere)),
        }
        for way, install in ways.items():
            with self.subTest(way):
                install()
                self.assertEqual(self.install_as_found(folder), before)
                self.assertFalse(os.path.exists(elsewhere), "what the install wrote there went again,"
                                 f" its folder too: {os.path.exists(elsewhere) and os.listdir(elsewhere)}")
                self.assert_still_stopped_there(pid, main)

    def install_through_the_pages_failing(self, *switches):
        setup, _ = self.install_through_the_pages(*switches)
        self.answer_the_box_and_close(wizard_title(), "Installation Aborted")
        self.assertEqual(setup.wait(scaled(WINE_STEP_S)), 2)


class UninstallBesideAStoppedClock(StoppedClockTestCase):
    """Both ways the Apps list runs the uninstaller."""

    def test_the_uninstall_fails_says_what_to_do_and_leaves_the_install_as_it_was(self):
        folder = default_install_dir()
        self.assertEqual(self.install(), "0")
        pid, main = self.stopped_clock(folder)
        before = self.install_as_found(folder)
        ways = {
            "silently (QuietUninstallString)": self.silent_uninstall_failing,
            "with its pages (UninstallString)": self.uninstall_through_the_pages_failing,
        }
        for way, uninstall in ways.items():
            with self.subTest(way):
                uninstall()
                self.assertEqual(self.install_as_found(folder), before)
                self.assert_still_stopped_there(pid, main)

    def silent_uninstall_failing(self):
        """Its copy, which does the work, seen to run and then to end: it
        waits for the clock for ten seconds."""
        self.assertEqual(self.run_command_line(self.quiet_uninstall_string()), "0")
        wait(uninstaller_running, "the uninstaller's copy to run", WINE_STEP_S, interval=0.1,
             show=prefix_commands)
        wait(uninstaller_running, "the uninstaller's copy to end", CLOSE_WAIT_S + WINE_STEP_S,
             done=lambda running: not running, interval=0.1, show=prefix_commands)

    def uninstall_through_the_pages_failing(self):
        self.uninstall_through_the_pages()
        self.answer_the_box_and_close(uninstaller_title(), "Uninstallation Aborted")
        wait(uninstaller_running, "the uninstaller's copy to end", WINE_STEP_S,
             done=lambda running: not running, interval=0.1, show=prefix_commands)


class Wizard(InstallerTestCase):
    """The installer run without /S: its pages."""

    def test_run_elevated_it_warns_and_no_stops_it_before_anything_is_installed(self):
        setup = start_wine([run_setup()])
        warning = self.elevation_warning()
        self.assertEqual(self.wizards(), [], "the warning comes before the wizard")
        self.assertIn("Install for the administrator anyway?",
                      " ".join(text for *_, text in self.probe.children(warning.hwnd)))
        self.probe.post(warning.hwnd, WM_COMMAND, IDNO)
        setup.wait(scaled(WINE_STEP_S))
        self.assertEqual(self.setup_windows(), [])
        self.assertFalse(os.path.exists(default_install_dir()))
        self.assertIsNone(reg_query(UNINSTALL_KEY))

    def test_cancel_on_the_first_page_installs_nothing_and_the_pages_lead_to_one_running_clock(self):
        """The finish page's "Start Pendrillo now", left checked, starts the
        clock; where the install has already started it again (it ran
        before), it starts no second copy, which would only refuse."""
        setup = self.start_wizard()
        wizard = self.wizard()
        self.wait_for_page(wizard.hwnd, "Choose Components")
        self.probe.post(wizard.hwnd, WM_COMMAND, IDCANCEL)
        setup.wait(scaled(WINE_STEP_S))
        folder = default_install_dir()
        self.assertFalse(os.path.exists(folder))
        self.assertIsNone(reg_query(UNINSTALL_KEY))

        for clock_ran in (False, True):  # the first round leaves its clock running
            with self.subTest("over a running clock" if clock_ran else "with no clock running"):
                earlier = clock_processes()
                setup = self.start_wizard()
                wizard = self.wizard()
                for page in ("Choose Components", "Choose Install Location"):
                    self.wait_for_page(wizard.hwnd, page)
                    texts = [text.rstrip() for *_, text in self.probe.children(wizard.hwnd)]
                    self.assertIn(f"Pendrillo {release().version}", texts, "the branding text")
                    self.assertFalse([t for t in texts if "Nullsoft" in t], texts)
                    self.probe.post(wizard.hwnd, WM_COMMAND, IDOK)
                self.wait_for_the_offer(wizard)
                if clock_ran:  # closed, and started again from the new files
                    self.assert_clock_runs_from(folder, other_than=earlier[0][0])
                else:
                    self.assertEqual(clock_processes(), [])
                started = clock_processes()
                self.probe.post(wizard.hwnd, WM_COMMAND, IDOK)
                self.assertEqual(setup.wait(scaled(WINE_STEP_S)), 0)
                self.assert_installed_in(folder)  # the log-on shortcut is chosen by default
                if clock_ran:
                    self.assert_no_second_copy_beside(started[0], folder)
                else:
                    self.assert_clock_runs_from(folder)

    def assert_no_second_copy_beside(self, clock, folder):
        """Only the clock (a process as clock_processes gives it) runs; a
        copy started by hand now shows, refused, as one the installer had
        started before it would."""
        copy = self.start_clock_from(folder)
        box = self.refusal_box()
        running = clock_processes()
        self.assertIn(clock, running)
        self.assertEqual(len(running), 2, f"the clock and the copy started now, and no other: {running}")
        self.assertEqual([b.pid for b in self.boxes(REFUSAL_CAPTION)], [box.pid])
        self.probe.post(box.hwnd, WM_COMMAND, IDOK)
        self.assert_exit_code(copy, box, 1)
        self.assertEqual(clock_processes(), [clock])

    def test_a_folder_with_a_readme_of_its_own_is_refused_on_the_directory_page_which_says_why(self):
        chosen = os.path.join(prefix(), "drive_c", "MyFolder")  # no space: wine passes /D= as is
        self.addCleanup(shutil.rmtree, chosen, ignore_errors=True)
        os.makedirs(chosen)
        own = os.path.join(chosen, "README.txt")
        with open(own, "wb") as f:
            f.write(b"mine\r\n")
        setup = self.start_wizard("/D=" + windows_path(chosen))
        wizard = self.wizard()
        self.wait_for_page(wizard.hwnd, "Choose Components")
        self.probe.post(wizard.hwnd, WM_COMMAND, IDOK)
        self.wait_for_page(wizard.hwnd, "Choose Install Location")
        self.probe.post(wizard.hwnd, WM_COMMAND, IDOK)
        box = self.box_saying(f"{windows_path(chosen)} already holds a file named README.txt,"
                              " which Pendrillo did not put there.")
        self.probe.post(box.hwnd, WM_COMMAND, IDOK)
        wait(self.setup_windows, "the box to go", END_S,
             done=lambda shown: [w.hwnd for w in shown] == [wizard.hwnd], show=described)
        self.assertEqual(self.page_title(wizard.hwnd), "Choose Install Location")
        self.probe.post(wizard.hwnd, WM_COMMAND, IDCANCEL)
        setup.wait(scaled(WINE_STEP_S))
        self.assertEqual(os.listdir(chosen), ["README.txt"])
        self.assertEqual(read(own), b"mine\r\n")
        self.assertIsNone(reg_query(UNINSTALL_KEY))


if __name__ == "__main__":
    unittest.main()
