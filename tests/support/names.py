"""What the program, its resources, its installer and its tests share: the
numbers and names in the program's own header, and the version the build
wrote. Nothing here needs a test world."""

import os
import re

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def shared_names():
    """The numbers and names of resources/resource.h."""
    with open(os.path.join(SOURCE_DIR, "resources", "resource.h")) as f:
        defines = dict(re.findall(r"^#define (\w+) (.+?)\s*$", f.read(), re.M))
    return {name: value.strip('"') if value.startswith('"') else int(value, 0)
            for name, value in defines.items() if not name.endswith("_H")}


_NAMES = shared_names()
IDM_ABOUT, IDM_EXIT, IDM_TESTSOUND = (_NAMES[n] for n in ("IDM_ABOUT", "IDM_EXIT", "IDM_TESTSOUND"))
TITLE = _NAMES["PENDRILLO_TITLE"]
MAIN_CLASS = _NAMES["PENDRILLO_MAIN_CLASS"]
HIDDEN_CLASS = _NAMES["PENDRILLO_HIDDEN_CLASS"]
INSTANCE_MUTEX = _NAMES["PENDRILLO_INSTANCE_MUTEX"]
REFUSAL_CAPTION = _NAMES["PENDRILLO_REFUSAL_CAPTION"]


def caption_prefix():
    """What the clock's caption begins with, before the time: the clock's
    own text (clock/clock_tick.cpp), which the floor of the benchmark
    copies."""
    with open(os.path.join(SOURCE_DIR, "clock", "clock_tick.cpp")) as f:
        return re.search(r'^const char kCaptionPrefix\[\] = "(.+)";$', f.read(), re.M)[1]


CAPTION_PREFIX = caption_prefix()  # "Aktuelle Uhrzeit: "


# The texts of the program's own boxes, and the time caption as a pattern.
REFUSAL_TEXT = "Already one instance of this process running!"
ABOUT_CAPTION = "About Pendrillo"
CAPTION_RE = re.compile("^" + re.escape(CAPTION_PREFIX) + r"(\d\d):(\d\d):(\d\d)$")
# The flags of every sound call the clock makes.
SND_ASYNC = 0x1
# Each quarter hour's minute, and the calls the clock makes in it.
QUARTERS = {15: 1, 30: 2, 45: 3, 0: 4}


def built_version(generated_dir):
    """The version that the build wrote into generated_dir, from the
    top-level CMakeLists.txt's project()."""
    with open(os.path.join(generated_dir, "version.h")) as f:
        return re.search(r'^#define PENDRILLO_VERSION "(.+)"$', f.read(), re.M)[1]
