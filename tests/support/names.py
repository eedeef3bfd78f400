"""The program's names as the release's tests (tests/dist/) import them.
The names live in pendrillo.names, the checkout's root in
wineworld.checkout: every other test imports them from there."""

from pendrillo.names import IDM_EXIT, IDM_TESTSOUND, MAIN_CLASS, built_version
from wineworld.checkout import ROOT as SOURCE_DIR

__all__ = ["IDM_EXIT", "IDM_TESTSOUND", "MAIN_CLASS", "SOURCE_DIR", "built_version"]
