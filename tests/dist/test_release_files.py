"""The release's files read as bytes: the zip's entries, their dates,
permissions and fields; the program in it is the one the build tested, with
no link time stamp; the users' texts end their lines with CRLF; SHA256SUMS
covers both downloads; the installer shows the program's icon, carries its
version information and declares itself DPI-aware."""

import calendar
import datetime
import hashlib
import os
import struct
import subprocess
import unittest
import zipfile

from tools.pe_file import PeFile
from wineworld.checkout import ROOT as SOURCE_DIR
from tests.dist.release import read, release
from wineworld.registry import MODULE

# CTest runs the module as one test, dist.test_release_files, once the
# release is made (the fixture dist, tests/dist/CMakeLists.txt).
ctest_split = MODULE
ctest_fixtures = ("dist",)


def entries():
    """The zip's entries, in order: its one folder and the files in it."""
    folder = release().folder
    return [f"{folder}/"] + [f"{folder}/{name}" for name in
                             ("trellum.exe", "trellum.wav", "README.txt", "LICENSE.txt")]


def release_date():
    """The one date of the release: the commit's, unless SOURCE_DATE_EPOCH says."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["git", "-C", SOURCE_DIR, "log", "-1", "--format=%ct"],
                              capture_output=True, text=True, check=True).stdout)


def crlf(text):
    return text.replace(b"\n", b"\r\n")


class ZipFile(unittest.TestCase):
    def setUp(self):
        self.zip = zipfile.ZipFile(release().zip)
        self.addCleanup(self.zip.close)
        self.raw = read(release().zip)

    def test_one_folder_with_the_four_files_in_a_fixed_order(self):
        self.assertEqual(self.zip.namelist(), entries())

    def test_every_entry_has_the_release_date_fixed_permissions_and_no_extra_fields(self):
        date = release_date()
        for info in self.zip.infolist():
            with self.subTest(entry=info.filename):
                # Zip stores local times to two seconds; the release writes them in UTC.
                stored = calendar.timegm(datetime.datetime(*info.date_time).timetuple())
                self.assertLessEqual(abs(stored - date), 1, (info.date_time, date))
                self.assertEqual(info.create_system, 3)  # Unix, for the permissions below
                mode = 0o40755 if info.is_dir() else 0o100644
                self.assertEqual(oct(info.external_attr >> 16), oct(mode))
                self.assertEqual(info.extra, b"")
                local_extra_length = struct.unpack_from("<H", self.raw, info.header_offset + 28)[0]
                self.assertEqual(local_extra_length, 0)

    def test_the_program_and_its_sound_are_those_the_build_tested(self):
        for name in ("trellum.exe", "trellum.wav"):
            with self.subTest(name):
                self.assertEqual(self.zip.read(f"{release().folder}/{name}"), read(os.path.join(release().exe_dir, name)))

    def test_the_program_carries_no_link_time_stamp(self):
        exe = PeFile(self.zip.read(f"{release().folder}/trellum.exe"))
        # The file header's and the export directory's.
        self.assertEqual((exe.time_stamp, exe.export_time_stamp()), (0, 0))

    def test_the_texts_end_every_line_with_crlf_and_say_what_their_sources_say(self):
        sources = {"README.txt": os.path.join(release().generated_dir, "README.txt"),
                   "LICENSE.txt": os.path.join(SOURCE_DIR, "LICENSE")}
        for name, source in sources.items():
            with self.subTest(name):
                shipped = self.zip.read(f"{release().folder}/{name}")
                lines = shipped.split(b"\r\n")
                self.assertEqual(lines[-1], b"", "the last line ends with CRLF too")
                self.assertEqual([line for line in lines if b"\r" in line or b"\n" in line], [])
                self.assertGreater(len(lines), 10)
                self.assertEqual(shipped, crlf(read(source)))
        self.assertIn(b"Copyright (c) 2026 the Pendrillo developers\r\n",
                      self.zip.read(f"{release().folder}/LICENSE.txt"))


class Checksums(unittest.TestCase):
    def test_sha256sums_covers_the_zip_and_the_installer_in_sha256sum_format(self):
        expected = "".join(f"{hashlib.sha256(read(path)).hexdigest()}  {os.path.basename(path)}\n"
                           for path in (release().zip, release().setup))
        self.assertEqual(read(os.path.join(release().dist_dir, "SHA256SUMS")).decode(), expected)


class Installer(unittest.TestCase):
    def test_it_carries_every_image_of_the_programs_icon(self):
        icon, setup = read(os.path.join(release().generated_dir, "clock.ico")), read(release().setup)
        count = struct.unpack_from("<H", icon, 4)[0]
        self.assertGreater(count, 0)
        for i in range(count):
            size, offset = struct.unpack_from("<II", icon, 6 + 16 * i + 8)
            with self.subTest(image=i):
                self.assertIn(icon[offset:offset + size], setup)


    def test_it_carries_the_version_information_that_its_properties_show(self):
        file_version, product_version, strings = PeFile(read(release().setup)).version_information()
        self.assertEqual((file_version, product_version), (f"{release().version}.0.0", f"{release().version}.0.0"))
        with open(os.path.join(SOURCE_DIR, "LICENSE")) as f:
            copyright_line = next(line.strip() for line in f if line.startswith("Copyright "))
        self.assertEqual(strings, {
            "ProductName": "Pendrillo",
            "FileDescription": f"Pendrillo {release().version} Setup",
            "FileVersion": release().version,
            "ProductVersion": release().version,
            "CompanyName": "the Pendrillo developers",
            "LegalCopyright": copyright_line + ", MIT licence",
        })

    def test_its_manifest_declares_it_dpi_aware(self):
        manifests = [data for (type_, _, _), data in PeFile(read(release().setup)).resources().items()
                     if type_ == 24]
        self.assertEqual(len(manifests), 1)
        self.assertRegex(manifests[0].decode(), r"<dpiAware[^>]*>\s*true\s*</dpiAware>")


if __name__ == "__main__":
    unittest.main()
