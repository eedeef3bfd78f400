"""What the release tests share: where the release and the Wine world lie,
the clock's processes seen from the Unix side (/proc shows each Wine
process's Windows command line and its working folder), Wine's trace of the
sounds a clock played, shortcuts read from their bytes, and the registry
read with `wine reg query`."""

import functools
import os
import re
import struct
import subprocess
import zipfile

from pendrillo.clock import process_ended
from tests.support.clock import ClockTestCase
from pendrillo.local_time import clear_of_quarters
from pendrillo.names import IDM_TESTSOUND, MAIN_CLASS, SOUND_TRACE, built_version
from wineworld.current import run_program, start_program, wine, wine_env, world
from wineworld.win32 import WM_CLOSE, WM_COMMAND
from tests.support.windows_paths import windows_path
from wineworld.processes import processes_of_prefix
from wineworld.waits import END_S, START_S, scaled, wait
from wineworld import kind as kinds
from wineworld import runner



def build_dir():
    """The native build: the world's, for a test under Wine; else the one
    CTest names (the static tests read the release's bytes without Wine)."""
    if runner.STATE_VARIABLE in os.environ:
        return world().build
    return os.environ["PENDRILLO_BUILD_DIR"]


class Release:
    """The release, whose files the static tests read on every host: the
    PE32 one, beside the programs it packs, of the build the test runs
    with, read when a test first asks for it."""

    def __init__(self, build):
        self.build = build
        self.exe_dir = os.path.join(build, kinds.WIN32.exe_folder)
        self.dist_dir = os.path.join(self.exe_dir, "dist")
        self.generated_dir = os.path.join(build, "generated")
        self.version = built_version(self.generated_dir)
        self.folder = f"pendrillo-{self.version}"
        self.zip = zip_in(self.dist_dir, self.version)
        self.setup = setup_in(self.dist_dir, self.version)


@functools.cache
def release():
    return Release(build_dir())


def zip_in(dist_dir, version):
    return os.path.join(dist_dir, f"pendrillo-{version}-win32.zip")


def setup_in(dist_dir, version):
    return os.path.join(dist_dir, f"pendrillo-{version}-setup.exe")


def run_dist_dir():
    """Where the release that the Wine tests run lies: beside the programs
    the world's Wine runs, so the real one under 32-bit Wine and, under
    64-bit Wine, its test-only twin, made the same way of the 64-bit
    program with the 64-bit installer stub."""
    return os.path.join(world().exe_dir, "dist")


def run_zip():
    return zip_in(run_dist_dir(), release().version)


def run_setup():
    return setup_in(run_dist_dir(), release().version)


UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pendrillo"
def trace_env():
    """Wine's trace of the sound calls, for a clock whose local time is
    clear of the quarter hours: only the sounds a test asks for play."""
    return {"WINEDEBUG": SOUND_TRACE, "TZ": clear_of_quarters()}


