#!/usr/bin/env bash
# Stockfish (UCI, started as it is, no adapter) against Fairy-Max (xboard) in
# the window, from its menus, as a user plays it: Quorvel starts on a
# virtual display of its own with a settings file that lists both engines;
# keystrokes open "Game > Engine-Engine...", choose Stockfish and Fairy-Max
# and one minute a game, and start the match. Two screenshots go to the
# given folder: one while the first game runs (board, clocks, moves and
# Stockfish's thinking), one once it is recorded. Then the checks: the
# handshake and the moves in the protocol log, a game with moves and a
# result in games.pgn, and the settings file written at the end with
# Stockfish still listed as a UCI engine.
#   window_uci_check.sh <quorvel> <folder for the screenshots>
set -euo pipefail
quorvel=$(realpath "$1")
shots=$(realpath "$2")
on_display=$(realpath "$(dirname "$0")/../support/on_virtual_display.sh")
for needed in /usr/games/stockfish /usr/games/fairymax; do
  [ -x "$needed" ] || { echo "$needed is not installed; \`ctest -LE real-engines\` leaves this test out"; exit 1; }
done
for tool in Xvfb xdotool import identify; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
work=$(mktemp -d /tmp/quorvel-uci-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '%s\n' '[Engines]' 'name = Fairy-Max' 'executable = /usr/games/fairymax' 'commandline = ' \
  'name = Stockfish' 'executable = /usr/games/stockfish' 'commandline = ' '[UCI engines]' 'name = Stockfish' \
  > Quorvel.ini
rm -f "$shots/uci-window-playing.png" "$shots/uci-window-recorded.png"
export quorvel shots
# The program draws on the virtual display, whatever platform the caller chose.
export QT_QPA_PLATFORM=xcb
status=0
"$on_display" bash -c '
  set -u
  "$quorvel" > quorvel.out 2>&1 &
  pid=$!
  fail() { echo "FAIL: $*"; kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null; exit 1; }
  # A window of the program by its exact title, once it is shown.
  window() { timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1; }
  # The number of lines of the protocol log that match a pattern.
  count() { grep -c -- "$1" Quorvel.debug 2>/dev/null || true; }

  main=$(window Quorvel) || true
  [ -n "$main" ] || fail "the main window did not come up"
  xdotool windowfocus --sync "$main"
  xdotool key --clearmodifiers alt+c
  dialog=$(window "Engine - Engine") || true
  [ -n "$dialog" ] || fail "Alt+C did not open the Engine-Engine dialog"
  xdotool windowfocus --sync "$dialog"
  # First engine: the one whose name starts with S; second: with F; Tab
  # reaches the first button of the time control, 1 min, which Space
  # checks; Return is OK.
  xdotool key --clearmodifiers --delay 200 s Tab f Tab space Return

  # Stockfish is the first engine, in slot 1; it plays White in game 1.
  # The first shot once it has played eight moves and thinks about the
  # next one.
  for attempt in $(seq 1 600); do
    [ "$(count "^1--> bestmove ")" -ge 8 ] && tail -n 1 Quorvel.debug | grep -q "^1--> info depth .* score " && break
    kill -0 $pid 2>/dev/null || fail "the program ended: $(cat quorvel.out)"
    sleep 0.1
  done
  [ "$(count "^1--> bestmove ")" -ge 8 ] || fail "Stockfish did not play eight moves"
  import -window root "$shots/uci-window-playing.png" || fail "no screenshot"

  for attempt in $(seq 1 1500); do
    grep -q "^\[Result " games.pgn 2>/dev/null && break
    kill -0 $pid 2>/dev/null || fail "the program ended: $(cat quorvel.out)"
    sleep 0.2
  done
  grep -q "^\[Result " games.pgn 2>/dev/null || fail "no game was recorded in games.pgn"
  # The shot is for the eye: the window draws the end of the game when its
  # event loop runs next, and the next game starts ten seconds later.
  sleep 1
  import -window root "$shots/uci-window-recorded.png" || fail "no screenshot"

  kill -TERM $pid
  for attempt in $(seq 1 600); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill -0 $pid 2>/dev/null && { kill -KILL $pid; fail "SIGTERM did not end the program"; }
  wait $pid || fail "exit status $?"
' || status=$?

check() {
  if ! grep -q -- "$2" "$3"; then
    echo "FAIL: $1 (no \"$2\" in $3)"
    status=1
  fi
}
check "Stockfish was started as it is" "^Start process /usr/games/stockfish$" Quorvel.debug
check "the UCI handshake" "^1<== uci$" Quorvel.debug
check "the UCI handshake" "^1--> uciok$" Quorvel.debug
check "the new game and its sync" "^1<== ucinewgame$" Quorvel.debug
check "the new game and its sync" "^1--> readyok$" Quorvel.debug
check "a search with the window's clocks" "^1<== go wtime [0-9]* btime [0-9]* winc 0 binc 0$" Quorvel.debug
check "Fairy-Max was told Stockfish's moves" "^2<== [a-h][1-8][a-h][1-8]" Quorvel.debug
check "the players" '^\[White "Stockfish"\]' games.pgn
check "the players" '^\[Black "Fairy-Max"\]' games.pgn
check "one minute a game" '^\[TimeControl "60"\]' games.pgn
check "at least ten moves" '^10\. ' games.pgn
check "Stockfish still a UCI engine in the settings written at the end" "^\[UCI engines\]$" Quorvel.ini
check "Stockfish still a UCI engine in the settings written at the end" "^name = Stockfish$" Quorvel.ini
if grep -q "Illegal move" games.pgn; then
  echo "FAIL: an illegal move in games.pgn"
  status=1
fi
for shot in uci-window-playing uci-window-recorded; do
  if [ "$(identify -format '%wx%h' "$shots/$shot.png" 2>/dev/null)" != "1280x1024" ]; then
    echo "FAIL: $shots/$shot.png is no screenshot of the display"
    status=1
  fi
done
if [ "$status" != 0 ]; then
  echo "---- games.pgn ----"; cat games.pgn 2>/dev/null || true
  echo "---- end of Quorvel.debug ----"; tail -n 40 Quorvel.debug 2>/dev/null || true
  echo "---- program output ----"; cat quorvel.out 2>/dev/null || true
  exit 1
fi
sed -n '/^\[Result /p; /{/p' games.pgn
echo "Stockfish (UCI) and Fairy-Max played in the window; screenshots in $shots"
