// rules-probe: runs the rules core from the command line.
//
//   rules-probe perft "<FEN>" <depth>
//       prints the number of leaf nodes of the legal move tree of that depth.
//   rules-probe play "<FEN>" <text> [<text> ...]
//       plays each move text as an engine's move and prints, per text, one
//       tab-separated line: result (1 or 0), the text buffer after the call,
//       the SAN entry recorded (or "-"), "Playing" or "GameOver" and the end's text.
//       Stops after the first text that ends the game.
//
// A missing argument, a bad depth or a FEN without both kings gives a
// one-line error on standard error and exit status 2.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rules/game_record.h"
#include "rules/move_text.h"
#include "rules/movegen.h"
#include "rules/position.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kMaxDepth = 10;                 // deeper trees take hours
constexpr std::size_t kMoveBufferSize = 64;   // room for an engine's move text

int Fail(const char* message) {
  std::fprintf(stderr, "rules-probe: %s\n", message);
  return kUsageError;
}

// Parses a depth of 0..kMaxDepth written as plain decimal digits.
bool ParseDepth(const char* text, int* depth) {
  if (text == nullptr || *text == '\0') return false;
  int value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > kMaxDepth) return false;
  }
  *depth = value;
  return true;
}

// Sets up fen and tells whether it gave a position with both kings.
bool SetUpUsable(Position& pos, GameHistory& history, const char* fen) {
  if (fen == nullptr || *fen == '\0') return false;
  SetupPosition(pos, history, fen);
  return pos.pieceLists[WhiteKing].squares[0] != 0 && pos.pieceLists[BlackKing].squares[0] != 0;
}

int RunPerft(int argc, char** argv) {
  if (argc < 4) return Fail("usage: rules-probe perft \"<FEN>\" <depth>");
  int depth = 0;
  if (!ParseDepth(argv[3], &depth)) return Fail("depth must be a whole number from 0 to 10");
  Position pos;
  GameHistory history;
  if (!SetUpUsable(pos, history, argv[2])) return Fail("the FEN gives no position with both kings");
  std::printf("%llu\n", static_cast<unsigned long long>(Perft(pos, depth)));
  return 0;
}

int RunPlay(int argc, char** argv) {
  if (argc < 4) return Fail("usage: rules-probe play \"<FEN>\" <text> [<text> ...]");
  Position pos;
  GameHistory history;
  if (!SetUpUsable(pos, history, argv[2])) return Fail("the FEN gives no position with both kings");

  for (int arg = 3; arg < argc; ++arg) {
    char buffer[kMoveBufferSize] = {};
    std::strncpy(buffer, argv[arg], kMoveBufferSize - 1);   // a longer text is cut
    const MoveVerdict verdict = PlayMoveText(pos, history, buffer, sizeof buffer);
    const char* san = verdict ? history.sanMoves[static_cast<std::size_t>(history.plyCount - 1)] : "-";
    // The columns: played, the buffer afterwards, the SAN, whether the game
    // goes on, and the end's text.
    std::printf("%d\t%s\t%s\t%s\t%s\n", verdict ? 1 : 0, buffer, san, verdict.end ? "GameOver" : "Playing",
                verdict.end ? verdict.end.text : "");
    if (verdict.end) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: rules-probe perft \"<FEN>\" <depth> | play \"<FEN>\" <text> ...");
  if (std::strcmp(argv[1], "perft") == 0) return RunPerft(argc, argv);
  if (std::strcmp(argv[1], "play") == 0) return RunPlay(argc, argv);
  return Fail("unknown command; use perft or play");
}
