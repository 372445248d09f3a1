#include "connection/thinking.h"

#include <charconv>
#include <cstdint>

#include "connection/line_text.h"

namespace {

// General floating-point form with up to 15 significant digits, written
// independently of the C library's locale, then given the caller's decimal
// separator.
std::string GeneralForm(double value, std::string_view decimalSeparator) {
  char digits[64];
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 15);
  if (error != std::errc())
    return {};
  std::string text;
  for (const char* p = digits; p != end; ++p) {
    if (*p == '.')
      text += decimalSeparator;
    else
      text += *p;
  }
  return text;
}

}  // namespace

std::string FormatScore(int64_t centipawns, std::string_view decimalSeparator) {
  if (centipawns % 100 == 0)
    return std::to_string(centipawns / 100) + ",00";
  std::string text = GeneralForm(static_cast<double>(centipawns) * 0.01, decimalSeparator);
  if (centipawns % 10 == 0)
    text += '0';
  return text;
}

std::string FormatDepth(int64_t depth) {
  return "depth = " + std::to_string(depth);
}

std::string FormatSpeed(int64_t nodes, uint32_t elapsedMs) {
  if (elapsedMs <= 1000)
    return {};
  // nodes x 1000 / elapsed / 1000 with truncating divisions equals
  // nodes / elapsed exactly, and this form cannot overflow.
  const int64_t kiloNodesPerSecond = nodes / static_cast<int64_t>(elapsedMs);
  return std::to_string(kiloNodesPerSecond) + " kNPS";
}

namespace {

// The four numbers and where the variation begins; false when a number is
// missing.
bool ReadThinking(const char* line, int64_t& depth, int64_t& score, int64_t& time, int64_t& nodes, int& pvStart) {
  int position = 0;
  depth = ParseSignedInt(line, position);
  if (position == 0 || line[position] == '\0') return false;
  // Engines write the depth as "12." or similar.
  while (line[position] != '\0' && !IsBlank(line[position])) ++position;
  score = ParseSignedInt(line, position);
  if (position == 0 || line[position] == '\0') return false;
  time = ParseSignedInt(line, position);
  if (position == 0 || line[position] == '\0') return false;
  nodes = ParseSignedInt(line, position);
  if (position == 0) return false;
  while (IsBlank(line[position])) ++position;
  pvStart = position;
  return true;
}

}  // namespace

bool ParseThinkingNumbers(const char* line, EngineThinking& out) {
  int64_t depth = 0, score = 0, time = 0, nodes = 0;
  int pv = 0;
  if (!ReadThinking(line, depth, score, time, nodes, pv)) return false;
  out = EngineThinking{};
  out.depth = depth;
  out.score = score;
  out.timeMs = time < 0 ? -1 : time > INT64_MAX / 10 ? INT64_MAX : time * 10;
  out.nodes = nodes;
  out.pv = line + pv;
  return true;
}

bool ParseThinkingLine(const char* line, uint32_t elapsedMs,
                       std::string_view decimalSeparator, ThinkingTexts& out) {
  int position = 0;
  const int64_t depth = ParseSignedInt(line, position);
  if (position == 0 || line[position] == '\0')
    return false;

  // Engines write the depth as "12." or similar.
  while (line[position] != '\0' && !IsBlank(line[position]))
    ++position;

  const int64_t score = ParseSignedInt(line, position);
  if (position == 0 || line[position] == '\0')
    return false;

  ParseSignedInt(line, position);  // the time, not shown
  if (position == 0 || line[position] == '\0')
    return false;

  const int64_t nodes = ParseSignedInt(line, position);
  if (position == 0)
    return false;

  while (IsBlank(line[position]))
    ++position;

  out.ScoreText = FormatScore(score, decimalSeparator);
  out.DepthText = FormatDepth(depth);
  out.SpeedText = FormatSpeed(nodes, elapsedMs);
  out.PvText = line + position;
  return true;
}
