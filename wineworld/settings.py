"""The project's settings, read from the environment: an empty value means
the same as none, and a bad value is a SettingError whose message is the
one line a user needs: the setting, its value, and what it takes. Nothing
here leaves anything behind: to tell whether a folder can be made, it
makes a folder where that one would go and removes it at once."""

import os
import tempfile


class SettingError(Exception):
    """A setting's value that cannot serve; the message says so in one line."""


def given(environ, name):
    """The setting's value, or None where it is unset or empty."""
    return environ.get(name) or None


def refused(name, value, takes, why=None):
    return SettingError(f"{name} is {takes}, not '{value}'" + (f": {why}" if why else ""))


def word(environ, name, words, default):
    """One of words (a dict of each word and what it means, the default's
    first), or the default when unset."""
    value = given(environ, name)
    if value is None:
        return default
    if value not in words:
        raise refused(name, value, " or ".join(f"{w} ({meaning})" for w, meaning in words.items()))
    return value


def count(environ, name, default):
    """A whole number of 1 or more, or the default when unset."""
    value = given(environ, name)
    if value is None:
        return default
    if not value.strip().isdigit() or int(value) < 1:
        raise refused(name, value, "a whole number of 1 or more")
    return int(value)


def folder(environ, name, default, takes):
    """An absolute folder that is there, or can be made: the setting's,
    relative to the working folder, or the default when unset."""
    path = os.path.abspath(given(environ, name) or default)
    if os.path.exists(path) and not os.path.isdir(path):
        raise refused(name, path, takes, "that is a file")
    if not os.path.isdir(path):
        check_can_be_made(name, path, takes)
    return path


def file(environ, name, default, takes):
    """An absolute file name that can be written: the setting's, relative to
    the working folder, or the default when unset."""
    path = os.path.abspath(given(environ, name) or default)
    if os.path.isdir(path):
        raise refused(name, path, takes, "that is a folder")
    parent = os.path.dirname(path)
    if not os.path.isdir(parent):
        check_can_be_made(name, path, takes, parent)
    return path


def check_can_be_made(name, path, takes, wanted=None):
    """That the folder wanted (path's own by default) could be made: the
    nearest folder that is there above it is a folder, and a folder can be
    made in it. (Permission bits alone would not tell: root ignores them,
    and /proc still refuses.)"""
    above = wanted or path
    while not os.path.exists(above):
        above = os.path.dirname(above)
    if not os.path.isdir(above):
        raise refused(name, path, takes, f"'{above}' is a file")
    try:
        os.rmdir(tempfile.mkdtemp(dir=above, prefix=".pendrillo-check-"))
    except OSError as e:
        raise refused(name, path, takes, f"no folder can be made in '{above}' ({e.strerror})")
