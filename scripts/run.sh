#!/usr/bin/env bash
# Starts the clock under Wine, from the build's output folder (where its
# sound file lies): on $DISPLAY when there is one, otherwise on a private
# Xvfb display; with sound through your PulseAudio when it answers.
# Ctrl-C closes the clock through its Exit command; a second Ctrl-C stops it
# at once. Wine's own messages go to a log file, named at the start.
#
#   scripts/run.sh [BUILD_DIR]
#
# How it waits: the signal traps only count, and every wait is a poll of at
# most a tenth of a second that looks at the count and at whether the clock
# still runs. No wait can block on some other process (bash's `wait` may
# pick any job), and a signal that comes just before a wait is acted on a
# tenth of a second later. `wait` itself is used only on a process that
# has already ended, to collect its status. Every process the script starts
# runs in a session of its own, so the terminal's Ctrl-C reaches the script
# alone.
set -uo pipefail

# Before anything else starts: from here on no signal ends the script
# before it has ended what it started.
interrupts=0
log=/dev/null
on_interrupt() { interrupts=$((interrupts + 1)); }
on_hangup() {
  # The terminal has gone: the clock closes as on Ctrl-C, and the last
  # words go to the log.
  interrupts=$((interrupts + 1))
  exec </dev/null >>"$log" 2>&1
}
trap on_interrupt INT TERM
trap on_hangup HUP

say() { printf 'run: %s\n' "$*"; }
fail() { say "$*"; exit 1; }

build=${1:-build}
exe_dir=$build/windows
for f in trellum.exe trellum.wav winprobe.exe; do
  [ -f "$exe_dir/$f" ] || { echo "run: $exe_dir/$f is missing; run 'make build' first" >&2; exit 1; }
done

export WINEPREFIX=${PENDRILLO_WINEPREFIX:-$HOME/.local/share/pendrillo/wine}
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
log=${PENDRILLO_RUN_LOG:-$(dirname "$WINEPREFIX")/run.log}
mkdir -p "$(dirname "$log")"
: >"$log"
# Bash's own words on a job it saw killed go to the log, not the terminal.
exec 2>>"$log"

# A tenth of a second's pause that starts no process: a read that times out
# on a pipe nobody writes to.
idle_pipe=$(mktemp -u "${TMPDIR:-/tmp}/pendrillo-run.XXXXXX")
mkfifo "$idle_pipe"
exec {idle}<>"$idle_pipe"
rm -f "$idle_pipe"
pause() { read -r -t 0.1 -u "$idle" _ || true; }

# Whether process $1 runs: an ended child stays a zombie until it is waited
# for, and a signal still reaches it then.
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Pauses until process $1 has ended (0), a signal has come since the count
# was $2 (1), or $3 tenths of a second have passed (2).
wait_until_ended() {
  local pid=$1 seen=$2 tenths=$3
  while running "$pid"; do
    [ "$interrupts" = "$seen" ] || return 1
    [ "$tenths" -gt 0 ] || return 2
    tenths=$((tenths - 1))
    pause
  done
}

# Starts a command in a session of its own, its input and output away from
# the terminal (and without the pause's pipe); its pid is in $started.
start_alone() {
  setsid "$@" </dev/null >>"$log" 2>&1 {idle}<&- &
  started=$!
}

