#pragma once
// What must hold for any Position the set-up or a move leaves behind, and a
// comparable picture of a position for "nothing changed" checks.

#include <array>
#include <string>

#include "fuzz_driver.h"
#include "rules/position.h"

namespace fuzz {

// Everything a move or a refused move may not change. The piece lists are
// held by their heads only: a refused make may reorder them, and for two
// consistent positions (see PositionIsConsistent) equal board codes and
// equal counts mean equal sets of listed squares.
struct PositionPicture {
  std::array<int, kBoardSquares> codes{};
  std::array<int, kPieceCodes> listHeads{};
  int sideToMove = 0;
  int castling[4] = {};
  int epSquare = 0;
  int inCheck = 0;

  bool operator==(const PositionPicture&) const = default;
};

inline PositionPicture Picture(const Position& pos) {
  PositionPicture picture;
  for (int square = 0; square < kBoardSquares; ++square) picture.codes[square] = pos.board[square].code;
  for (int code = 0; code < kPieceCodes; ++code)
    picture.listHeads[code] = code == Empty || code == Border ? 0 : pos.pieceLists[code].squares[0];
  picture.sideToMove = pos.sideToMove;
  picture.castling[0] = pos.whiteQueenSide;
  picture.castling[1] = pos.whiteKingSide;
  picture.castling[2] = pos.blackQueenSide;
  picture.castling[3] = pos.blackKingSide;
  picture.epSquare = pos.epSquare;
  picture.inCheck = pos.inCheck;
  return picture;
}

// True when pos is consistent and shows picture.
inline bool Shows(const Position& pos, const PositionPicture& picture) {
  return Picture(pos) == picture && PositionIsConsistent(pos);
}

// The board as a FEN-like text, for failure messages.
inline std::string BoardText(const Position& pos) {
  std::string text;
  for (int row = 2; row <= 9; ++row) {
    for (int column = 1; column <= 8; ++column) {
      const int code = pos.board[10 * row + column].code;
      text += code >= 0 && code < kPieceCodes ? PieceLetters[code] : '!';
    }
    text += row < 9 ? '/' : ' ';
  }
  text += pos.sideToMove == 0 ? "w" : "b";
  text += " castling " + std::to_string(pos.whiteKingSide) + std::to_string(pos.whiteQueenSide) +
          std::to_string(pos.blackKingSide) + std::to_string(pos.blackQueenSide);
  text += " ep " + std::to_string(pos.epSquare) + " check " + std::to_string(pos.inCheck);
  return text;
}

// What every position the program can reach keeps, however odd its set-up
// text: board and lists agree, the border is whole, the fields hold values
// the rest of the program understands.
inline void CheckPositionSound(const Position& pos, const char* where) {
  const std::string context = std::string(where) + ": " + BoardText(pos);
  FUZZ_CHECK(PositionIsConsistent(pos), context);
  FUZZ_CHECK(pos.sideToMove == 0 || pos.sideToMove == 1, context);
  FUZZ_CHECK(pos.epSquare == 0 || IsBoardSquare(pos.epSquare), context);
  FUZZ_CHECK(pos.inCheck == 0 || pos.inCheck == 1, context);
  FUZZ_CHECK(pos.whiteKingSide >= 0 && pos.whiteQueenSide >= 0 && pos.blackKingSide >= 0 && pos.blackQueenSide >= 0,
             context);
  for (int code = 0; code < kPieceCodes; ++code) {
    const int head = pos.pieceLists[code].squares[0];
    if (IsKingCode(code)) FUZZ_CHECK(head == 0 || IsBoardSquare(head), context);
    else FUZZ_CHECK(head >= 0 && head <= kPieceListCapacity, context);
  }
}

}  // namespace fuzz
