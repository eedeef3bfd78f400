"""Sound for a world: a private PulseAudio server with a null sink (what a
headless machine plays to), or the user's own when it answers."""

import hashlib
import os
import shutil
import tempfile

from wineworld.processes import CUT, DONE, end_process, poll, run_alone, start_alone

# PulseAudio makes its socket within a second, even on a loaded machine.
SOUND_LIMIT_S = 20
ANSWER_LIMIT_S = 5  # a server that answers at all answers `pactl info` at once


# A Unix socket's path holds at most 107 bytes: a deep state folder (a deep
# checkout's build, say) cannot hold the server's socket, so its runtime
# folder lies in the temporary folder, named for the state folder.
SOCKET_PATH_LIMIT = 107


class SoundError(Exception):
    pass


def runtime_folder(state):
    """The folder of the null sink's socket, for the world in state: in the
    temporary folder, named in 8.3 form for the reason wineworld/temporary.py
    gives, by a hash of the state folder."""
    name = hashlib.sha256(state.encode()).hexdigest()[:8] + ".snd"
    root = tempfile.gettempdir()
    if len(os.path.join(root, name, "pulse.sock")) > SOCKET_PATH_LIMIT:
        root = "/tmp"
    return os.path.join(root, name)


def remove_runtime_folder(state):
    shutil.rmtree(runtime_folder(state), ignore_errors=True)


def start_null_sink(folder, env, log, cut=None):
    """Starts a PulseAudio server whose home lies in folder, the world's
    state, and its socket in the runtime folder of that world; returns (its
    Popen, the environment that reaches it), or None when cut() said so
    first. On every way out but a server that made its socket, it is
    ended again."""
    home, runtime = os.path.join(folder, "home"), runtime_folder(folder)
    os.makedirs(home, exist_ok=True)
    shutil.rmtree(runtime, ignore_errors=True)
    os.makedirs(runtime, mode=0o700)
    socket = os.path.join(runtime, "pulse.sock")
    reach = {"HOME": home, "XDG_RUNTIME_DIR": runtime, "PULSE_SERVER": "unix:" + socket}
    # (The socket's path quoted: PulseAudio splits module arguments at spaces.)
    proc = start_alone(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                        "--use-pid-file=no", "--load=module-null-sink sink_name=pendrillo",
                        f'--load=module-native-protocol-unix socket="{socket}" auth-anonymous=1'],
                       env={**env, **reach}, stdout=log, stderr=log)
    made = False
    try:
        outcome = poll(lambda: os.path.exists(socket) or proc.poll() is not None, SOUND_LIMIT_S,
                       cut=cut)
        if outcome == CUT:
            return None
        if outcome != DONE or not os.path.exists(socket):
            raise SoundError(f"PulseAudio did not start (no socket {socket} within "
                             f"{SOUND_LIMIT_S} s)")
        made = True
        return proc, reach
    finally:
        if not made:
            end_process(proc)


def answers(env):
    """Whether a PulseAudio server answers in this environment."""
    try:
        return run_alone(["pactl", "info"], env=env, timeout=ANSWER_LIMIT_S) == 0
    except OSError:
        return False
