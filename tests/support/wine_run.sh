#!/usr/bin/env bash
# Runs a Windows program in the private Wine world of wine_env.sh.
#   run.sh STATE_DIR PROGRAM.exe [ARGS...]
set -euo pipefail
state=$1
shift
# shellcheck disable=SC1091
. "$state/env"
exec wine "$@"
