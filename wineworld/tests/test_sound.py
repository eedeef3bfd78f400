"""The sound server's runtime folder, named so that no short (8.3) path of
another folder can lead into it under Wine."""

import re
import unittest

from wineworld import sound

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


if __name__ == "__main__":
    unittest.main()
