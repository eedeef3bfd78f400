"""The test world itself, in a folder whose name holds spaces and a quote,
as a build folder's may: it starts, it reads back exactly, Wine runs in it,
and its stop ends every process it started. A world whose prefix cannot be
prepared leaves no process behind either."""

import dataclasses
import os
import shutil
import subprocess
import tempfile
import unittest

from wineworld import kind as kinds
from wineworld import prefix as prefixes
from wineworld import world as worlds
from wineworld.processes import processes_of_prefix, processes_with, running

MARK = "PENDRILLO_WORLD_TEST"


class WorldInAFolderWithSpaces(unittest.TestCase):
    def setUp(self):
        home = tempfile.mkdtemp(prefix="pendrillo world's ")
        self.addCleanup(shutil.rmtree, home, True)
        self.state = os.path.join(home, "build dir", "wine-env")
        self.addCleanup(worlds.stop, self.state)
        self.kind = kinds.choose(os.environ.get(kinds.FORCE_VARIABLE))

    def test_it_starts_reads_back_runs_wine_and_stops_everything(self):
        started = worlds.start(self.state, self.kind)
        pids = list(started.pids.values())
        self.assertEqual(len(pids), 2)
        self.assertTrue(all(running(pid) for pid in pids))

        world = worlds.load(self.state)
        self.assertEqual(world, started)
        self.assertEqual(world.prefix, os.path.join(self.state, "prefix"))
        self.assertEqual(world.env["PULSE_SERVER"],
                         "unix:" + os.path.join(self.state, "run", "pulse.sock"))
        self.assertTrue(prefixes.is_prepared(world.prefix))
        echoed = subprocess.run(world.kind.wine("cmd", "/c", "echo", "ready"),
                                env=world.environment(), timeout=60, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True)
        self.assertEqual(echoed.stdout.strip(), "ready")
        # Wine's server lasts as long as the world.
        self.assertNotEqual(processes_of_prefix(world.prefix), [])

        worlds.stop(self.state)
        self.assertEqual([pid for pid in pids if running(pid)], [])
        self.assertEqual(processes_of_prefix(world.prefix), [])

    def test_a_prefix_that_cannot_be_prepared_fails_the_start_and_leaves_nothing(self):
        """Every process the world starts inherits a mark, by which the
        test finds any left behind; the control is a world that starts
        and holds its marked display and sound server."""
        base = {**os.environ, MARK: self.state}
        marked = lambda: [p for p in processes_with(MARK, self.state) if running(p[0])]
        worlds.start(self.state, self.kind, base)
        self.assertGreaterEqual(len(marked()), 3, "the display, the sound server and Wine")
        worlds.stop(self.state)
        self.assertEqual(marked(), [])

        failing = dataclasses.replace(self.kind, loader="/bin/false")
        with self.assertRaisesRegex(prefixes.PrefixError, "preparing the prefix failed"):
            worlds.start(self.state, failing, base)
        self.assertTrue(os.path.exists(os.path.join(self.state, "xvfb.log")), "it got that far")
        self.assertEqual(marked(), [])


if __name__ == "__main__":
    unittest.main()
