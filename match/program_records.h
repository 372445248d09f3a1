#pragma once
// The program-wide records: one of each for the whole run. The program
// holds a single ProgramRecords; a test builds a fresh one.

#include "connection/engine_process.h"
#include "engines/registry.h"
#include "match/match_state.h"
#include "rules/game_record.h"
#include "rules/position.h"
#include "tournament/pairing.h"

struct ProgramRecords {
  Position position;
  GameHistory history;
  MatchState match;
  EngineRegistry registry;
  EngineSlots engineSlots;
  TournamentState tournament;
};
