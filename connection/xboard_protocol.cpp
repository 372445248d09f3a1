#include "connection/protocol.h"

#include <cstring>

#include "connection/line_text.h"

namespace {

bool StartsWith(const char* line, const char* prefix) { return std::strncmp(line, prefix, std::strlen(prefix)) == 0; }

}  // namespace

void XboardProtocol::Open(const EngineChannel& engine) {
  engine.Send("xboard\n");
  if (options_.announceProgram) engine.Send("quorvel\n");
}

void XboardProtocol::NewGame(const EngineChannel& engine, const GameOpening& game) {
  engine.Send("new\n");
  const TimeControl& control = *game.control;
  if (control.FixedPerMove())
    engine.Send("st " + SecondsText(control.fixedMoveMs) + "\n");
  else
    engine.Send("level " + XboardLevelArguments(control) + "\n");
  if (control.depth > 0) engine.Send("sd " + std::to_string(control.depth) + "\n");
  engine.Send("easy\n");
  engine.Send("post\n");
}

void XboardProtocol::SendClocks(const EngineChannel& engine, const SearchRequest& request) {
  const int own = request.whiteToMove ? request.whiteMs : request.blackMs;
  const int other = request.whiteToMove ? request.blackMs : request.whiteMs;
  engine.Send("time " + std::to_string(own / 10) + "\n");
  engine.Send("otim " + std::to_string(other / 10) + "\n");
}

void XboardProtocol::Go(const EngineChannel& engine, const SearchRequest& request) {
  SendClocks(engine, request);
  engine.Send("go\n");
}

void XboardProtocol::RelayMove(const EngineChannel& engine, const std::string& coordinates,
                               const SearchRequest& request) {
  SendClocks(engine, request);
  engine.Send(coordinates + "\n");
}

void XboardProtocol::MoveNow(const EngineChannel& engine) { engine.Send("?\n"); }

EngineLine XboardProtocol::Read(const char* line, bool white, bool onMove) {
  EngineLine meaning;
  // Only the first characters count: "resigns" is a resignation, a blank in
  // front of the word is not.
  if (StartsWith(line, "resign") || StartsWith(line, white ? "0-1" : "1-0")) {
    meaning.kind = EngineLine::Resign;
    return meaning;
  }
  if (!onMove) return meaning;
  if (const char* move = FindMoveText(line)) {
    meaning.kind = EngineLine::Move;
    meaning.moveText = move;
    return meaning;
  }
  if (ParseThinkingNumbers(line, meaning.thinking)) meaning.kind = EngineLine::Thinking;
  return meaning;
}
