"""`make run`: python3 -m pendrillo [BUILD_DIR], from the checkout's root
(pendrillo/run.py says what it does).

The signals are handled first, before anything else is imported: from
here on no signal ends the run before it has ended what it started."""

import os
import sys

from wineworld.signals import Signals

signals = Signals()

from pendrillo import run  # noqa: E402

sys.exit(run.main(sys.argv[1:], dict(os.environ), signals))
