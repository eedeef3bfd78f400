"""The tooling's folders in the temporary folder, each named so that no
short (8.3) path of another folder can lead into it under Wine
(wineworld/temporary.py says why): the sound server's runtime folder, and
the new folders of the worlds and the builds elsewhere."""

import os
import re
import tempfile
import unittest

from wineworld import sound
from wineworld import temporary
from wineworld.registry import MODULE

# CTest runs the module as one test, wineworld.short_names.
ctest_name = "wineworld.short_names"
ctest_split = MODULE

# A name of 8.3 form, in letters and digits: Wine makes up no short name for it.
EIGHT_DOT_THREE = re.compile(r"^[0-9a-z]{1,8}(\.[0-9a-z]{1,3})?$", re.I)


class RuntimeFolder(unittest.TestCase):
    def test_its_name_is_of_8_3_form_and_its_own_for_each_world(self):
        states = ["/tmp/pendrillo-win64/" + "d" * 40 + "/src/build/worlds/dist.test_release_zip",
                  "/tmp/pendrillo-win64/" + "d" * 40 + "/src/build/worlds/terminal.make_run.status_and_chime",
                  "/home/Peter's clocks/Zeit é/pendrillo/build/worlds/e2e.test_sound",
                  "/" + "deep/" * 40 + "build/worlds/e2e.test_sound"]
        names = [sound.runtime_folder(state).rsplit("/", 1)[1] for state in states]
        for state, name in zip(states, names):
            with self.subTest(state=state):
                self.assertRegex(name, EIGHT_DOT_THREE)
        self.assertEqual(len(set(names)), len(states), names)


class NewFolder(unittest.TestCase):
    def test_each_is_a_new_empty_folder_of_the_temporary_folder_named_in_8_3_form(self):
        folders = [temporary.new_folder(extension) for extension in ("wld", "wld", "ver")]
        for folder in folders:
            self.addCleanup(os.rmdir, folder)
        for folder in folders:
            with self.subTest(folder=folder):
                self.assertEqual(os.path.dirname(folder), tempfile.gettempdir())
                self.assertRegex(os.path.basename(folder), EIGHT_DOT_THREE)
                self.assertEqual(os.listdir(folder), [])
        self.assertEqual(len(set(folders)), len(folders), folders)


if __name__ == "__main__":
    unittest.main()
