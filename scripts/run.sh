#!/usr/bin/env bash
# Starts the clock under Wine, from the build's output folder (where its
# sound file lies): on $DISPLAY when there is one, otherwise on a private
# Xvfb display; with sound through your PulseAudio when it answers.
# Ctrl-C asks the clock to close, as its Exit command would.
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

xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ]; then
  say "showing the clock on your display $DISPLAY"
else
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" </dev/null >/dev/null 2>&1 &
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
  wine wineboot -i </dev/null >/dev/null 2>&1
fi

cd "$exe_dir"
# In a session of its own, so that Ctrl-C reaches this script and not Wine.
setsid wine trellum.exe </dev/null &
clock_pid=$!
trap 'say "closing the clock"; wine winprobe.exe close-clock >/dev/null 2>&1 || true' INT TERM
say "Pendrillo runs (minimised; its caption shows the time); Ctrl-C ends it"
status=0
while :; do
  wait "$clock_pid" && status=0 || status=$?
  # A trapped signal interrupts wait; the clock is still closing then.
  kill -0 "$clock_pid" 2>/dev/null || break
done
say "the clock ended with exit code $status"
exit "$status"
