"""The reader of PE files (tools/pe_file.py) against GNU objdump, a reader
of its own, on every program of both Windows builds, PE32 and PE32+: the
header's magic and image base, the data directories, the DLLs imported
(the benchmark's table of imports), and the checksum. The linker wrote the
checksums of all but the clock, whose checksum the step after its link
writes with the reader: so the reader's sum is held to the linker's."""

import glob
import os
import re
import subprocess
import unittest

from tools.pe_file import PeFile
from wineworld.registry import MODULE

# CTest runs the module as one test, bytes.pe_file.
ctest_name = "bytes.pe_file"
ctest_split = MODULE

OBJDUMP = "x86_64-w64-mingw32-objdump"  # reads the PE32 and the PE32+ alike
OBJDUMP_WAIT_S = 30  # a small file, read at once even on a loaded host
BUILDS = ("windows", "windows64")
DIRECTORY_ENTRIES = 16


def objdump(path):
    """What objdump -p says of the file: (magic, image base, checksum,
    the data directories' (address, size), the DLLs imported)."""
    dump = subprocess.run([OBJDUMP, "-p", path], capture_output=True, text=True, check=True,
                          stdin=subprocess.DEVNULL, timeout=OBJDUMP_WAIT_S,
                          start_new_session=True).stdout

    def field(name):
        return int(re.search(rf"^{name}\s+([0-9a-f]+)", dump, re.M).group(1), 16)
    directories = [(int(address, 16), int(size, 16)) for address, size in
                   re.findall(r"^Entry [0-9a-f] ([0-9a-f]+) ([0-9a-f]+) ", dump, re.M)]
    imports = re.findall(r"^\tDLL Name: (.+)$", dump, re.M)
    return field("Magic"), field("ImageBase"), field("CheckSum"), directories, imports


def read_by_the_reader(path):
    with open(path, "rb") as f:
        pe = PeFile(f.read())
    return (pe.magic, pe.image_base, pe.computed_checksum(),
            [pe.directory(i) for i in range(DIRECTORY_ENTRIES)], pe.imports())


class AgainstObjdump(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = os.environ["PENDRILLO_BUILD_DIR"]
        cls.programs = sorted(path for side in BUILDS
                              for path in glob.glob(os.path.join(build, side, "*.exe")))

    def test_both_builds_hold_the_clock_its_floors_and_the_probe(self):
        names = {os.path.relpath(p, os.environ["PENDRILLO_BUILD_DIR"]) for p in self.programs}
        for side in BUILDS:
            for exe in ("trellum.exe", "bench_floor.exe", "bench_floor_design.exe", "winprobe.exe"):
                self.assertIn(os.path.join(side, exe), names)

    def test_the_reader_reads_each_program_as_objdump_does(self):
        for path in self.programs:
            with self.subTest(path):
                self.assertEqual(read_by_the_reader(path), objdump(path))


if __name__ == "__main__":
    unittest.main()
