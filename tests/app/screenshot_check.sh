#!/usr/bin/env bash
# Starts Quorvel as a user would, on a virtual display of its own, takes
# screenshots and lets the checker find the board with the initial
# position at its place in the window.
#   screenshot_check.sh <quorvel> <checker>
set -euo pipefail
quorvel=$1 checker=$2
on_display=$(realpath "$(dirname "$0")/../support/on_virtual_display.sh")
work=$(mktemp -d /tmp/quorvel-shot-XXXXXX)
cd "$work"
export quorvel checker
# The program draws on the virtual display, whatever platform the caller chose.
export QT_QPA_PLATFORM=xcb
"$on_display" bash -c '
  "$quorvel" > quorvel.out 2>&1 &
  pid=$!
  status=1
  for attempt in $(seq 1 120); do
    sleep 0.5
    import -window root shot.png 2>/dev/null || continue
    if "$checker" shot.png > check.out 2>&1; then status=0; break; fi
  done
  cat check.out
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  exit $status
'
