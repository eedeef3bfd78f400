"""The clock's local time: placed by TZ where a test or a benchmark wants
it (Wine takes the local time zone from TZ, seconds included), and a
caption's time read."""

import time

from pendrillo.names import seconds_of_day


def caption_seconds(caption):
    """The local time of day a caption (CAPTION_RE's match) shows, in seconds."""
    return int(seconds_of_day(caption[0].rsplit(" ", 1)[1]))


# 11:08:00, minutes from any quarter hour: a clock started then chimes in
# no test, whatever the real time.
CLEAR_OF_QUARTERS = 11 * 3600 + 8 * 60


def clear_of_quarters():
    """A TZ value under which the local time is now CLEAR_OF_QUARTERS."""
    return tz_placing_local_time(CLEAR_OF_QUARTERS)[0]


def tz_placing_local_time(local_seconds_of_day):
    """A TZ value under which the local time is now the given time of day,
    to the second (POSIX offsets east of UTC are written negative)."""
    utc = time.time() % 86400
    offset = round(local_seconds_of_day - utc) % 86400
    return "PDR-%d:%02d:%02d" % (offset // 3600, offset // 60 % 60, offset % 60), offset
