"""The checkout the tooling runs from, and the Python path it runs with,
worked out here and nowhere else: CMake and the Makefile ask for the path
(python3 -m wineworld python-path), and the test runner gives it to every
test it runs.

The packages beside this one (wineworld, pendrillo, bench) are found from
the checkout's root, where every command runs (python3 -m ...); the tests'
own package, support, lies in tests/."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON_PATH = os.pathsep.join([ROOT, os.path.join(ROOT, "tests")])


def path(*parts):
    """A file or folder of the checkout, by its parts below the root."""
    return os.path.join(ROOT, *parts)
