#include "rules/position.h"

#include "rules/board_ops.h"
#include "rules/game_record.h"

namespace {

// Index of c in PieceLetters, or -1. The terminating zero is not a letter.
int PieceCodeOfLetter(char c) {
  for (int code = 0; code < kPieceCodes; ++code)
    if (PieceLetters[code] == c) return code;
  return -1;
}

bool IsFieldSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Reads the placement field from text[*index]. Returns false when a character
// that names nothing (the end of the text included) breaks it off; *index then
// points at that character. On success *index points behind the placement.
bool ReadPlacement(Position& pos, const char* text, int* index) {
  int rank = 0;   // 0 for rank 8 .. 7 for rank 1
  int file = 0;   // 0 for file a .. 8 when the rank is full
  int i = *index;
  while (rank < 7 || file < 8) {
    const char c = text[i];
    const Square square = 21 + 10 * rank + file;
    if (c == '/') {
      for (; file < 8; ++file) pos.board[21 + 10 * rank + file].code = Empty;
      ++i;
      if (rank == 7) break;   // a ninth rank has no room: the placement ends with rank 1
      ++rank;
      file = 0;
      continue;
    }
    if (c >= '0' && c <= '9') {
      for (int n = c - '0'; n > 0 && file < 8; --n, ++file) pos.board[21 + 10 * rank + file].code = Empty;
      ++i;
      continue;
    }
    const int code = PieceCodeOfLetter(c);
    if (code < 0) {
      *index = i;
      return false;
    }
    // A letter beyond file h has no square on its rank and is passed over.
    if (file < 8) {
      rules_detail::AddListed(pos, code, square);
      ++file;
    }
    ++i;
  }
  *index = i;
  return true;
}

}  // namespace

const int FileOf[kBoardSquares] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

const int RankOf[kBoardSquares] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 8, 8, 8, 8, 8, 8, 8, 8, 0,
    0, 7, 7, 7, 7, 7, 7, 7, 7, 0,
    0, 6, 6, 6, 6, 6, 6, 6, 6, 0,
    0, 5, 5, 5, 5, 5, 5, 5, 5, 0,
    0, 4, 4, 4, 4, 4, 4, 4, 4, 0,
    0, 3, 3, 3, 3, 3, 3, 3, 3, 0,
    0, 2, 2, 2, 2, 2, 2, 2, 2, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

const char PieceLetters[] = "PNBRQK.?pnbrqk";
const char InitialFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

void SetupPosition(Position& pos, GameHistory& history, const char* text) {
  history.plyCount = 0;
  history.snapshotCount = 0;
  history.startHalfmoveClock = 0;
  history.startFullmoveNumber = 1;
  history.halfmoveClock = 0;
  history.countsFromStart = false;
  history.startSide = pos.sideToMove == 0 ? 0 : 1;
  if (text == nullptr) return;

  for (BoardSquare& square : pos.board) square.code = Border;
  for (PieceList& list : pos.pieceLists) list.squares[0] = 0;
  pos.chess960 = false;
  pos.castling[0] = StandardCastling(0);
  pos.castling[1] = StandardCastling(1);

  int i = 0;
  if (!ReadPlacement(pos, text, &i)) return;

  // Each field is read only while the text lasts; a missing field reads as
  // the end of the text.
  if (text[i] != '\0') ++i;   // the blank
  pos.sideToMove = (text[i] == 'w' || text[i] == 'W') ? 0 : 1;

  for (int skip = 0; skip < 2 && text[i] != '\0'; ++skip) ++i;   // side letter and blank
  pos.whiteQueenSide = pos.whiteKingSide = pos.blackQueenSide = pos.blackKingSide = 1;
  if (text[i] == '-') {
    ++i;
  } else {
    for (; text[i] != '\0' && !IsFieldSeparator(text[i]); ++i) {
      switch (text[i]) {
        case 'K': pos.whiteKingSide = 0; break;
        case 'Q': pos.whiteQueenSide = 0; break;
        case 'k': pos.blackKingSide = 0; break;
        case 'q': pos.blackQueenSide = 0; break;
        default: break;
      }
    }
  }
  if (text[i] != '\0') ++i;   // the blank

  // Only a square of the board can be an en-passant square; anything else,
  // "-" included, means none.
  pos.epSquare = 0;
  const char epFile = text[i];
  const char epRank = epFile != '\0' ? text[i + 1] : '\0';
  if (epFile >= 'a' && epFile <= 'h' && epRank >= '1' && epRank <= '8')
    pos.epSquare = (epFile - 'a') + (8 - (epRank - '0')) * 10 + 21;

  pos.inCheck = pos.sideToMove == 0 ? WhiteKingAttacked(pos) : BlackKingAttacked(pos);
  history.startSide = pos.sideToMove;
  if (history.profile == RulesProfile::Fide) StartRecordFrom(pos, history, 0, 1);
}

void AddPiece(Position& pos, PieceCode code, Square square) {
  if (code < 0 || code >= kPieceCodes || !IsBoardSquare(square)) return;
  rules_detail::AddListed(pos, code, square);
}

void RemovePiece(Position& pos, PieceCode code, Square square) {
  if (code < 0 || code >= kPieceCodes || square < 0 || square >= kBoardSquares) return;
  PieceList& list = pos.pieceLists[code];
  if (IsKingCode(code)) {
    if (list.squares[0] == square) list.squares[0] = 0;
    return;
  }
  const int count = list.squares[0];
  const int slot = pos.board[square].slot;
  if (count < 1 || count > kPieceListCapacity || slot < 1 || slot > count || list.squares[slot] != square)
    return;
  rules_detail::RemoveListed(pos, code, square);
}

int WhiteKingAttacked(const Position& pos) { return rules_detail::KingAttacked(pos, GeometryOf(0)); }

int BlackKingAttacked(const Position& pos) { return rules_detail::KingAttacked(pos, GeometryOf(1)); }

bool PositionIsConsistent(const Position& pos) {
  for (Square square = 0; square < kBoardSquares; ++square) {
    const BoardSquare& entry = pos.board[square];
    if (entry.code < 0 || entry.code >= kPieceCodes) return false;
    if (!IsBoardSquare(square)) {
      if (entry.code != Border) return false;
      continue;
    }
    if (entry.code == Empty || entry.code == Border) continue;
    const PieceList& list = pos.pieceLists[entry.code];
    if (IsKingCode(entry.code)) {
      if (entry.slot != 0 || list.squares[0] != square) return false;
    } else if (entry.slot < 1 || entry.slot > list.squares[0] || list.squares[entry.slot] != square) {
      return false;
    }
  }
  for (PieceCode code = 0; code < kPieceCodes; ++code) {
    if (code == Empty || code == Border) continue;
    const PieceList& list = pos.pieceLists[code];
    if (IsKingCode(code)) {
      const Square king = list.squares[0];
      if (king != 0 && (!IsBoardSquare(king) || pos.board[king].code != code)) return false;
      continue;
    }
    const int count = list.squares[0];
    if (count < 0 || count > kPieceListCapacity) return false;
    for (int slot = 1; slot <= count; ++slot) {
      const Square square = list.squares[slot];
      if (!IsBoardSquare(square) || pos.board[square].code != code || pos.board[square].slot != slot)
        return false;
    }
  }
  return true;
}
