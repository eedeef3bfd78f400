"""Wine's trace of the multimedia library (its winmm channel, each line
stamped with Wine's tick count: pendrillo.names.SOUND_TRACE), read: each sound call with its time and flags, and each sound played to
its end or failed, with the size of the file opened; with +pid too, the
Windows process that traced first. For the tests, the benchmarks and
`make run` alike."""

import re
from dataclasses import dataclass


# What Wine writes before a line's channel: the thread's id, after the
# process's under +pid.
THREAD = r"(?:[0-9A-Fa-f]+:){1,2}"


@dataclass
class SoundCall:
    tick_ms: int   # Wine's tick count at the call
    flags: int


def play_sound_entries(trace_text):
    """Every entry into the sound call, as (sound named, call). The name's
    pointer is printed 8 or (by 64-bit Wine) 16 digits wide; a null one
    stops the sound that plays."""
    return [(int(m[3], 16) != 0, SoundCall(int(m[1]) * 1000 + int(m[2]), int(m[4], 16)))
            for m in re.finditer(r"^(\d+)\.(\d{3}):" + THREAD + r"trace:winmm:MULTIMEDIA_PlaySound "
                                 r"pszSound='([0-9A-Fa-f]+)'.*fdwSound=([0-9A-Fa-f]+)",
                                 trace_text, re.M)]


def sound_calls(trace_text):
    """The calls that start a sound."""
    return [call for named, call in play_sound_entries(trace_text) if named]


def sound_stops(trace_text):
    """The calls with no sound, which stop the one still playing."""
    return [call for named, call in play_sound_entries(trace_text) if not named]


def wine_string(escaped):
    """A string as Wine's trace writes it: a backslash doubled, a character
    beyond ASCII as a backslash and four hex digits."""
    controls = {"n": "\n", "r": "\r", "t": "\t"}
    return re.sub(r'\\([0-9a-fA-F]{4}|.)',
                  lambda m: chr(int(m[1], 16)) if len(m[1]) == 4 else controls.get(m[1], m[1]),
                  escaped)


def sounds_played(trace_text):
    """From a +winmm trace: the names of the sounds whose playing ended well,
    and of those that failed."""
    def names(outcome):
        return [wine_string(n)
                for n in re.findall(r'proc_PlaySound Done playing=L"((?:[^"\\]|\\.)*)" => ' + outcome,
                                    trace_text)]
    return names("ok!"), names("ko")


def first_chunks(trace_text):
    """The identifier of the first chunk of each sound file opened: RIFF
    for a waveform file, the file's first four characters for another."""
    return re.findall(r"proc_PlaySound ParentChunk ckid=(.{4})", trace_text)


def played_files(trace_text):
    """Each sound whose playing ended well: (name, size of the file opened,
    from its RIFF chunk)."""
    sizes = [int(m, 16) + 8
             for m in re.findall(r"ParentChunk ckid=RIFF \S+ cksize=([0-9A-Fa-f]+)", trace_text)]
    return list(zip(sounds_played(trace_text)[0], sizes))


def first_loader(trace_text):
    """The Windows process id of the first process that loaded the
    multimedia library (its DllMain's line, under +pid), or None: for a
    program started with this trace on its own, that program, which
    imports the library, and so loads it before it starts anything else."""
    found = re.search(r"^\d+\.\d{3}:([0-9A-Fa-f]+):[0-9A-Fa-f]+:trace:winmm:DllMain ",
                      trace_text, re.M)
    return int(found[1], 16) if found else None
