"""Wine's trace of the multimedia library (its winmm channel, each line
stamped with Wine's tick count: pendrillo.names.SOUND_TRACE), read: each
sound call with its time and flags, and what became of it, with the name
and size of the file it opened; with +pid too, the Windows process that
traced first. For the tests, the benchmarks and `make run` alike.

Each asynchronous call plays on a thread of its own, which Wine starts
only once the sound before has stopped, so a process's playings follow one
another in the order of its calls. A playing counts as heard only when it
wrote audio (a waveOutWrite on its thread) before the process's next call
was entered: a new call cuts off the sound still playing, and one cut off
before it wrote any says "Done playing … => ok!" or "=> ko!", as the stop
found it. A call that ended with no audio written and no call after it
failed."""

import re
from dataclasses import dataclass

# What became of a call's playing.
PLAYED, FAILED, CUT = "played", "failed", "cut"

_LINE = re.compile(r"^(\d+)\.(\d{3}):((?:[0-9A-Fa-f]+:){1,2})trace:winmm:(\w+) (.*)$", re.M)


@dataclass
class SoundCall:
    tick_ms: int          # Wine's tick count at the call
    flags: int
    name: str = None      # the file its playing opened
    size: int = None      # that file's size, where it was a waveform file
    chunk: str = None     # the file's first chunk: RIFF for a waveform file
    outcome: str = None   # PLAYED, FAILED or CUT once its playing ended
    wrote: bool = False   # audio written before the next call came
    superseded: bool = False  # another call, or a stop, came after it


def wine_string(escaped):
    """A string as Wine's trace writes it: a backslash doubled, a character
    beyond ASCII as a backslash and four hex digits."""
    controls = {"n": "\n", "r": "\r", "t": "\t"}
    return re.sub(r'\\([0-9a-fA-F]{4}|.)',
                  lambda m: chr(int(m[1], 16)) if len(m[1]) == 4 else controls.get(m[1], m[1]),
                  escaped)


class _Process:
    """One Windows process's calls as its trace lines come; its entries
    into the sound call go to `entries`, which all processes share."""

    def __init__(self, entries):
        self.entries = entries
        self.waiting = []     # named calls whose playing has not begun
        self.playing = {}     # thread -> the call it plays
        self.latest = None    # the named call entered last

    def line(self, tick_ms, thread, function, text):
        if function == "MULTIMEDIA_PlaySound":
            self.entered(tick_ms, text)
            return
        call = self.playing.get(thread)
        if function == "proc_PlaySound":
            self.playing_line(thread, call, text)
        elif function == "waveOutWrite" and call is not None and text.startswith("("):
            call.wrote = call.wrote or not call.superseded

    def entered(self, tick_ms, text):
        found = re.search(r"pszSound='([0-9A-Fa-f]+)'.*fdwSound=([0-9A-Fa-f]+)", text)
        named = int(found[1], 16) != 0
        call = SoundCall(tick_ms, int(found[2], 16))
        self.entries.append((named, call))
        # From here on the call before can no longer be heard.
        if self.latest is not None:
            self.latest.superseded = True
        self.latest = call if named else None
        if named:
            self.waiting.append(call)

    def playing_line(self, thread, call, text):
        begun = re.match(r'SoundName=L"((?:[^"\\]|\\.)*)"', text)
        if begun and self.waiting:
            call = self.waiting.pop(0)
            call.name = wine_string(begun[1])
            self.playing[thread] = call
        elif call is None:
            return
        chunk = re.match(r"ParentChunk ckid=(.{4}) \S+ cksize=([0-9A-Fa-f]+)", text)
        if chunk and call.chunk is None:
            call.chunk = chunk[1]
            call.size = int(chunk[2], 16) + 8 if chunk[1] == "RIFF" else None
        if text.startswith("Done playing="):
            call.outcome = PLAYED if call.wrote else CUT if call.superseded else FAILED
            del self.playing[thread]


def play_sound_entries(trace_text):
    """Every entry into the sound call, in the trace's order, as (sound
    named, call). The name's pointer is printed 8 or (by 64-bit Wine) 16
    digits wide; a null one stops the sound that plays."""
    entries, processes = [], {}
    for m in _LINE.finditer(trace_text):
        *process, thread = m[3].rstrip(":").split(":")
        processes.setdefault(tuple(process), _Process(entries)).line(
            int(m[1]) * 1000 + int(m[2]), thread, m[4], m[5])
    return entries


def sound_calls(trace_text):
    """The calls that start a sound."""
    return [call for named, call in play_sound_entries(trace_text) if named]


def sound_stops(trace_text):
    """The calls with no sound, which stop the one still playing."""
    return [call for named, call in play_sound_entries(trace_text) if not named]


def sounds_played(trace_text):
    """From a +winmm trace: the names of the sounds that were heard, and of
    those that failed. A call cut off before it wrote audio is neither."""
    calls = sound_calls(trace_text)
    return ([c.name for c in calls if c.outcome == PLAYED],
            [c.name for c in calls if c.outcome == FAILED])


def first_chunks(trace_text):
    """The identifier of the first chunk of each sound file opened: RIFF
    for a waveform file, the file's first four characters for another."""
    return [c.chunk for c in sound_calls(trace_text) if c.chunk is not None]


def played_files(trace_text):
    """Each sound that was heard: (name, size of the file opened, from its
    RIFF chunk)."""
    return [(c.name, c.size) for c in sound_calls(trace_text) if c.outcome == PLAYED]


def first_loader(trace_text):
    """The Windows process id of the first process that loaded the
    multimedia library (its DllMain's line, under +pid), or None: for a
    program started with this trace on its own, that program, which
    imports the library, and so loads it before it starts anything else."""
    found = re.search(r"^\d+\.\d{3}:([0-9A-Fa-f]+):[0-9A-Fa-f]+:trace:winmm:DllMain ",
                      trace_text, re.M)
    return int(found[1], 16) if found else None
