#pragma once
// Reading back the runner's PGN file, and what every record in it must hold
// whoever played it: its tags, a result token that agrees with the Result
// tag and with the reason in braces, as many plies as PlyCount says, and
// moves that replay legally from the record's start.

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rules/fen.h"
#include "rules/game_record.h"
#include "rules/move_text.h"
#include "rules/position.h"
#include "support/pgn_text.h"

struct RunnerRecord {
  std::map<std::string, std::string> tags;  // values unescaped
  std::vector<std::string> sanMoves;
  std::vector<std::string> moveComments;  // one per move that has one
  std::string reason;                     // the comment before the result, "" when none
  std::string token;                      // the result token at the end

  std::string Tag(const std::string& name) const {
    const auto found = tags.find(name);
    return found == tags.end() ? std::string() : found->second;
  }
};

namespace runner_records {

using pgn_text::IsResultToken;
using pgn_text::ReadTag;

// "12." or "12..."
inline bool IsMoveNumber(const std::string& token) {
  std::size_t digits = 0;
  while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9') ++digits;
  if (digits == 0 || digits == token.size()) return false;
  for (std::size_t i = digits; i < token.size(); ++i)
    if (token[i] != '.') return false;
  return true;
}

}  // namespace runner_records

// Splits the text of a PGN file into its records; error tells of the first
// thing that does not read (and reading stops there).
inline std::vector<RunnerRecord> ReadRunnerPgn(const std::string& text, std::string& error) {
  using namespace runner_records;
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  if (!text.empty() && text.back() != '\n') {
    error = "the file does not end with a line end";
    return {};
  }
  std::vector<RunnerRecord> records;
  std::size_t i = 0;
  auto fail = [&](const std::string& what) {
    error = "record " + std::to_string(records.size() + 1) + ": " + what;
    return records;
  };
  while (i < lines.size()) {
    if (lines[i].empty()) {
      ++i;
      continue;
    }
    RunnerRecord record;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
      std::string name, value;
      if (!ReadTag(lines[i], name, value)) return fail("\"" + lines[i] + "\" is no tag");
      if (!record.tags.emplace(name, value).second) return fail("the tag " + name + " twice");
    }
    std::string movetext;
    for (++i; i < lines.size() && !lines[i].empty(); ++i) movetext += lines[i] + " ";
    // Tokens, with each comment kept whole.
    std::vector<std::string> tokens;
    for (std::size_t p = 0; p < movetext.size();) {
      if (movetext[p] == ' ') {
        ++p;
      } else if (movetext[p] == '{') {
        const std::size_t close = movetext.find('}', p);
        if (close == std::string::npos) return fail("a comment without its end");
        tokens.push_back(movetext.substr(p, close - p + 1));
        p = close + 1;
      } else {
        const std::size_t end = movetext.find_first_of(" {", p);
        tokens.push_back(movetext.substr(p, end - p));
        p = end == std::string::npos ? movetext.size() : end;
      }
    }
    if (tokens.empty() || !IsResultToken(tokens.back())) return fail("no result token at the end");
    record.token = tokens.back();
    tokens.pop_back();
    bool commentTaken = true;  // the last move has its comment
    for (const std::string& token : tokens) {
      if (token.front() == '{') {
        const std::string comment = token.substr(1, token.size() - 2);
        if (!commentTaken) {
          record.moveComments.push_back(comment);
          commentTaken = true;
        } else if (record.reason.empty()) {
          record.reason = comment;
        } else {
          return fail("a comment after the reason");
        }
        continue;
      }
      if (!record.reason.empty()) return fail("a move after the reason");
      if (IsMoveNumber(token)) continue;
      if (IsResultToken(token)) return fail("a result token among the moves");
      record.sanMoves.push_back(token);
      commentTaken = false;
    }
    records.push_back(std::move(record));
  }
  return records;
}

// The token that a reason of the runner's calls for; whiteMovedLast says
// who made the last ply (the side to move after it offered an illegal
// move). Empty for a reason the runner never writes.
inline std::string TokenForRunnerReason(const std::string& reason, bool whiteMovedLast) {
  for (const char* white : {"White mates", "Black resigns", "Black lost on time", "Black disconnects"})
    if (reason == white) return "1-0";
  for (const char* black : {"Black mates", "White resigns", "White lost on time", "White disconnects"})
    if (reason == black) return "0-1";
  if (reason == "Stalemate" || reason.rfind("Draw by ", 0) == 0) return "1/2-1/2";
  if (reason.rfind("Illegal move: ", 0) == 0) return whiteMovedLast ? "1-0" : "0-1";
  return "";
}

// What is wrong with a record, "" when nothing: the tags every record has,
// the token against the Result tag and the reason, PlyCount, and every move
// legal from the start (the FEN tag's position, or the initial one).
inline std::string RunnerRecordProblem(const RunnerRecord& record) {
  for (const char* tag : {"Event", "Site", "Date", "Round", "White", "Black", "Result", "TimeControl", "PlyCount"})
    if (record.tags.count(tag) == 0) return std::string("no ") + tag + " tag";
  if (record.Tag("Result") != record.token)
    return "the Result tag is " + record.Tag("Result") + ", the token " + record.token;
  if (record.Tag("PlyCount") != std::to_string(record.sanMoves.size()))
    return "PlyCount " + record.Tag("PlyCount") + " for " + std::to_string(record.sanMoves.size()) + " plies";
  Position position;
  GameHistory history;
  const std::string fen = record.Tag("FEN");
  if (fen.empty()) {
    SetupPosition(position, history, InitialFen);
  } else if (!ReadFen(fen, position, history)) {
    return "the FEN tag does not read";
  }
  const bool whiteStarts = position.sideToMove == 0;
  for (std::size_t ply = 0; ply < record.sanMoves.size(); ++ply) {
    const std::string& san = record.sanMoves[ply];
    char buffer[32] = {};
    if (san.size() >= sizeof buffer) return "ply " + std::to_string(ply + 1) + " is too long";
    std::memcpy(buffer, san.data(), san.size());
    const MoveVerdict verdict = PlayMoveText(position, history, buffer, sizeof buffer);
    if (!verdict) return "ply " + std::to_string(ply + 1) + " (" + san + ") is not a legal move";
    if (verdict.end && ply + 1 < record.sanMoves.size())
      return "ply " + std::to_string(ply + 2) + " follows the end of the game";
  }
  const bool whiteMovedLast = (record.sanMoves.size() % 2 == 1) == whiteStarts;
  const std::string expected = TokenForRunnerReason(record.reason, whiteMovedLast);
  if (expected != record.token) return "the reason \"" + record.reason + "\" calls for " + expected + ", not " + record.token;
  return "";
}
