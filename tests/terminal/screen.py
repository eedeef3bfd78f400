"""What a terminal shows of the text written to it, line by line: a
carriage return goes back to the line's start, and what is written from
there covers the line only as far as it reaches; the rest of a longer
text written before stays in sight."""


def written(output):
    """Each line of the output as it was written: the texts written from
    its start, in order (a carriage return begins each but the first)."""
    return [line.split("\r") for line in output.replace("\r\n", "\n").split("\n")]


def on_screen(parts):
    """The line as the terminal shows it, from the texts written from its
    start."""
    shown = ""
    for part in parts:
        shown = part + shown[len(part):]
    return shown
