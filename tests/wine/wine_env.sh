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

stop() {
  if [ -f "$state/env" ]; then
    # shellcheck disable=SC1091
    . "$state/env"
    wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  for name in pulseaudio xvfb; do
    if [ -f "$state/$name.pid" ]; then
      kill "$(cat "$state/$name.pid")" 2>/dev/null || true
      rm -f "$state/$name.pid"
    fi
  done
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
  for _ in $(seq 100); do
    [ -s "$state/display" ] && break
    sleep 0.1
  done
  [ -s "$state/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  display=":$(cat "$state/display")"

  HOME="$state/home" XDG_RUNTIME_DIR="$state/run" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --load="module-null-sink sink_name=pendrillo" \
    --load="module-native-protocol-unix socket=$state/run/pulse.sock auth-anonymous=1" \
    </dev/null >"$state/pulseaudio.log" 2>&1 &
  echo $! >"$state/pulseaudio.pid"
  for _ in $(seq 100); do
    [ -S "$state/run/pulse.sock" ] && break
    sleep 0.1
  done

  cat >"$state/env" <<ENV
export DISPLAY=$display
export HOME=$state/home
export XDG_RUNTIME_DIR=$state/run
export PULSE_SERVER=unix:$state/run/pulse.sock
export WINEPREFIX=$state/prefix
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
ENV
  # shellcheck disable=SC1091
  . "$state/env"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot -i </dev/null >"$state/wineboot.log" 2>&1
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
