#include "match/match_state.h"

#include <cstring>

const char* MatchPhaseName(MatchPhase phase) {
  switch (phase) {
    case MatchPhase::Playing: return "Playing";
    case MatchPhase::GameOver: return "GameOver";
    case MatchPhase::StartNext: return "StartNext";
    case MatchPhase::Idle: return "Idle";
    case MatchPhase::Reporting: return "Reporting";
  }
  return "?";
}

void SetResultText(MatchState& state, const char* text) {
  std::size_t n = text ? std::strlen(text) : 0;
  if (n > kResultTextSize - 1) n = kResultTextSize - 1;
  if (n) std::memcpy(state.ResultText, text, n);
  state.ResultText[n] = '\0';
}
