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
# most a tenth of a second that looks at the count and at whether the
# process waited for has ended. The script never calls bash's `wait`: that
# may pick any job, and a signal that comes as a child ends can cost the
# child's exit code. Instead a small sh beside each command writes the
# command's exit code to a file. Every command runs in a session of its
# own, so the terminal's Ctrl-C reaches the script alone.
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
# (Folders taken apart without a child process: a Ctrl-C now would end it
# with nothing said.)
folder_of() { case $1 in */*) folder=${1%/*}; folder=${folder:-/} ;; *) folder=. ;; esac; }
folder_of "$WINEPREFIX"
log=${PENDRILLO_RUN_LOG:-$folder/run.log}
folder_of "$log"

# Runs a command that makes the file $2 until `test $1` finds it: a Ctrl-C
# can end the command before it has done its work.
make_sure() {
  local kind=$1 path=$2 tries
  shift 2
  for tries in 1 2 3 4 5; do
    ! test "$kind" "$path" || return 0
    "$@" 2>/dev/null
  done
  test "$kind" "$path" || fail "could not run $*"
}

make_sure -d "$folder" mkdir -p "$folder"
: >"$log"
exec 2>>"$log"

# The commands' pid and exit files, and the pause's pipe.
run_dir=
for _ in 1 2 3 4 5; do
  [ -d "$run_dir" ] || run_dir=$(mktemp -d "${TMPDIR:-/tmp}/pendrillo-run.XXXXXX")
done
[ -d "$run_dir" ] || fail "could not make a temporary folder"
trap 'rm -rf "$run_dir"' EXIT

# A tenth of a second's pause that starts no process: a read that times out
# on a pipe nobody writes to. (Without it every bound below would pass at
# once.)
make_sure -p "$run_dir/idle" mkfifo "$run_dir/idle"
exec {idle}<>"$run_dir/idle"
pause() { read -r -t 0.1 -u "$idle" _ || true; }

# Starts a command in a session of its own, its input and output away from
# the terminal (its output goes to $output when set, else to the log), and
# gives its number in $started. The sh that starts it writes the command's
# pid to N.pid and, once it has ended, its exit code to N.exit.
commands=0
start_alone() {
  commands=$((commands + 1))
  started=$commands
  local tries
  for tries in 1 2 3 4 5; do
    setsid sh -c 'file=$1; shift; "$@" & echo $! >"$file.pid"; wait $!; echo $? >"$file.exit"' \
      sh "$run_dir/$started" "$@" </dev/null >>"${output:-$log}" 2>>"$log" {idle}<&- &
    echo $! >"$run_dir/$started.session"
    # A Ctrl-C that comes as bash forks the sh ends it before it is in a
    # session of its own; then it is started again.
    poll_until "" 50 pid_written_or_gone "$!"
    [ ! -s "$run_dir/$started.pid" ] || return 0
  done
  fail "could not start $1 (see $log)"
}

# Whether the sh of the command last started ($1) has written its pid, or
# has ended without.
pid_written_or_gone() { [ -s "$run_dir/$started.pid" ] || ! running "$1"; }

# Whether process $1 runs (an ended child is a zombie until bash collects
# it).
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Runs a command alone, for at most $1 tenths of a second, whatever signal
# comes meanwhile.
run_alone_for() {
  local tenths=$1
  shift
  start_alone "$@"
  wait_until_ended "$started" "" "$tenths" || end_alone "$started"
}

pid_of() { read -r pid <"$run_dir/$1.pid"; }

# Whether command $1 has ended: its exit code is written, or (should its sh
# have been killed) both are gone.
ended() {
  local pid session
  pid_of "$1"
  read -r session <"$run_dir/$1.session"
  [ -s "$run_dir/$1.exit" ] || { ! running "$pid" && ! running "$session"; }
}

# The exit code of command $1, which has ended, in $status (255 when its sh
# could not write it).
read_status() {
  status=255
  [ ! -s "$run_dir/$1.exit" ] || read -r status <"$run_dir/$1.exit"
}

# Pauses until the command after $1 and $2 succeeds (0), a signal has come
# since the count was $1 (1; none is looked for when $1 is empty), or $2
# tenths of a second have passed (2).
poll_until() {
  local seen=$1 tenths=$2
  shift 2
  until "$@"; do
    [ -z "$seen" ] || [ "$interrupts" = "$seen" ] || return 1
    [ "$tenths" -gt 0 ] || return 2
    tenths=$((tenths - 1))
    pause
  done
}

# Pauses until command $1 has ended; $2 and $3 as for poll_until.
wait_until_ended() { poll_until "$2" "$3" ended "$1"; }

# Ends command $1, with all it started in its session.
end_alone() {
  [ -n "$1" ] || return 0
  local session
  read -r session <"$run_dir/$1.session"
  kill -KILL -- "-$session" 2>/dev/null || true
}

display_command=
stop_display() {
  [ -n "$display_command" ] || return 0
  local pid
  pid_of "$display_command"
  kill -TERM "$pid" 2>/dev/null
  wait_until_ended "$display_command" "$interrupts" 50 || end_alone "$display_command"
  display_command=
}

# Wine's server and desktop end by themselves a few seconds after the clock;
# on a private display they must go before it does, or they die of a
# broken X connection. They are ended at once after a second Ctrl-C
# (whenever it came), on a Ctrl-C meanwhile, or after ten seconds.
end_wine() {
  if [ -n "$display_command" ]; then
    start_alone wineserver -w
    local waiter=$started
    if [ "$interrupts" -ge 2 ] || ! wait_until_ended "$waiter" "$interrupts" 100; then
      run_alone_for 50 wineserver -k
    fi
    end_alone "$waiter"
  fi
  stop_display
}

# A display of the run's own; it says its number through a file.
display_file=$run_dir/display
display_said_or_gone() { [ -s "$display_file" ] || ended "$display_command"; }
start_private_display() {
  : >"$display_file"
  start_alone Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file"
  display_command=$started
  poll_until 0 100 display_said_or_gone
  [ "$interrupts" = 0 ] || return 0
  if [ ! -s "$display_file" ]; then
    stop_display
    fail "the private Xvfb display did not start (its messages are in $log)"
  fi
  local number
  read -r number <"$display_file"
  export DISPLAY=":$number"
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
      1) end_alone "$started"; run_alone_for 50 wineserver -k; return 0 ;;
      2) end_alone "$started"; fail "preparing the prefix took over two minutes (see $log)" ;;
    esac
    read_status "$started"
    [ "$status" = 0 ] || fail "preparing the prefix failed (see $log)"
  done
  : >"$ready_mark"
}

# Once the clock runs, its end is the script's: the first signal closes it
# through Exit, the second stops it at once, and so does a closer that
# could not close it. Sets $status, the clock's exit code.
closer=
closer_said=$run_dir/closer-said
watch_clock() {
  local acted=0 grace=0
  while :; do
    wait_until_ended "$clock" "$acted" 1
    case $? in
      0) break ;;
      1) acted=$interrupts ;;
      2) if [ -n "$closer" ] && ended "$closer"; then grace=$((grace + 1)); fi
         # The closer gave up (it waits ten seconds for the end) or found no
         # clock, ten seconds ago, and the clock still runs.
         [ "$grace" -lt 100 ] || stop_clock "the clock did not close: stopping it at once"
         continue ;;
    esac
    if [ "$acted" -ge 2 ]; then
      stop_clock "stopping the clock at once"
    elif [ -z "$closer" ]; then
      say "closing the clock (Ctrl-C again stops it at once)"
      output=$closer_said start_alone timeout 20 wine winprobe.exe close-clock 10000
      closer=$started
    fi
  done
  # The closer tells the clock's end a moment after it.
  if [ -n "$closer" ]; then
    wait_until_ended "$closer" "$interrupts" 30 || end_alone "$closer"
  fi
  read_status "$clock"
}

# The clock's exit code as Windows gives it, which the closer says, in
# $said; false when it said none. Wine kills a process whose Unix side
# lingers for half a second after its last thread (SIGKILL), and then only
# Windows still knows the program's own code.
said_exit_code() {
  said=
  [ ! -s "$closer_said" ] || read -r said <"$closer_said"
  said=${said%$'\r'}
  [[ $said =~ ^[0-9]+$ ]]
}

# Kills the clock unless it has ended already, and says so ($1).
stopped=0
stop_clock() {
  [ "$stopped" = 0 ] && ! ended "$clock" || return 0
  local pid
  pid_of "$clock"
  kill -KILL "$pid" 2>/dev/null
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
  run_alone_for 50 pactl info
  if read_status "$started" && [ "$status" = 0 ]; then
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
clock=$started
say "Pendrillo runs (minimised; its caption shows the time); Ctrl-C ends it"
watch_clock
end_wine
if [ "$stopped" = 0 ] && [ "$status" = 137 ] && said_exit_code; then
  status=$said
fi
# (A clock that closed through Exit just as it was killed ends with its own
# code.)
if [ "$stopped" = 1 ] && [ "$status" = 137 ]; then
  say "the clock was stopped at once (killed: exit code $status)"
else
  say "the clock ended with exit code $status"
fi
exit "$status"
