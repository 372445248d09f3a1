#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (1280 x 1024, 24 bits).
# Xvfb picks a free display number itself and writes it down only once it
# takes connections, so the command starts when the display is there, and
# displays started together, or right after one that is going away, never
# share a number.
#   on_virtual_display.sh COMMAND [ARGUMENT...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/install-deps.sh installs it)"; exit 1; }
place=$(mktemp -d /tmp/quorvel-display-XXXXXX)
server=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$place"
}
trap finish EXIT
mkfifo "$place/number"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$place/number" 2>"$place/server.log" &
server=$!
# The server's end of the pipe closes when it ends: a server that fails
# gives no number and the read ends at once.
number=
read -r number < "$place/number" || true
if [ -z "$number" ]; then
  echo "the virtual display did not start:"
  cat "$place/server.log"
  exit 1
fi
export DISPLAY=":$number"
status=0
"$@" || status=$?
exit "$status"
