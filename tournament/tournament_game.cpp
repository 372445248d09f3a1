#include "tournament/tournament_game.h"

#include "connection/reader.h"
#include "match/program_records.h"
#include "tournament/pairing.h"

bool StartNextTournamentGame(ProgramRecords& records, GameView& view, EngineReaders& readers, int cycles) {
  TournamentState& tournament = records.tournament;
  if (!NextPairing(tournament, cycles)) return false;
  const int a = tournament.firstIndex, b = tournament.secondIndex;
  const int whiteIndex = WhiteParticipant(tournament.participantCount, a, b, tournament.cycle);
  const int blackIndex = whiteIndex == a ? b : a;
  const EngineEntry* white = tournament.participants[static_cast<std::size_t>(whiteIndex)];
  const EngineEntry* black = tournament.participants[static_cast<std::size_t>(blackIndex)];
  return StartEnginePair(*white, *black, records.engineSlots, readers, view);
}