def prefix():
    return wine_env()["WINEPREFIX"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def unix_path(windows_path):
    """Where a C: or Z: path of the prefix lies."""
    drive, rest = windows_path[0].upper(), windows_path[2:].replace("\\", "/")
    return os.path.join(prefix(), "drive_c") + rest if drive == "C" else rest


def profile():
    """The Wine user's profile folder."""
    users = os.path.join(prefix(), "drive_c", "users")
    return os.path.join(users, next(u for u in sorted(os.listdir(users)) if u != "Public"))


def local_app_data():
    return os.path.join(profile(), "AppData", "Local")


def start_menu_programs():
    return os.path.join(profile(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                        "Programs")


def startup_folder():
    return os.path.join(start_menu_programs(), "StartUp")


def default_install_dir():
    return os.path.join(local_app_data(), "Programs", "Pendrillo")


# ---- processes of this Wine world ---------------------------------------------------------

def clock_processes():
    return [p for p in processes_of_prefix(prefix()) if p[1].lower().endswith("\\trellum.exe")]


def uninstaller_running():
    # The uninstaller runs from a copy in the temporary folder, told where
    # the installed one lies by "_?=".
    return any(" _?=" in command for _, command, _ in processes_of_prefix(prefix()))


def menu_builders_running():
    """Whether Wine's winemenubuilder runs. Wine's shell starts one for
    each shortcut saved into the Start menu, and it maps the shortcut's
    target (trellum.exe) for its icon, for a moment after the install has
    ended (seen in /proc/PID/maps, under 0.3 s in all). Meanwhile the file
    is in use, as a running program's is."""
    return any("\\winemenubuilder.exe" in command.lower()
               for _, command, _ in processes_of_prefix(prefix()))


# ---- shortcuts and the registry -----------------------------------------------------------

def read_shortcut(path):
    """The target, working folder and arguments a shell link holds."""
    with open(path, "rb") as f:
        data = f.read()
    header_size, = struct.unpack_from("<I", data, 0)
    flags, = struct.unpack_from("<I", data, 0x14)
    pos = header_size
    if flags & 0x1:  # an item list of the target
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = ""
    if flags & 0x2:  # where the target lies
        size, info_header, info_flags = struct.unpack_from("<III", data, pos)
        if info_flags & 0x1:
            base = struct.unpack_from("<I", data, pos + 16)[0]
            target = data[pos + base:data.index(b"\0", pos + base)].decode("latin-1")
        pos += size
    strings = {}
    unicode = flags & 0x80
    for bit, name in ((0x4, "name"), (0x8, "relative path"), (0x10, "working folder"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count, = struct.unpack_from("<H", data, pos)
            pos += 2
            width = 2 if unicode else 1
            raw = data[pos:pos + count * width]
            # Wine counts the terminating null too.
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            pos += count * width
    return {"target": target, "working folder": strings.get("working folder", ""),
            "arguments": strings.get("arguments", "")}


def reg_query(key):
    """The values of a registry key as {name: (type, data)}, or None without the key."""
    done = subprocess.run(wine("reg", "query", key), env=wine_env(), capture_output=True,
                          stdin=subprocess.DEVNULL, text=True, errors="replace", timeout=60)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.splitlines():
        m = re.match(r"^    (.*?)    (REG_\w+)    (.*)$", line.rstrip("\r"))
        if m:
            values[m[1]] = (m[2], m[3])
    return values


def apps_entries(display_name):
    """How many entries of the Apps list (the current user's) bear this name."""
    done = subprocess.run(wine("reg", "query", UNINSTALL_KEY.rsplit("\\", 1)[0], "/s"),
                          env=wine_env(), capture_output=True, stdin=subprocess.DEVNULL, text=True,
                          errors="replace", timeout=60, check=True)
    return len(re.findall(r"^\s+DisplayName\s+REG_SZ\s+" + re.escape(display_name) + r"\s*$",
                          done.stdout, re.M))


# ---- running things ---------------------------------------------------------------------

def run_wine(args, cwd=None, env=None, trace=None, timeout=120):
    return run_program(args, cwd, env, timeout, stderr=trace.file if trace else subprocess.DEVNULL)


def start_wine(args, cwd=None, env=None, trace=None):
    return start_program(args, cwd, env, stderr=trace.file if trace else subprocess.DEVNULL)


# A clock of an unpacked or installed release starts through the shell (a
# shortcut, `start`, an installer's last page), whose own start comes first:
# twice the test's own clock's wait.
RELEASE_WINDOW_WAIT_S = 2 * START_S


class StartedClock:
    """A clock of the release that the test started itself, waited for as
    the harness waits for its own clocks."""

    def __init__(self, proc):
        self.proc = proc

    def wait_exit(self, timeout=END_S):
        return self.proc.wait(scaled(timeout))

    def ended(self):
        return process_ended(self.proc)


class ReleaseTestCase(ClockTestCase):
    """The clocks here are started by an unpacked zip, a shortcut or an
    installer, not by the test itself: after each test every clock of the
    world is closed."""
    ctest_fixtures = ("dist",)  # the release, made first (tests/dist/CMakeLists.txt)

    def setUp(self):
        super().setUp()
        self.addCleanup(self.close_all_clocks)

    def close_all_clocks(self):
        for w in self.probe.find(cls=MAIN_CLASS):
            self.probe.post(w.hwnd, WM_CLOSE)
        # Wine's end of a clock closed may lag on a loaded host.
        wait(clock_processes, "every clock to end", END_S, done=lambda left: not left,
             interval=0.1)

    def held_main_window(self, timeout=RELEASE_WINDOW_WAIT_S, clock=None):
        return super().held_main_window(timeout, clock)

    def one_clock_process(self):
        """The one clock process, once its window is up."""
        self.held_main_window()
        return wait(clock_processes, "exactly one clock process", START_S,
                    done=lambda found: len(found) == 1)[0]

    def start_clock_from(self, folder, env=None, trace=None):
        """The clock in folder, started with folder as its working folder, as
        a double click or a shortcut starts it."""
        return StartedClock(start_wine([windows_path(os.path.join(folder, "trellum.exe"))],
                                       cwd=folder, env=env, trace=trace))

    def assert_clock_runs_from(self, folder, other_than=None):
        """One clock runs, started from folder's trellum.exe with folder as
        its working folder (and not the process other_than: a Unix pid, as
        /proc and one_clock_process give it)."""
        pid, command, cwd = self.one_clock_process()
        self.assertEqual(command, windows_path(os.path.join(folder, "trellum.exe")))
        self.assertEqual(os.path.realpath(cwd), os.path.realpath(folder))
        self.assertNotEqual(pid, other_than, "the clock that ran before still runs")

    def assert_plays_its_own_sound(self, trace, folder):
        """Test Sound, posted to the clock's window, plays trellum.wav from
        folder, by the name the clock's rule gives."""
        main = self.held_main_window()
        self.probe.post(main.hwnd, WM_COMMAND, IDM_TESTSOUND)
        self.assert_played(self.played(trace), os.path.join(folder, "trellum.wav"))

    @staticmethod
    def played(trace):
        """The sounds played, once one has, as the trace shows them."""
        return wait(trace.played, "the sound to finish playing", START_S,
                    hopeless=lambda _: not clock_processes() and "no clock runs in the prefix",
                    show=lambda _: f"the trace's last line {trace.last_line()!r}")


def unpack_release_zip(into):
    with zipfile.ZipFile(run_zip()) as z:
        z.extractall(into)
    return os.path.join(into, release().folder)

