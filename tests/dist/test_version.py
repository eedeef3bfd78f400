"""The version is stated in one place, project() in the top-level
CMakeLists.txt. A release made from a copy of the tree with another version
there names that version wherever this build's release names its own: the
files' names, SHA256SUMS, the zip's folder, README.txt, the About box in
trellum.exe, the installer's version information and its strings (its
caption, branding text and Apps entry); and this build's version is in none
of them. The same look at this build's release finds its version in each of
those places, so the look would see it."""

import glob
import lzma
import os
import shutil
import struct
import subprocess
import unittest
import zipfile

from tools.pe_file import PeFile
from wineworld import temporary
from wineworld.checkout import ROOT as SOURCE_DIR
from tests.dist.release import read, release
from wineworld.registry import MODULE

# CTest runs the module as one test, dist.test_version, once the release
# is made (the fixture dist, tests/dist/CMakeLists.txt): a second release
# is built, which a loaded host may take minutes over.
ctest_split = MODULE
ctest_fixtures = ("dist",)
ctest_seconds = 17
ctest_timeout = 600

OTHER_VERSION = "7.3"
RT_DIALOG = 5
LANG_NEUTRAL = 0


def one_file(dist_dir, pattern):
    (path,) = glob.glob(os.path.join(dist_dir, pattern))
    return path


def installer_payload(setup):
    """What an NSIS installer keeps compressed after its first header: with
    SetCompressor /SOLID lzma, one raw LZMA stream behind its 5 bytes of
    properties, which holds the script's compiled header (its size first)
    and then the packed files. Returns the header's strings (UTF-16, each
    ending in a null) and the packed files."""
    first_header = setup.index(b"\xef\xbe\xad\xdeNullsoftInst") - 4
    props = setup[first_header + 28:first_header + 33]
    lc, rest = props[0] % 9, props[0] // 9
    lzma1 = {"id": lzma.FILTER_LZMA1, "lc": lc, "lp": rest % 5, "pb": rest // 5,
             "dict_size": struct.unpack_from("<I", props, 1)[0]}
    payload = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[lzma1]).decompress(
        setup[first_header + 33:])
    header_size = struct.unpack_from("<I", payload)[0]
    header = payload[4:4 + header_size]
    # After the flags, eight blocks of (offset, count); the fourth holds the
    # strings, which end where the fifth begins.
    blocks = struct.unpack_from("<16I", header, 4)
    return header[blocks[6]:blocks[8]], payload[4 + header_size:]


def release_places(dist_dir):
    """{where: bytes} of every part of a release that names its version."""
    zip_path = one_file(dist_dir, "pendrillo-*-win32.zip")
    setup_path = one_file(dist_dir, "pendrillo-*-setup.exe")
    with zipfile.ZipFile(zip_path) as z:
        names = z.namelist()
        folder = names[0]
        readme, exe = z.read(folder + "README.txt"), z.read(folder + "trellum.exe")
    setup = read(setup_path)
    file_version, product_version, strings = PeFile(setup).version_information()
    installer_strings, packed_files = installer_payload(setup)
    return {
        "the zip's name": os.path.basename(zip_path).encode(),
        "the installer's name": os.path.basename(setup_path).encode(),
        "SHA256SUMS": read(os.path.join(dist_dir, "SHA256SUMS")),
        "the zip's entries": "\n".join(names).encode(),
        "README.txt": readme,
        "trellum.exe": exe,
        "the installer's version information":
            " ".join([file_version, product_version, *strings.values()]).encode(),
        "the installer's strings": installer_strings,
        "the installer's packed files": packed_files,
    }


def naming(version, places):
    """Where of places names version, in ASCII or UTF-16 text."""
    return [where for where, data in places.items()
            if version.encode() in data or version.encode("utf-16-le") in data]


def about_text(exe):
    return PeFile(exe).resources()[RT_DIALOG, "ABOUT", LANG_NEUTRAL].decode("utf-16-le", "replace")


class AnotherVersion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = temporary.new_folder("ver")
        cls.addClassCleanup(shutil.rmtree, work)
        subprocess.run(["bash", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                             "release_elsewhere.sh"),
                        SOURCE_DIR, work, os.environ["PENDRILLO_BUILD_TYPE"], OTHER_VERSION],
                       check=True)
        cls.other_dist = os.path.join(work, "build", "dist")
        cls.ours = release_places(release().dist_dir)
        cls.other = release_places(cls.other_dist)

    def test_this_builds_version_is_in_every_place_of_its_release(self):
        self.assertEqual(naming(release().version, self.ours), list(self.ours))

    def test_the_other_version_is_in_every_place_of_its_release(self):
        self.assertEqual(naming(OTHER_VERSION, self.other), list(self.other))

    def test_this_builds_version_is_in_no_place_of_the_other_release(self):
        self.assertEqual(naming(release().version, self.other), [])

    def test_both_releases_name_their_version_in_the_same_words(self):
        for version, dist_dir, places in ((release().version, release().dist_dir, self.ours),
                                          (OTHER_VERSION, self.other_dist, self.other)):
            with self.subTest(version=version):
                self.assertEqual(sorted(os.listdir(dist_dir)),
                                 ["SHA256SUMS", f"pendrillo-{version}-setup.exe",
                                  f"pendrillo-{version}-win32.zip"])
                title = f"Pendrillo {version}"
                self.assertTrue(places["README.txt"].startswith(
                    f"{title}\r\n{'=' * len(title)}\r\n".encode()))
                self.assertIn(f"Pendrillo v.{version} for Win NT\n", about_text(places["trellum.exe"]))
                # The installer's name: its caption's and its branding text.
                self.assertIn(f"\0{title}\0".encode("utf-16-le"), places["the installer's strings"])


if __name__ == "__main__":
    unittest.main()