# Ends a process started alone, with all it started in its session.
end_alone() {
  [ -n "$1" ] || return 0
  kill -KILL -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

xvfb_pid=
stopped=0
stop_display() {
  [ -n "$xvfb_pid" ] || return 0
  kill -TERM "$xvfb_pid" 2>/dev/null
  wait_until_ended "$xvfb_pid" "$interrupts" 50 || kill -KILL "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}

# Wine's server and desktop end by themselves a few seconds after the clock;
# on a private display they must go before it does, or they die of a
# broken X connection. They are ended at once after a second Ctrl-C
# (whenever it came), on a Ctrl-C meanwhile, or after ten seconds.
end_wine() {
  if [ -n "$xvfb_pid" ]; then
    start_alone wineserver -w
    if [ "$interrupts" -ge 2 ] || ! wait_until_ended "$started" "$interrupts" 100; then
      timeout 5 wineserver -k </dev/null >>"$log" 2>&1
    fi
    end_alone "$started"
  fi
  stop_display
}

# A display of the run's own, in a session of its own too. It stays the
# script's child, so that its end is collected, yet no wait can pick it:
# every wait here names a process that has already ended.
start_private_display() {
  local display_file
  display_file=$(mktemp "${TMPDIR:-/tmp}/pendrillo-display.XXXXXX")
  setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" \
    </dev/null >>"$log" 2>&1 {idle}<&- &
  xvfb_pid=$!
  local tenths=100
  while [ ! -s "$display_file" ] && running "$xvfb_pid" && [ "$tenths" -gt 0 ] &&
        [ "$interrupts" = 0 ]; do
    tenths=$((tenths - 1))
    pause
  done
  local display
  display=$(cat "$display_file")
  rm -f "$display_file"
  [ "$interrupts" = 0 ] || return 0
  if [ -z "$display" ]; then
    stop_display
    fail "the private Xvfb display did not start (its messages are in $log)"
  fi
  export DISPLAY=":$display"
}

# A prefix counts as prepared only once its preparation has finished and
# its server has written the registry out; one cut short is prepared again.
# Wine writes its own mark of an up-to-date prefix early in the
# preparation, so that mark goes first: otherwise a second wineboot would
# leave a half-registered prefix as it is (a clock without sound).
ready_mark=$WINEPREFIX/.pendrillo-prepared
prepare_prefix() {
  [ ! -f "$ready_mark" ] || return 0
  say "preparing a 32-bit Wine prefix in $WINEPREFIX (once, about ten seconds)"
  mkdir -p "$WINEPREFIX"
  rm -f "$WINEPREFIX/.update-timestamp"
  local step
  for step in "wine wineboot -i" "wineserver -w"; do
    # shellcheck disable=SC2086
    start_alone $step
    wait_until_ended "$started" 0 1200
    case $? in
      1) end_alone "$started"; timeout 5 wineserver -k </dev/null >>"$log" 2>&1; return 0 ;;
      2) end_alone "$started"; fail "preparing the prefix took over two minutes (see $log)" ;;
    esac
    wait "$started" 2>/dev/null || fail "preparing the prefix failed (see $log)"
  done
  : >"$ready_mark"
}

# Once the clock runs, its end is the script's: the first signal closes it
# through Exit, the second stops it at once, and so does a closer that
# could not close it. Sets $status, the clock's exit code.
closer_pid=
watch_clock() {
  local acted=0 grace=0
  while :; do
    wait_until_ended "$clock_pid" "$acted" 1
    case $? in
      0) break ;;
      1) acted=$interrupts ;;
      2) if [ -n "$closer_pid" ] && ! running "$closer_pid"; then grace=$((grace + 1)); fi
         # The closer ended (or gave up) ten seconds ago and the clock still runs.
         [ "$grace" -lt 100 ] || stop_clock "the clock did not close: stopping it at once"
         continue ;;
    esac
    if [ "$acted" -ge 2 ]; then
      stop_clock "stopping the clock at once"
    elif [ -z "$closer_pid" ]; then
      say "closing the clock (Ctrl-C again stops it at once)"
      start_alone timeout 20 wine winprobe.exe close-clock
      closer_pid=$started
    fi
  done
  end_alone "$closer_pid"
  wait "$clock_pid" 2>/dev/null
  status=$?
}

# Kills the clock unless it has ended already, and says so ($1).
stop_clock() {
  [ "$stopped" = 0 ] && running "$clock_pid" || return 0
  kill -KILL "$clock_pid" 2>/dev/null
  stopped=1
  say "$1"
}

say "Wine's own messages go to $log"
if [ -n "${DISPLAY:-}" ]; then
  say "showing the clock on your display $DISPLAY"
else
  start_private_display
  [ "$interrupts" != 0 ] ||
    say "no \$DISPLAY: the clock runs on a private, invisible Xvfb display $DISPLAY"
fi

if [ "$interrupts" = 0 ]; then
  if command -v pactl >/dev/null && timeout 5 pactl info </dev/null >/dev/null 2>&1; then
    say "sound goes to your PulseAudio"
  else
    say "no PulseAudio answers: the clock runs silent"
  fi
  prepare_prefix
fi

if [ "$interrupts" != 0 ]; then
  end_wine
  say "interrupted before the clock started"
  exit 130
fi

cd "$exe_dir" || fail "cannot enter $exe_dir"
start_alone wine trellum.exe
clock_pid=$started
say "Pendrillo runs (minimised; its caption shows the time); Ctrl-C ends it"
watch_clock
end_wine
# (A clock that closed through Exit just as it was killed ends with its own
# code.)
if [ "$stopped" = 1 ] && [ "$status" = 137 ]; then
  say "the clock was stopped at once (killed: exit code $status)"
else
  say "the clock ended with exit code $status"
fi
exit "$status"
