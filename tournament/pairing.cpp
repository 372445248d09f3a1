#include "tournament/pairing.h"

#include "tournament/tournament_file.h"

void ResetPairing(TournamentState& state) {
  state.cycle = 1;
  state.round = 1;
  state.firstIndex = 0;
  state.secondIndex = 0;
}

namespace {

// One run of the generator's steps; mayRepeat allows the single repeated run
// that odd participant counts need when a pairing would pit an index
// against itself.
void AdvanceStep(TournamentState& state, bool mayRepeat) {
  const int n = state.participantCount;
  const bool odd = n % 2 != 0;
  int& a = state.firstIndex;
  int& b = state.secondIndex;

  if (a == 0 && b == 0) {
    b = n - 1;
    return;
  }
  if (n == 2) {
    a = 2;
    return;
  }

  if (a == b || (!odd && a != 0 && b == n - 1)) {
    const int t = 2 * a - n + 2;
    a = 2 * a + 1;
    if (a < n) {
      b = odd ? n - 1 : n - 2;
      return;
    }
    ++state.round;
    b = odd ? t - 1 : t;
    a = 0;
    if (b == 0) {
      a = 1;
      b = n - 1;
    }
    return;
  }

  ++a;
  --b;
  if (a > b) {
    a = a + b + 1;
    if (a >= n) {
      ++state.round;
      b = odd ? 2 * b - n + 2 : 2 * b - n + 3;
      a = 0;
      return;
    }
    if (odd) {
      b = n - 1;
      if (a == b) {
        a = b + 1;  // A > B: the cycle is complete
        return;
      }
    } else {
      b = n - 2;
    }
  }

  if (a != b)
    return;
  if (odd) {
    // An index cannot play itself: it sits this round out.
    if (mayRepeat)
      AdvanceStep(state, false);
    return;
  }
  b = n - 1;
}

}  // namespace

void AdvancePairing(TournamentState& state) {
  if (state.participantCount < 2) {
    state.firstIndex = 1;
    state.secondIndex = 0;
    return;
  }
  AdvanceStep(state, true);
}

bool NextPairing(TournamentState& state, int cycles) {
  if (state.participantCount < 2)
    return false;
  AdvancePairing(state);
  if (state.firstIndex > state.secondIndex) {
    ++state.cycle;
    if (cycles < state.cycle)
      return false;
    state.round = 1;
    state.firstIndex = 0;
    state.secondIndex = 0;
    AdvancePairing(state);
  }
  return true;
}

int WhiteParticipant(int participantCount, int firstIndex, int secondIndex, int cycle) {
  const int n = participantCount;
  bool secondIsWhite;
  if (n % 2 == 0 && secondIndex == n - 1)
    // The last participant of an even field joins every round; this keeps
    // its colours balanced.
    secondIsWhite = firstIndex >= n / 2;
  else
    secondIsWhite = (firstIndex + secondIndex) % 2 == 0;
  if (cycle % 2 == 0)
    secondIsWhite = !secondIsWhite;
  return secondIsWhite ? secondIndex : firstIndex;
}

void SetEventName(TournamentState& state, std::string_view text) {
  state.eventName = text.empty() ? std::string("?") : CutAtCharBoundary(text, kEventNameMaxLength);
}

bool NextTournamentGame(TournamentState& state, TournamentGame& out) {
  if (!NextPairing(state, state.cycles)) return false;
  const int a = state.firstIndex, b = state.secondIndex;
  const int white = WhiteParticipant(state.participantCount, a, b, state.cycle);
  const int black = white == a ? b : a;
  out.white = state.participants[static_cast<std::size_t>(white)];
  out.black = state.participants[static_cast<std::size_t>(black)];
  return true;
}
