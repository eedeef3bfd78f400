"""Prepared prefixes that fresh worlds copy: wineboot fills a prefix in
some ten seconds or more, a copy of a prepared one takes a fraction of a
second. A template is made once per kind of Wine, recipe and build, by a
world of its own whose server has ended (so that its registry is on disk),
and made again when another Wine version would run it."""

import contextlib
import fcntl
import os
import shutil

from wineworld import prefix as prefixes
from wineworld import world as worlds

FOLDER = os.path.join("worlds", "templates")


def path(build, kind, recipe):
    return os.path.join(os.path.abspath(build), FOLDER, f"{kind.name}-{recipe.name}")


def ensure(build, kind, recipe, cut=None):
    """The template of this kind and recipe in the build, made first when
    it is missing or another Wine made it. Those who need it at the same
    time take turns, and one makes it."""
    template = path(build, kind, recipe)
    os.makedirs(os.path.dirname(template), exist_ok=True)
    with taking_turns(template + ".lock"):
        version = prefixes.wine_version(kind, os.environ)
        if prefixes.prepared_by(template) == version:
            return template
        making = template + ".making"
        options = worlds.Options(build, recipe, lasting_server=False)
        with worlds.opened(making, kind, options, cut=cut) as world:
            made = world.prefix
        prefixes.make_template(made, making)
        shutil.rmtree(template, ignore_errors=True)
        os.rename(made, template)
        shutil.rmtree(making, ignore_errors=True)
    return template


@contextlib.contextmanager
def taking_turns(lock_path):
    """Holds the lock file's lock for the block (closing the file lets it go)."""
    with open(lock_path, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def test_world(build, kind, cut=None, desktop=None):
    """The options of a test world of this kind: a copy of the build's test
    template, on the display itself or in a desktop of that size."""
    return worlds.Options(build, template=ensure(build, kind, prefixes.TEST, cut), desktop=desktop)
