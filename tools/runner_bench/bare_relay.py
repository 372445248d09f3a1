#!/usr/bin/env python3
"""A bare relay written the plain way, as one would script it to see what a
relay costs: one thread, two UCI engines, blocking line reads from the engine
on move and every "bestmove" passed on to the other engine at once as the
game's "position" line and a "go" line, in one write. No rules, no clocks, no
log. runner-bench --tail runs it, as a process of its own like every other
runner, on the same games as quorvel-cli.

Usage: bare_relay.py GAMES.json

GAMES.json: {"engines": [[program, arg, ...], [program, arg, ...]],
             "cpus": [processor, ...] (the engines are bound to them; may be empty),
             "games": [{"first": 0 or 1, "plies": N, "fen": FEN or "", "go": "go ..."}, ...]}

A game ends when its engines have written "plies" moves; the last one is not
passed on. Exits with 1 and the reason when an engine ends its output early.
"""

import json
import os
import subprocess
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as list_file:
        plan = json.load(list_file)
    cpus = plan.get("cpus") or []

    def bind():
        if cpus:
            os.sched_setaffinity(0, cpus)

    engines = [
        subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         preexec_fn=bind)
        for arguments in plan["engines"]
    ]

    def send(engine, text):
        engines[engine].stdin.write(text.encode())
        engines[engine].stdin.flush()

    def expect(engine, word):
        for line in engines[engine].stdout:
            if line.startswith(word):
                return line.decode()
        sys.exit(f"engine {engine + 1} ended its output while {word.decode()!r} was awaited")

    for engine in (0, 1):
        send(engine, "uci\n")
    for engine in (0, 1):
        expect(engine, b"uciok")
    for game in plan["games"]:
        for engine in (0, 1):
            send(engine, "ucinewgame\nisready\n")
        for engine in (0, 1):
            expect(engine, b"readyok")
        position = "position fen " + game["fen"] if game["fen"] else "position startpos"
        go = game["go"] + "\n"
        mover = game["first"]
        send(mover, position + "\n" + go)
        for ply in range(1, game["plies"] + 1):
            move = expect(mover, b"bestmove ").split()[1]
            if ply == game["plies"]:
                break
            position += (" moves " if ply == 1 else " ") + move
            mover = 1 - mover
            send(mover, position + "\n" + go)
    for engine in engines:
        engine.stdin.close()
    for engine in engines:
        engine.wait()


if __name__ == "__main__":
    main()
