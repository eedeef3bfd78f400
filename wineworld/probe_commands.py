"""winprobe's commands as the probe's own table lists them
(tools/probe/winprobe_commands.h), and how long to wait for each one's
answer: for the tests' probe and `make run`'s closer alike. Nothing here
needs a world."""

import re
from dataclasses import dataclass

from wineworld.checkout import path

HEADER = path("tools", "probe", "winprobe_commands.h")

_TEXT = r'((?:"[^"\\]*"\s*)+)'  # adjacent string literals, joined as C joins them
_ROW = re.compile(r'^PROBE_COMMAND\(\s*"([^"\\]+)",\s*\w+,\s*' + _TEXT + r',\s*' + _TEXT
                  + r',\s*(\d+),\s*(\d+),\s*(\d+)\s*\)', re.M)


@dataclass(frozen=True)
class Command:
    name: str
    arguments: str
    answer: str
    seconds: int
    word: int  # the word whose number lengthens the deadline; 0 for none
    per_second: int

    def deadline(self, words):
        """Seconds to wait for the answer to words (the name first); a
        missing word reads as 0, as the probe reads it."""
        if not self.word:
            return self.seconds
        number = int(str(words[self.word]), 0) if self.word < len(words) else 0
        return self.seconds + number / self.per_second


def _joined(literals):
    return "".join(re.findall(r'"([^"]*)"', literals))


def read_commands(path=HEADER):
    """The table's rows by name. A row the expression cannot read, or a name
    given twice, is an error, not a command with a wrong deadline."""
    with open(path) as f:
        text = f.read()
    starts = [m.start() for m in re.finditer(r"^PROBE_COMMAND\(", text, re.M)]
    rows = [_ROW.match(text, start) for start in starts]
    unread = [text[start:].partition("\n")[0] for start, row in zip(starts, rows) if not row]
    if unread:
        raise ValueError(f"{path}: rows not understood: {unread}")
    commands = {}
    for row in rows:
        name, arguments, answer, seconds, word, per_second = row.groups()
        if name in commands:
            raise ValueError(f"{path}: two rows for '{name}'")
        commands[name] = Command(name, _joined(arguments), _joined(answer), int(seconds),
                                 int(word), int(per_second))
    return commands


COMMANDS = read_commands()


def deadline_of(words):
    """Seconds to wait for winprobe's answer to the command words."""
    name = str(words[0])
    if name not in COMMANDS:
        raise ValueError(f"winprobe has no command '{name}'")
    return COMMANDS[name].deadline(words)
