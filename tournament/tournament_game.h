#pragma once
// The start of each tournament game: the next pairing of the round robin,
// the colours, and the two engines started fresh, White in the first slot.

struct ProgramRecords;
class GameView;
class EngineReaders;

// Moves the pairing on (into the next cycle when one is complete) and
// starts White's and Black's engines and both readers. Returns false when
// the last of cycles cycles is complete, or when an engine or the readers
// cannot be started; engines started in this attempt are unloaded again.
bool StartNextTournamentGame(ProgramRecords& records, GameView& view, EngineReaders& readers, int cycles);
