#!/usr/bin/env bash
# The title of a box as the display server shows it, and the end of the
# program on SIGTERM while that box is open.
#
# Quorvel starts on a virtual display of its own with a settings file that
# names one engine twice, as "Dup [*]": the "Already defined engine" box
# comes up at once under that name. Its title must be the name alone,
# exactly: nothing added after it (such as the program's name) and the
# "[*]" shown as it is. Then SIGTERM must answer the box and end the
# program with the settings file written.
#   window_title_check.sh <quorvel>
set -euo pipefail
quorvel=$(realpath "$1")
on_display=$(realpath "$(dirname "$0")/../support/on_virtual_display.sh")
work=$(mktemp -d /tmp/quorvel-title-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '[Engines]\nname = Dup [*]\nexecutable = /bin/b\ncommandline = -x\nname = Dup [*]\nexecutable = /bin/a\ncommandline =\n' \
  > Quorvel.ini
export quorvel
# The program draws on the virtual display, whatever platform the caller chose.
export QT_QPA_PLATFORM=xcb
"$on_display" bash -c '
  "$quorvel" > quorvel.out 2>&1 &
  pid=$!
  # The titles of the top-level windows, one a line.
  titles() {
    for id in $(xwininfo -root -children | awk "/^ +0x/ {print \$1}"); do
      xprop -id "$id" _NET_WM_NAME 2>/dev/null | sed -n "s/^_NET_WM_NAME(UTF8_STRING) = \"\(.*\)\"\$/\1/p"
    done
  }
  status=1
  box=
  for attempt in $(seq 1 600); do
    box=$(titles | grep "^Dup" || true)
    [ -n "$box" ] && break
    # A program that has ended shows no box: say so now, with what it printed.
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if [ "$box" = "Dup [*]" ]; then
    status=0
  else
    echo "box title: \"$box\", expected \"Dup [*]\""
    echo "the program printed:"
    cat quorvel.out
  fi

  kill -TERM $pid
  ended=
  for attempt in $(seq 1 600); do
    if ! kill -0 $pid 2>/dev/null; then ended=yes; break; fi
    sleep 0.1
  done
  if [ -z "$ended" ]; then
    echo "SIGTERM did not end the program"
    kill -KILL $pid
    status=1
  fi
  code=0
  wait $pid || code=$?
  if [ "$code" != 0 ]; then echo "exit status $code"; cat quorvel.out; status=1; fi
  exit $status
'
# The second "Dup [*]" was refused; the file now holds the first alone.
expected=$(printf '[Engines]\nname = Dup [*]\nexecutable = /bin/b\ncommandline = -x\n')
if [ "$(cat Quorvel.ini)" != "$expected" ]; then
  echo "settings file not written at the end:"
  cat Quorvel.ini
  exit 1
fi
echo "box title and end on SIGTERM as expected"
