#!/usr/bin/env bash
# Starts the clock under Wine, from the build's output folder (where its
# sound file lies): on $DISPLAY when there is one, otherwise on a private
# Xvfb display; with sound through your PulseAudio when it answers.
# Ctrl-C closes the clock through its Exit command; a second Ctrl-C stops it
# at once. Wine's own messages go to a log file, named at the start.
#
#   scripts/run.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
exe_dir=$build/windows
for f in trellum.exe trellum.wav winprobe.exe; do
  [ -f "$exe_dir/$f" ] || { echo "run: $exe_dir/$f is missing; run 'make build' first" >&2; exit 1; }
done

say() { printf 'run: %s\n' "$*"; }

export WINEPREFIX=${PENDRILLO_WINEPREFIX:-$HOME/.local/share/pendrillo/wine}
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
log=${PENDRILLO_RUN_LOG:-$(dirname "$WINEPREFIX")/run.log}
mkdir -p "$(dirname "$log")"
: >"$log"

xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    # Wine's server and desktop end by themselves a few seconds after the
    # clock; they must go before their display does, or they die of a
    # broken X connection.
    timeout 10 wineserver -w </dev/null >>"$log" 2>&1 || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

say "Wine's own messages go to $log"
if [ -n "${DISPLAY:-}" ]; then
  say "showing the clock on your display $DISPLAY"
else
  display_file=$(mktemp)
  # A session of its own, so that Ctrl-C in the terminal does not reach it.
  setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" \
    </dev/null >>"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
  say "no \$DISPLAY: the clock runs on a private, invisible Xvfb display $DISPLAY"
fi

if command -v pactl >/dev/null && pactl info >/dev/null 2>&1; then
  say "sound goes to your PulseAudio"
else
  say "no PulseAudio answers: the clock runs silent"
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "preparing a 32-bit Wine prefix in $WINEPREFIX (once, about ten seconds)"
  mkdir -p "$WINEPREFIX"
  wine wineboot -i </dev/null >>"$log" 2>&1
fi

cd "$exe_dir"
# In a session of its own too: Ctrl-C reaches this script, which closes the
# clock the way a user would.
setsid wine trellum.exe </dev/null >>"$log" 2>&1 &
clock_pid=$!

# Bash runs a trap even inside one that is still running, and a signal that
# comes just before a wait does not end that wait. So the trap does only
# what is safe at any moment: it counts, and from the second Ctrl-C on it
# kills the clock, which ends any wait. The first Ctrl-C ends the wait
# below, and the loop then starts the closer.
interrupts=0
stopped=0
on_interrupt() {
  interrupts=$((interrupts + 1))
  if [ "$interrupts" -ge 2 ] && [ "$stopped" = 0 ] && kill -KILL "$clock_pid" 2>/dev/null; then
    stopped=1
    say "stopping the clock at once"
  fi
}
trap on_interrupt INT TERM

say "Pendrillo runs (minimised; its caption shows the time); Ctrl-C ends it"
closer_pid=
while :; do
  if [ "$interrupts" -ge 1 ] && [ -z "$closer_pid" ] && [ "$stopped" = 0 ]; then
    say "closing the clock (Ctrl-C again stops it at once)"
    # In the background, so that a second Ctrl-C is heard at once.
    wine winprobe.exe close-clock </dev/null >>"$log" 2>&1 &
    closer_pid=$!
  fi
  seen=$interrupts
  # A trapped signal ends the wait early with no pid in $ended; the clock's
  # own end puts its pid there. (Quiet: bash would add its own word on a
  # clock that was killed.)
  unset ended
  if wait -n -p ended "$clock_pid" 2>/dev/null; then status=0; else status=$?; fi
  [ -z "${ended:-}" ] || break
  [ "$interrupts" != "$seen" ] || break  # no clock to wait for, and no signal
done
if [ -n "$closer_pid" ]; then
  [ "$stopped" = 0 ] || kill -KILL "$closer_pid" 2>/dev/null || true
  wait "$closer_pid" 2>/dev/null || true
fi
if [ "$stopped" = 1 ] && [ "$status" = 137 ]; then
  say "the clock was stopped at once (killed: exit code $status)"
else
  say "the clock ended with exit code $status"
fi
exit "$status"
