#pragma once
// The round-robin pairing generator of a tournament and its colour rule.
//
// Participants are numbered 0 to N - 1. A cycle has N (odd N) or N - 1 (even
// N) rounds. Round r pairs every i < j < M with i + j = k (mod M), where
// M = N for odd N and N - 1 for even N and k = (N + r - 2) mod M; the index
// left over plays participant N - 1 for even N and sits out for odd N. The
// games of a round come in increasing order of their lower index.

#include <string>
#include <string_view>
#include <vector>

struct EngineEntry;

inline constexpr std::size_t kEventNameMaxLength = 1023;

// The tournament in progress. firstIndex (A) and secondIndex (B) hold the
// current pairing, A < B while a game is played; A > B right after
// AdvancePairing means the cycle is complete, and A = B = 0 is the starting
// state of a cycle.
struct TournamentState {
  bool running = false;
  int participantCount = 0;
  // Participant i is entry i; the entries belong to the engine registry.
  std::vector<const EngineEntry*> participants;
  int cycles = 0;  // the cycles to play, as given at the start
  int cycle = 0;   // the cycle in progress, from 1
  int round = 0;  // the round within the cycle, from 1
  int firstIndex = 0;
  int secondIndex = 0;
  std::string eventName;  // the PGN Event tag of every game
};

// Puts the generator at the start of the first cycle: cycle 1, round 1,
// A = B = 0.
void ResetPairing(TournamentState& state);

// Moves (firstIndex, secondIndex) and round on to the next pairing of the
// cycle; from the starting state A = B = 0 it gives (0, N - 1). After the
// last pairing of a cycle it leaves A > B. Fewer than two participants leave
// A > B at once.
void AdvancePairing(TournamentState& state);

// The next game: AdvancePairing, and at the end of a cycle the next cycle
// from its first pairing. Returns false when the cycle just completed was
// the last one (cycle > cycles) or there are fewer than two participants.
// A cycles value below 1 still plays the first cycle in full.
bool NextPairing(TournamentState& state, int cycles);

// Which of A and B (A < B) plays White among N participants in the given
// cycle. Even cycles reverse the colours of odd ones.
int WhiteParticipant(int participantCount, int firstIndex, int secondIndex, int cycle);

// What the tournament dialog's Run hands over.
struct TournamentRequest {
  std::string eventName;
  std::string pgnFileName;
  int cycles = 0;
  int timeControl = 0;  // ms per side
  std::vector<std::string> participants;  // names, in playing order
};

// The next game of a running tournament: the pairing moved on (into the next
// cycle when one is complete) and the colours chosen.
struct TournamentGame {
  const EngineEntry* white = nullptr;
  const EngineEntry* black = nullptr;
};

// Moves state on to its next game; false when the last of state.cycles is
// complete (or there are fewer than two participants).
bool NextTournamentGame(TournamentState& state, TournamentGame& out);

// Sets the event name of every game: the text cut to at most 1023 bytes
// (never inside a UTF-8 character), or "?" when the text is empty.
void SetEventName(TournamentState& state, std::string_view text);
