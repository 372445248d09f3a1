#include "pgn_check.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "rules/game_record.h"
#include "rules/move_text.h"
#include "rules/position.h"
#include "support/pgn_text.h"

namespace {

using pgn_text::IsResultToken;

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A move number such as "12." that the writer puts before White's ply.
bool IsMoveNumber(const std::string& token) {
  if (token.size() < 2 || token.back() != '.') return false;
  for (std::size_t i = 0; i + 1 < token.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(token[i]))) return false;
  return true;
}

}  // namespace

std::vector<PgnGame> ParsePgnFile(const std::string& text, std::string& error) {
  std::vector<std::string> lines;
  {
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  std::vector<PgnGame> games;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].empty()) {
      ++i;
      continue;
    }
    PgnGame game;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
      std::string name, value;
      if (!pgn_text::ReadTag(lines[i], name, value)) {
        error = "line " + std::to_string(i + 1) + " is no tag: " + lines[i];
        return games;
      }
      game.tags[name] = value;
    }
    std::string movetext;
    for (++i; i < lines.size() && !lines[i].empty(); ++i) movetext += lines[i] + " ";
    const std::size_t brace = movetext.find('{');
    if (brace != std::string::npos) {
      const std::size_t close = movetext.find('}', brace);
      if (close == std::string::npos) {
        error = "game " + std::to_string(games.size() + 1) + ": comment without its end";
        return games;
      }
      game.reason = movetext.substr(brace + 1, close - brace - 1);
      if (movetext.find_first_not_of(' ', close + 1) != std::string::npos) {
        error = "game " + std::to_string(games.size() + 1) + ": text after the comment";
        return games;
      }
      movetext.erase(brace);
    }
    std::istringstream words(movetext);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    if (tokens.empty() || !IsResultToken(tokens.back())) {
      error = "game " + std::to_string(games.size() + 1) + ": no result token at the end of the moves";
      return games;
    }
    game.token = tokens.back();
    tokens.pop_back();
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      const bool numberDue = game.sanMoves.size() % 2 == 0;
      if (numberDue) {
        const std::string expected = std::to_string(game.sanMoves.size() / 2 + 1) + ".";
        if (tokens[t] != expected) {
          error = "game " + std::to_string(games.size() + 1) + ": expected \"" + expected + "\", found \"" +
                  tokens[t] + "\"";
          return games;
        }
        if (++t == tokens.size()) {
          error = "game " + std::to_string(games.size() + 1) + ": a move number without its move";
          return games;
        }
      }
      if (IsMoveNumber(tokens[t]) || IsResultToken(tokens[t])) {
        error = "game " + std::to_string(games.size() + 1) + ": unexpected \"" + tokens[t] + "\"";
        return games;
      }
      game.sanMoves.push_back(tokens[t]);
    }
    games.push_back(std::move(game));
  }
  return games;
}

std::string TokenForReason(const std::string& reason, bool whiteMovedLast) {
  if (reason == "White mates" || reason == "Black resigns" || reason == "Black lost on time") return "1-0";
  if (reason == "Black mates" || reason == "White resigns" || reason == "White lost on time") return "0-1";
  if (reason == "Stalemate" || StartsWith(reason, "Draw by ")) return "1/2-1/2";
  // The illegal move was offered by the side to move after the last ply.
  if (StartsWith(reason, "Illegal move: ")) return whiteMovedLast ? "1-0" : "0-1";
  return "";
}

std::string ReplayProblem(const PgnGame& game) {
  Position position;
  GameHistory history;
  GameEnd end;
  SetupPosition(position, history, InitialFen);
  for (std::size_t ply = 0; ply < game.sanMoves.size(); ++ply) {
    const std::string& san = game.sanMoves[ply];
    const std::string where = "ply " + std::to_string(ply + 1) + " (" + san + ")";
    if (end) return where + " follows the end of the game (" + end.text + ")";
    char buffer[32] = {};
    if (san.size() >= sizeof buffer) return where + " is too long";
    std::memcpy(buffer, san.data(), san.size());
    const MoveVerdict verdict = PlayMoveText(position, history, buffer, sizeof buffer);
    if (!verdict) return where + " is not a legal move";
    end = verdict.end;
    const std::string written = history.sanMoves[ply];
    if (written != san) return where + " is written \"" + written + "\" by the rules core";
  }
  const bool endsOnBoard = game.reason == "White mates" || game.reason == "Black mates" ||
                           game.reason == "Stalemate" || StartsWith(game.reason, "Draw by ");
  const bool ended = static_cast<bool>(end);
  if (endsOnBoard && !ended) return "the reason is \"" + game.reason + "\" but the game has not ended on the board";
  if (endsOnBoard && game.reason != end.text)
    return "the reason is \"" + game.reason + "\" but the board says \"" + end.text + "\"";
  if (!endsOnBoard && ended)
    return "the game ended on the board (" + std::string(end.text ? end.text : "") + ") but the reason is \"" + game.reason +
           "\"";
  return "";
}

std::string PgnExtractProblem(const std::string& path, const std::vector<PgnGame>& games,
                              std::size_t expectedGames) {
  // -r: only check the games and report; --nobadresults: also judge the
  // result tokens against the moves. Everything goes to standard error.
  const std::string command = std::string(kPgnExtract) + " -r --nobadresults '" + path + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot run " + command;
  std::string report;
  char block[4096];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) report.append(block, got);
  const int status = pclose(pipe);
  if (status != 0) return "pgn-extract exit status " + std::to_string(status) + ":\n" + report;

  // pgn-extract names the file, lists each game by its players and ends
  // with its count; any other line is a complaint.
  const std::string count = std::to_string(expectedGames) + (expectedGames == 1 ? " game" : " games") +
                            " matched out of " + std::to_string(expectedGames) + ".";
  bool counted = false;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line == count) {
      counted = true;
      continue;
    }
    if (line.empty() || StartsWith(line, "Processing ")) continue;
    bool gameLine = false;
    for (const PgnGame& game : games) {
      const auto white = game.tags.find("White"), black = game.tags.find("Black");
      if (white != game.tags.end() && black != game.tags.end() &&
          StartsWith(line, white->second + " - " + black->second + " "))
        gameLine = true;
    }
    if (!gameLine) return "pgn-extract says \"" + line + "\"; its whole report:\n" + report;
  }
  if (!counted) return "pgn-extract did not report \"" + count + "\"; its whole report:\n" + report;
  return "";
}
