"""The checkout the tooling runs from, worked out here and nowhere else.
Every command runs in its root (python3 -m ...), where Python finds each of
the checkout's packages."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def path(*parts):
    """A file or folder of the checkout, by its parts below the root."""
    return os.path.join(ROOT, *parts)
