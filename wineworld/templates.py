"""Prepared prefixes that fresh worlds copy, their making and their copies
in one place: wineboot fills a prefix in some ten seconds or more, a copy
of a prepared one takes a fraction of a second. A template is made once per
kind of Wine, recipe and build, by a world of its own whose server has
ended (so that its registry is on disk), and made again when another Wine
version would run it."""

import contextlib
import fcntl
import os
import shutil
from dataclasses import dataclass

from wineworld import prefix as prefixes
from wineworld import world as worlds

FOLDER = os.path.join("worlds", "templates")
MAKING = ".making"  # the folder of the world that makes a template, beside it
# Wine's program files in a prefix (libraries, programs, drivers, tables):
# the same half a gigabyte in every prefix, which nothing writes once
# wineboot has put it there. A copy of a template links them rather than
# copying them, and the template holds them read-only, so that a write to
# one would fail rather than change every copy.
PROGRAM_FILES = (".dll", ".exe", ".drv", ".sys", ".nls", ".ocx", ".cpl", ".acm", ".tlb", ".vxd")


@dataclass(frozen=True)
class Template:
    """A prepared prefix, whose server has ended, that fresh ones copy."""
    path: str

    def copy(self, prefix):
        """A fresh prefix, a copy of the template (its links kept as links:
        the drives are links)."""
        shutil.copytree(self.path, prefix, symlinks=True, copy_function=link_or_copy)


def link_or_copy(source, target):
    if source.lower().endswith(PROGRAM_FILES):
        try:
            os.link(source, target)
            return
        except OSError:
            pass  # another file system, say: a copy does as well
    shutil.copy2(source, target)


def path(build, kind, recipe):
    return os.path.join(os.path.abspath(build), FOLDER, f"{kind.name}-{recipe.name}")


def preparation_log(build, kind, recipe):
    """What the template's preparation wrote, which stays after a failed
    one, until the next."""
    return worlds.log_path(path(build, kind, recipe) + MAKING, "prepare")


def ensure(build, kind, recipe, signals=None):
    """The template of this kind and recipe in the build, made first when
    it is missing or another Wine made it; signals (a Signals) cuts its
    making short. Those who need it at the same time take turns, and one
    makes it."""
    template = path(build, kind, recipe)
    os.makedirs(os.path.dirname(template), exist_ok=True)
    with taking_turns(template + ".lock"):
        version = prefixes.wine_version(kind, os.environ)
        if prefixes.prepared_by(template) == version:
            return Template(template)
        making = template + MAKING
        options = worlds.Options(build, recipe, lasting_server=False)
        with worlds.opened(making, kind, options, signals=signals) as world:
            made = world.prefix
        make_template(made, making)
        shutil.rmtree(template, ignore_errors=True)
        os.rename(made, template)
        shutil.rmtree(making, ignore_errors=True)
    return Template(template)


def make_template(prefix, world_state):
    """Makes a prepared prefix, prepared in the world in world_state, a
    template for copies: its program files read-only, for the copies to
    link; and the user's folders, which Wine links to the home folder (the
    world's), plain folders of their own, as on Windows, for the world
    goes."""
    for folder, dirs, names in os.walk(prefix):
        for name in dirs + names:
            entry = os.path.join(folder, name)
            if os.path.islink(entry):
                target = os.path.join(folder, os.readlink(entry))
                if target.startswith(world_state + os.sep) and \
                        not target.startswith(prefix + os.sep):
                    os.remove(entry)
                    os.mkdir(entry)
            elif name.lower().endswith(PROGRAM_FILES) and name in names:
                os.chmod(entry, 0o444)


@contextlib.contextmanager
def taking_turns(lock_path):
    """Holds the lock file's lock for the block (closing the file lets it go)."""
    with open(lock_path, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def test_world(build, kind, signals=None, desktop=None):
    """The options of a test world of this kind: a copy of the build's test
    template, on the display itself or in a desktop of that size."""
    return worlds.Options(build, template=ensure(build, kind, prefixes.TEST, signals),
                          desktop=desktop)
