#pragma once
// Reading back the runner's PGN file, and what every record in it must hold
// whoever played it: its tags, a result token that agrees with the Result
// tag and with the reason in braces, as many plies as PlyCount says, and
// moves that replay legally from the record's start.

#include <cstring>
#include <map>
#include <regex>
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
  std::vector<std::string> moveComments;  // one per move that has one, the reason taken off the last
  std::string reason;                     // the game's end at the end of the last comment, "" when none
  std::string token;                      // the result token at the end

  std::string Tag(const std::string& name) const {
    const auto found = tags.find(name);
    return found == tags.end() ? std::string() : found->second;
  }
};

namespace runner_records {

using pgn_text::IsResultToken;
using pgn_text::ReadTag;

// A part of a move's comment: "+0.35/12 0.512s", "0.004s", "n=1200",
// "line=\"...\"", "book".
inline bool IsMoveCommentPart(const std::string& part) {
  static const std::regex scoreAndTime(R"(([+-]?M?[0-9]+(\.[0-9]+)?/[0-9]+ )?-?[0-9]+\.[0-9]{3}s)");
  static const std::regex key(R"([a-z]+=.*)");
  return part == "book" || std::regex_match(part, scoreAndTime) || std::regex_match(part, key);
}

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
    bool lastHasComment = false;
    for (const std::string& token : tokens) {
      if (token.front() == '{') {
        const std::string comment = token.substr(1, token.size() - 2);
        if (!commentTaken) {
          record.moveComments.push_back(comment);
          commentTaken = true;
          lastHasComment = true;
        } else if (record.sanMoves.empty() && record.reason.empty()) {
          // A game without moves: its end is the only comment.
          record.reason = comment;
        } else {
          return fail("a comment of its own: \"" + comment + "\"");
        }
        continue;
      }
      if (!record.reason.empty()) return fail("a move after the reason");
      if (IsMoveNumber(token)) continue;
      if (IsResultToken(token)) return fail("a result token among the moves");
      record.sanMoves.push_back(token);
      commentTaken = false;
      lastHasComment = false;
    }
    // The game's end is the last part of the last move's comment.
    if (lastHasComment) {
      std::string& last = record.moveComments.back();
      const std::size_t comma = last.rfind(", ");
      const std::string tail = comma == std::string::npos ? last : last.substr(comma + 2);
      if (!IsMoveCommentPart(tail)) {
        record.reason = tail;
        last = comma == std::string::npos ? std::string() : last.substr(0, comma);
        if (last.empty()) record.moveComments.pop_back();
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}

// The token that a reason of the runner's calls for (its words name the
// side); empty for a reason the runner never writes.
inline std::string TokenForRunnerReason(const std::string& reason) {
  for (const char* loser : {"White", "Black"}) {
    const std::string token = std::string(loser) == "White" ? "0-1" : "1-0";
    for (const char* loss : {" resigns", " loses on time", " disconnects", "'s connection stalls",
                             " makes an incorrect result claim"})
      if (reason == loser + std::string(loss)) return token;
    if (reason.rfind(loser + std::string(" makes an illegal move: "), 0) == 0) return token;
  }
  if (reason == "White mates" || reason == "White wins by adjudication") return "1-0";
  if (reason == "Black mates" || reason == "Black wins by adjudication") return "0-1";
  if (reason.rfind("Draw by ", 0) == 0) return "1/2-1/2";
  return "";
}

// What is wrong with a record, "" when nothing: the tags every record has,
// the token against the Result tag and the reason, PlyCount, and every move
// legal from the start (the FEN tag's position, or the initial one) by the
// FIDE Laws the runner plays by: a king and a knight each is no end.
inline std::string RunnerRecordProblem(const RunnerRecord& record) {
  for (const char* tag : {"Event", "Site", "Date", "Round", "White", "Black", "Result", "TimeControl", "PlyCount"})
    if (record.tags.count(tag) == 0) return std::string("no ") + tag + " tag";
  if (record.Tag("Result") != record.token)
    return "the Result tag is " + record.Tag("Result") + ", the token " + record.token;
  if (record.Tag("PlyCount") != std::to_string(record.sanMoves.size()))
    return "PlyCount " + record.Tag("PlyCount") + " for " + std::to_string(record.sanMoves.size()) + " plies";
  Position position;
  GameHistory history;
  history.profile = RulesProfile::Fide;
  const std::string fen = record.Tag("FEN");
  if (fen.empty()) {
    SetupPosition(position, history, InitialFen);
  } else if (!ReadFen(fen, position, history,
                      record.Tag("Variant") == "Chess960" ? Variant::Chess960 : Variant::Standard)) {
    return "the FEN tag does not read";
  }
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
  const std::string expected = TokenForRunnerReason(record.reason);
  if (expected != record.token) return "the reason \"" + record.reason + "\" calls for " + expected + ", not " + record.token;
  return "";
}
