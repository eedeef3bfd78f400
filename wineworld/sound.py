"""Sound for a world: a private PulseAudio server with a null sink (what a
headless machine plays to), or the user's own when it answers."""

import os

from wineworld.processes import run_alone, start_alone, wait_for


class SoundError(Exception):
    pass


def start_null_sink(folder, env, log):
    """Starts a PulseAudio server whose home, runtime folder and socket lie
    in folder; returns (its Popen, the environment that reaches it)."""
    home, runtime = os.path.join(folder, "home"), os.path.join(folder, "run")
    os.makedirs(home, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    socket = os.path.join(runtime, "pulse.sock")
    reach = {"HOME": home, "XDG_RUNTIME_DIR": runtime, "PULSE_SERVER": "unix:" + socket}
    # (The socket's path quoted: PulseAudio splits module arguments at spaces.)
    proc = start_alone(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                        "--use-pid-file=no", "--load=module-null-sink sink_name=pendrillo",
                        f'--load=module-native-protocol-unix socket="{socket}" auth-anonymous=1'],
                       env={**env, **reach}, stdout=log, stderr=log)
    try:
        wait_for(lambda: os.path.exists(socket) or proc.poll() is not None, 10,
                 what="PulseAudio's socket")
    except AssertionError:
        pass
    if not os.path.exists(socket):
        proc.kill()
        proc.wait()
        raise SoundError("PulseAudio did not start")
    return proc, reach


def answers(env, timeout=5.0):
    """Whether a PulseAudio server answers in this environment."""
    try:
        return run_alone(["pactl", "info"], env=env, timeout=timeout) == 0
    except OSError:
        return False
