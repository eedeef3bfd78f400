"""Windows' names of the world's files, and the name the clock plays its
sound by."""

import re

from wineworld.current import wine_env
from wineworld import prefix as prefixes


def long_path(probe, path):
    """The long form of a path that Windows can name in ASCII (its short
    form, say), as Windows resolves it."""
    return probe.cmd("long-path", path)[0][0]


# Windows documents this many characters, the terminating null among them,
# as the longest name the multimedia calls take.
MMIO_NAME_LIMIT = 128
# The characters of the buffer the clock reads its own exe's path into.
MAX_PATH = 260
SHORT_PATH_RE = re.compile(r"^[A-Z]:(\\[^\\ .]{1,8}(\.[^\\ .]{1,3})?)+$")
# The test worlds' ANSI code page: Wine's Western one, which holds "ü".
ANSI_CODE_PAGE = "cp1252"


def played_in_long_form(long_name):
    """Whether the clock plays a file by this long name, as its rule says:
    when the ANSI code page holds every character and the name, its
    terminating null among them, fits the multimedia limit. Otherwise it
    plays it by its short form."""
    try:
        return len(long_name.encode(ANSI_CODE_PAGE)) < MMIO_NAME_LIMIT
    except UnicodeEncodeError:
        return False


def windows_path(path):
    """The Windows name of a Unix path in the test world."""
    return prefixes.windows_path(wine_env()["WINEPREFIX"], path)
