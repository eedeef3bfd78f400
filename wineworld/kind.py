"""Which Wine runs the Windows side here: 32-bit Wine and the real PE32
program, or 64-bit Wine and the program's 64-bit twin.

Some Linux hosts run no 32-bit code at all (a kernel started with its
32-bit emulation off, or a virtual machine whose host allows 64-bit user
code only): there every i386 ELF, 32-bit Wine among them, fails with "Exec
format error". The choice is made afresh each time a world starts, by
running a 32-bit program, so that one build serves both kinds of host.
"""

import os
from dataclasses import dataclass

from wineworld import settings
from wineworld.processes import run_alone

# Any 32-bit program tells; the dynamic loader is there wherever 32-bit
# Wine is installed.
PROBE_32_BIT = ["/lib/ld-linux.so.2", "--version"]
WINE_DIR = "/usr/lib/wine"
FORCE_VARIABLE = "PENDRILLO_WINEARCH"


@dataclass(frozen=True)
class Kind:
    name: str         # Wine's WINEARCH: "win32" or "win64"
    bits: int
    loader: str       # Wine's loader, called by its path (Debian's `wine` picks wine32)
    exe_folder: str   # the Windows build's folder, under the native build

    @property
    def server(self):
        """Either server serves both loaders; the 64-bit one runs on every
        host that runs Wine at all."""
        for name in ("wineserver64", "wineserver32"):
            path = os.path.join(WINE_DIR, name)
            if os.access(path, os.X_OK):
                return path
        return os.path.join(WINE_DIR, "wineserver64")

    def environment(self):
        """What every Wine process of this kind needs: the loader it starts
        further programs with, and the server it talks to."""
        return {"WINEARCH": self.name, "WINELOADER": self.loader, "WINESERVER": self.server}

    def wine(self, *args):
        """The command that runs a Windows program (or one of Wine's own) of this kind."""
        return [self.loader, *args]

    def wineserver(self, *args):
        return [self.server, *args]

    def describe(self):
        return f"{self.bits}-bit"


WIN32 = Kind("win32", 32, os.path.join(WINE_DIR, "wine"), "windows")
WIN64 = Kind("win64", 64, os.path.join(WINE_DIR, "wine64"), "windows64")
KINDS = {kind.name: kind for kind in (WIN32, WIN64)}
CHOICES = " or ".join(f"{kind.name} ({kind.describe()} Wine)" for kind in KINDS.values())


class KindError(Exception):
    """The kind asked for cannot run here; the message says why in one line."""


def host_runs_32_bit_code():
    try:
        return run_alone(PROBE_32_BIT, env=None, timeout=30) == 0
    except OSError:
        return False


def choose(forced=None, runs_32_bit_code=host_runs_32_bit_code):
    """The kind forced (None or "" when not), or else the one this host
    runs: win32 wherever 32-bit code runs (runs_32_bit_code tells)."""
    if forced and forced not in KINDS:
        raise KindError(settings.refused(FORCE_VARIABLE, forced, CHOICES))
    runs_32_bit = runs_32_bit_code()
    if forced == "win32" and not runs_32_bit:
        raise KindError(settings.refused(FORCE_VARIABLE, forced, "win64 or unset on this host",
                                         f"it runs no 32-bit code ({PROBE_32_BIT[0]} does not "
                                         f"run)"))
    kind = KINDS[forced] if forced else WIN32 if runs_32_bit else WIN64
    if not os.access(kind.loader, os.X_OK):
        raise KindError(f"{kind.describe()} Wine ({kind.loader}) is not installed: "
                        f"run 'make setup'")
    return kind


def summary(kind, forced):
    """One line on the kind chosen and what it tests."""
    how = f"forced by {FORCE_VARIABLE}" if forced else (
        "this host runs 32-bit code" if kind is WIN32 else "this host runs no 32-bit code")
    if kind is WIN32:
        return (f"Wine: win32 ({how}): the tests run the PE32 trellum.exe under 32-bit Wine, "
                f"and a short check of its 64-bit twin under 64-bit Wine")
    return (f"Wine: win64 ({how}): the tests run the 64-bit twins under 64-bit Wine; "
            f"the static checks read the PE32 release")
