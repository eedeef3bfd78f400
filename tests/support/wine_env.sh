#!/usr/bin/env bash
# A private world for running the Windows build under Wine: a virtual X
# display, a PulseAudio server with a null sink, and a fresh 32-bit Wine
# prefix. Everything lives in STATE_DIR and is gone after `stop`.
#
#   wine_env.sh start STATE_DIR   # sets it up, writes STATE_DIR/env
#   wine_env.sh stop STATE_DIR    # ends every process it started
#
# Wine's helper processes would hold the caller's output open (CTest waits
# for that), so everything started here has all three streams redirected.
set -euo pipefail

cmd=${1:?start or stop}
state=${2:?state directory}

# One line of the environment file, its value single-quoted, so that the
# shell and Python's shlex read back any folder name, spaces and all.
export_line() {
  local quote="'\\''"
  printf "export %s='%s'\n" "$1" "${2//\'/$quote}"
}

stop() {
  if [ -f "$state/env" ]; then
    # shellcheck disable=SC1091
    . "$state/env"
    timeout 30 wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  for name in pulseaudio xvfb; do
    if [ -f "$state/$name.pid" ]; then
      end_process "$(cat "$state/$name.pid")"
      rm -f "$state/$name.pid"
    fi
  done
}

# Asks a process to end and waits for it, at most five seconds before it is
# killed. (It is no child of this script's: it ended with the script that
# started the world, so it is looked for rather than waited for.)
end_process() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do
    running "$1" || return 0
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
}

# An ended process whose parent does not collect it stays a zombie.
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Whether `test $1 $2` holds within ten seconds.
appears() {
  for _ in $(seq 100); do
    test "$1" "$2" && return 0
    sleep 0.1
  done
  test "$1" "$2"
}

start() {
  stop
  rm -rf "$state"
  mkdir -p "$state/home" "$state/run"
  chmod 700 "$state/run"

  # A free display number, chosen by Xvfb itself.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$state/display" \
    </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  appears -s "$state/display" || { echo "Xvfb did not start" >&2; exit 1; }
  display=":$(cat "$state/display")"

  # (The socket path quoted: PulseAudio splits module arguments at spaces.)
  HOME="$state/home" XDG_RUNTIME_DIR="$state/run" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --load="module-null-sink sink_name=pendrillo" \
    --load="module-native-protocol-unix socket=\"$state/run/pulse.sock\" auth-anonymous=1" \
    </dev/null >"$state/pulseaudio.log" 2>&1 &
  echo $! >"$state/pulseaudio.pid"
  appears -S "$state/run/pulse.sock" || { echo "PulseAudio did not start" >&2; exit 1; }

  {
    export_line DISPLAY "$display"
    export_line HOME "$state/home"
    export_line XDG_RUNTIME_DIR "$state/run"
    export_line PULSE_SERVER "unix:$state/run/pulse.sock"
    export_line WINEPREFIX "$state/prefix"
    export_line WINEARCH win32
    export_line WINEDEBUG -all
    export_line WINEDLLOVERRIDES "mscoree,mshtml="
  } >"$state/env"
  # shellcheck disable=SC1091
  . "$state/env"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wine wineboot -i </dev/null >"$state/wineboot.log" 2>&1 ||
    { echo "preparing the Wine prefix failed (see $state/wineboot.log)" >&2; exit 1; }
  # No window manager here: without this Wine waits 2 s at every hide.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  # A crash must fail its test, not wait for someone to close a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
  echo "Wine ready in $WINEPREFIX on display $DISPLAY, sound to a null sink"
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
