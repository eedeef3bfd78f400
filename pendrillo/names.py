"""What the program, its resources, its installer, its tests, `make run` and
the benchmarks share: the numbers and names in the program's own header,
its caption, the texts of its boxes, its sound calls and their quarters,
how each reader bounds a chime's timing, Wine's trace of those calls, the
time of day as the caption and the probe write it, and the version the
build wrote: a leaf, which imports nothing of the tooling."""

import os
import re

# The checkout, this package's parent: the program's own files are read
# from it, and nothing of the tooling is imported here.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def path(*parts):
    return os.path.join(ROOT, *parts)


def shared_names():
    """The numbers and names of resources/resource.h."""
    with open(path("resources", "resource.h")) as f:
        defines = dict(re.findall(r"^#define (\w+) (.+?)\s*$", f.read(), re.M))
    return {name: value.strip('"') if value.startswith('"') else int(value, 0)
            for name, value in defines.items() if not name.endswith("_H")}


_NAMES = shared_names()
IDM_ABOUT, IDM_EXIT, IDM_TESTSOUND = (_NAMES[n] for n in ("IDM_ABOUT", "IDM_EXIT", "IDM_TESTSOUND"))
# The names other programs know a running clock by, as the program has them;
# the bytes test and e2e.test_program hold them to their letters.
TITLE = _NAMES["PENDRILLO_TITLE"]
MAIN_CLASS = _NAMES["PENDRILLO_MAIN_CLASS"]
HIDDEN_CLASS = _NAMES["PENDRILLO_HIDDEN_CLASS"]
INSTANCE_MUTEX = _NAMES["PENDRILLO_INSTANCE_MUTEX"]
REFUSAL_CAPTION = _NAMES["PENDRILLO_REFUSAL_CAPTION"]


def caption_prefix():
    """What the clock's caption begins with, before the time: the clock's
    own text (clock/clock_tick.cpp), which the floor of the benchmark
    copies."""
    with open(path("clock", "clock_tick.cpp")) as f:
        return re.search(r'^const char kCaptionPrefix\[\] = "(.+)";$', f.read(), re.M)[1]


CAPTION_PREFIX = caption_prefix()  # "Aktuelle Uhrzeit: "


def about_caption():
    """The About box's caption, as its dialog template in the resource
    script gives it."""
    with open(path("resources", "trellum.rc")) as f:
        return re.search(r'^ABOUT DIALOG .*?^CAPTION "([^"]+)"$', f.read(), re.M | re.S)[1]


# The caption of the About box, and the time caption as a pattern. The texts
# a user sees are read from their homes in the program's sources; one test
# of each holds it to its literal (the bytes test, the caption clock's and
# the single instance's), so that a change to one shows as a failure.
ABOUT_CAPTION = about_caption()  # "About Pendrillo"
CAPTION_RE = re.compile("^" + re.escape(CAPTION_PREFIX) + r"(\d\d):(\d\d):(\d\d)$")


def seconds_of_day(hh_mm_ss):
    """The time of day "HH:MM:SS" (seconds with a fraction, or not) in
    seconds: a caption's time, or the probe's."""
    h, m, s = hh_mm_ss.split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


# The flags of every sound call the clock makes.
SND_ASYNC = 0x1
# Each quarter hour's minute, and the calls the clock makes in it.
QUARTERS = {15: 1, 30: 2, 45: 3, 0: 4}
# A chime's calls come this far apart, the first at the clock's first tick
# in the quarter's minute.
CALL_PERIOD_MS = 1000

# The tests judge what the program does, whatever the host's speed: no call
# of a quarter's chime before the quarter (less 50 ms, for the probe's
# reading of Wine's tick count against the time of day), none less than the
# period less 10 ms after the one before (the ticks are read to the ms, and
# a trace line is written as its call is made), and the last within 3 s
# more than the chime's own seconds (its calls less one) of the quarter,
# which a missing timer or a doubled period breaks, and a slow host alone
# does not. How late the calls come on a host is the soak's figure.
TEST_EARLIEST_FIRST_CALL_S = -0.05
TEST_SHORTEST_GAP_MS = CALL_PERIOD_MS - 10
TEST_CHIME_DONE_WITHIN_S = 3
# The soak's verdict on each quarter of its hour, on the host it measures:
# its first call 50 ms before the quarter to 1.3 s after it, and each gap
# over 0.8 s and under 1.3 s.
SOAK_FIRST_CALL_S = (-0.05, 1.3)
SOAK_CALL_GAP_S = (0.8, 1.3)
# Wine's trace of the clock's sound calls (its WINEDEBUG), which
# wineworld.winmm_trace reads: each line stamped with Wine's tick count.
# make run's trace also names each line's Windows process, to know its own
# clock's calls from another's.
SOUND_TRACE = "+timestamp,+winmm"
SOUND_TRACE_WITH_PID = "+pid," + SOUND_TRACE


def built_version(generated_dir):
    """The version that the build wrote into generated_dir, from the
    top-level CMakeLists.txt's project()."""
    with open(os.path.join(generated_dir, "version.h")) as f:
        return re.search(r'^#define PENDRILLO_VERSION "(.+)"$', f.read(), re.M)[1]
