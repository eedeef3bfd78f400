"""The tooling's own folders in the temporary folder, named in 8.3 form.

They lie beside whatever else the temporary folder holds, a checkout among
them, whose files the clock may play by their short (8.3) names. Wine makes
up a short name for a long one from its first four letters and a hash of 15
bits, and never makes it unique within its folder: a long name such as
"pendrillo-world-<random>" can take the short name of a checkout
"pendrillo-win64" beside it, and a short path through there then leads into
the tooling's folder (or not, by the order Wine reads the folder in). A name
already of 8.3 form (at most eight letters or digits, and an extension of
at most three) gets no made-up short name, so no short path can lead into
it."""

import os
import secrets
import tempfile


def new_folder(extension):
    """A new folder of this process's own in the temporary folder, named by
    eight random hex digits and the extension given."""
    while True:
        path = os.path.join(tempfile.gettempdir(), f"{secrets.token_hex(4)}.{extension}")
        try:
            os.mkdir(path, 0o700)
        except FileExistsError:
            continue
        return path
