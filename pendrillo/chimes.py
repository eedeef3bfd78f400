"""The clock's sound calls told apart into chimes and Test Sounds, by the
chime's own schedule: for `make run`'s view, read as the calls come, and
for the tests and the soak, read whole.

A chime begins with the first call in a quarter's minute, anywhere in it:
the clock starts a quarter's chime at its first sample in that minute, and
a host that held the clock up, or a clock started inside the minute,
starts it late. A quarter's minute begins one chime at most. The quarter
tells how many calls the chime has (names.QUARTERS). Its calls are the
first that many that come at least a period (less CHIME_GAP_SLACK_MS) after
the chime's call before, however late: a host that held a call back holds
back the ones after it too, for each call's second counts from the call
before. Any other call is a Test Sound. So a Test Sound pressed less than a
second after one of the chime's calls is told as such; one pressed a second
or more after one of its calls, before the next has come, counts into the
chime, and that call then counts as the Test Sound.

The rule's cost: a Test Sound in a quarter's minute in which the clock
stays silent, and which began no chime yet (the clock set back into a
quarter it chimed a day before, at the same hour), reads as that quarter's
chime. A Test Sound in a minute that has chimed reads as one, however the
clock came back into it.

A chime is told once its last call has come; a chime cut short (the clock
closed during it, or a clock change that starts another quarter's chime) is
told as far as it came, when the next quarter's chime begins or the view
stops reading.
"""

from dataclasses import dataclass

from pendrillo.names import CALL_PERIOD_MS, QUARTERS

# Wine's tick count, which stamps the trace, is Windows' 32-bit one: it
# wraps every 49.7 days.
TICK_WRAP = 1 << 32
# How much sooner than the period a chime's next call may come: the ticks
# are read to the millisecond and the trace line is written as the call is
# made, so a call a period after the one before can show a few ms short.
CHIME_GAP_SLACK_MS = 10
MINUTE_MS = 60 * 1000


def tick_difference(later, earlier):
    """later - earlier in ms, across a wrap of the tick count."""
    return (later - earlier + TICK_WRAP // 2) % TICK_WRAP - TICK_WRAP // 2


def clock_text(ms_of_day):
    seconds = ms_of_day // 1000
    return f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


@dataclass
class Heard:
    """A chime, or a Test Sound (one call), by the local time of its first
    call, with the tick count of each of its calls."""
    local_ms: int      # ms since local midnight
    chime: bool
    ticks: list
    due: int = 1       # the calls its quarter gives: a Test Sound's one

    @property
    def calls(self):
        return len(self.ticks)

    def line(self):
        if not self.chime:
            return f"Test Sound at {clock_text(self.local_ms)}"
        return f"chime at {clock_text(self.local_ms)}: {self.calls} " + \
            ("call" if self.calls == 1 else "calls")


class Sounds:
    """The clock's sound calls, in order, told apart into chimes and Test
    Sounds, as they come (add, then settle)."""

    def __init__(self):
        self.chime = None        # the chime whose calls are still coming
        self.chimed_minute = None  # the minute of the day of the last chime begun
        self.ready = []

    def starts_chime(self, local_ms):
        """Whether a call at this local time of day begins a chime."""
        minute = local_ms // MINUTE_MS
        return minute % 60 in QUARTERS and minute != self.chimed_minute

    def add(self, tick, local_ms):
        if self.starts_chime(local_ms):
            self.end_chime()  # cut short: another quarter's chime begins
            self.chimed_minute = local_ms // MINUTE_MS
            self.chime = Heard(local_ms, True, [tick], QUARTERS[self.chimed_minute % 60])
        elif (self.chime is not None and
              tick_difference(tick, self.chime.ticks[-1]) >= CALL_PERIOD_MS - CHIME_GAP_SLACK_MS):
            self.chime.ticks.append(tick)
        else:
            self.ready.append(Heard(local_ms, False, [tick]))
        if self.chime is not None and self.chime.calls == self.chime.due:
            self.end_chime()

    def end_chime(self):
        if self.chime is not None:
            self.ready.append(self.chime)
            self.chime = None

    def settle(self, done=False):
        """The chimes and Test Sounds told apart so far, in the order they
        ended; done: the calls are over, and a chime still coming is told
        as far as it came."""
        if done:
            self.end_chime()
        ready, self.ready = self.ready, []
        return ready


def told_apart(calls):
    """All the calls of a run, (tick count, ms since local midnight) each in
    order, told apart: the chimes and Test Sounds, in the order they ended."""
    sounds = Sounds()
    for tick, local_ms in calls:
        sounds.add(tick, local_ms)
    return sounds.settle(done=True)
