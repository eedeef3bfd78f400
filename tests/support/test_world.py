"""The test world itself, in a folder whose name holds spaces and a quote,
as a build folder's may: it starts, its environment reads back exactly in
the shell and in the harness, Wine runs in it, and its stop ends every
process it started."""

import os
import shutil
import subprocess
import tempfile
import unittest

from support import WINE_ENV


class WorldInAFolderWithSpaces(unittest.TestCase):
    def test_it_starts_reads_back_runs_wine_and_stops_everything(self):
        home = tempfile.mkdtemp(prefix="pendrillo world's ")
        self.addCleanup(shutil.rmtree, home, True)
        state = os.path.join(home, "build dir", "wine-env")
        # The harness reads the world's folder once, as it is imported.
        os.environ["PENDRILLO_WINE_STATE"] = state
        os.environ.setdefault("PENDRILLO_EXE_DIR", home)
        from support import harness
        self.addCleanup(subprocess.run, ["bash", WINE_ENV, "stop", state])
        subprocess.run(["bash", WINE_ENV, "start", state], check=True, timeout=300,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        pids = [int(open(os.path.join(state, f"{name}.pid")).read())
                for name in ("xvfb", "pulseaudio")]
        self.assertTrue(all(harness.running(pid) for pid in pids))

        env = harness.wine_env()
        self.assertEqual(env["WINEPREFIX"], os.path.join(state, "prefix"))
        self.assertEqual(env["PULSE_SERVER"], "unix:" + os.path.join(state, "run", "pulse.sock"))
        sourced = subprocess.run(["bash", "-c", '. "$1"; printf %s "$WINEPREFIX"', "-",
                                  os.path.join(state, "env")], capture_output=True, text=True)
        self.assertEqual(sourced.stdout, env["WINEPREFIX"], sourced.stderr)
        echoed = subprocess.run(["wine", "cmd", "/c", "echo", "ready"], env=env, timeout=60,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True)
        self.assertEqual(echoed.stdout.strip(), "ready")

        subprocess.run(["bash", WINE_ENV, "stop", state], check=True, timeout=60)
        self.assertEqual([pid for pid in pids if harness.running(pid)], [])
        self.assertEqual(harness.processes_of_prefix(env["WINEPREFIX"]), [])


if __name__ == "__main__":
    unittest.main()
