#include "rules/move_text.h"

#include <cstring>
#include <string_view>

#include "rules/game_record.h"
#include "rules/movegen.h"

namespace {

constexpr std::size_t kWorkingCopySize = kMaxMoveTextLength + 1;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The square named by a file letter and a rank digit, by the plain formula:
// characters that are no letter or digit give a number no move goes to.
int SquareFromText(char file, char rank) { return (file - 'a') + (8 - (rank - '0')) * 10 + 21; }

// White piece code of a SAN piece letter, or -1 for a pawn.
int PieceOfLetter(char c) {
  switch (c) {
    case 'B': return WhiteBishop;
    case 'K': return WhiteKing;
    case 'N': return WhiteKnight;
    case 'Q': return WhiteQueen;
    case 'R': return WhiteRook;
    default: return -1;
  }
}

// Upper-case letter of a piece code of either colour.
char UpperLetter(PieceCode code) {
  if (code < 0 || code >= kPieceCodes) return '?';
  return PieceLetters[code >= BlackPawn ? code - BlackPawn : code];
}

// Lower-case letter of a promotion piece of either colour.
char LowerLetter(PieceCode code) {
  if (code < 0 || code >= kPieceCodes) return '?';
  return PieceLetters[code >= BlackPawn ? code : code + BlackPawn];
}

// Appends characters to a fixed buffer, always leaving it zero-terminated.
class BoundedText {
 public:
  BoundedText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) { buffer_[0] = '\0'; }
  void Put(char c) {
    if (length_ + 1 >= capacity_) return;
    buffer_[length_++] = c;
    buffer_[length_] = '\0';
  }
  void Put(const char* text) {
    for (; *text != '\0'; ++text) Put(*text);
  }
  void PutSquare(Square square) {
    Put(static_cast<char>('a' + FileOf[square] - 1));
    Put(static_cast<char>('0' + RankOf[square]));
  }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

bool StartsWith(const char* text, std::size_t length, std::string_view prefix) {
  return length >= prefix.size() && std::string_view(text, prefix.size()) == prefix;
}

// The copy of text that is compared with the coordinate forms: "=" before a
// promotion letter dropped, trailing white space removed, a promotion letter
// in lower case. text holds at most kMaxMoveTextLength characters.
void MakeWorkingCopy(const char* text, std::size_t length, char (&copy)[kWorkingCopySize]) {
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  if (length >= 5 && copy[4] == '=') {
    copy[4] = copy[5];
    copy[5] = '\0';
  }
  std::size_t end = std::strlen(copy);
  while (end > 0 && IsTrailingSpace(copy[end - 1])) copy[--end] = '\0';
  if (IsAsciiLetter(copy[0]) && IsAsciiDigit(copy[1]) && IsAsciiLetter(copy[2]) && IsAsciiDigit(copy[3]) &&
      IsAsciiLetter(copy[4]) && copy[4] >= 'A' && copy[4] <= 'Z')
    copy[4] = static_cast<char>(copy[4] - 'A' + 'a');
}


// A coordinate text read as squares: from 0 when the text has another form.
// A generated move's coordinate form equals the text exactly when its squares
// and promotion letter are these, so the search compares numbers instead of
// writing every move out.
struct CoordinateText {
  Square from = 0;
  Square to = 0;
  char promotion = '\0';   // 'n', 'b', 'r', 'q', or none
};

bool IsFileLetter(char c) { return c >= 'a' && c <= 'h'; }
bool IsRankDigit(char c) { return c >= '1' && c <= '8'; }

CoordinateText ReadCoordinates(const char (&working)[kWorkingCopySize]) {
  if (!IsFileLetter(working[0]) || !IsRankDigit(working[1]) || !IsFileLetter(working[2]) || !IsRankDigit(working[3]))
    return {};
  const char promotion = working[4];
  if (promotion != '\0' && (working[5] != '\0' || std::strchr("nbrq", promotion) == nullptr)) return {};
  return {SquareFromText(working[0], working[1]), SquareFromText(working[2], working[3]), promotion};
}

// The letter a coordinate form ends in: the promotion piece's, or none.
char PromotionLetter(Move move) {
  return (MoveFlags(move) & kFlagPromotion) ? LowerLetter(MovePromotionPiece(move)) : '\0';
}

// True when the coordinate form of a move from .. to with that promotion
// letter is the text.
bool WritesAs(const CoordinateText& text, Square from, Square to, char promotion) {
  return text.from != 0 && from == text.from && to == text.to && promotion == text.promotion;
}

// The wing of a castling Move, in either game's writing: the king goes
// toward the a-file for the queen side, in a standard game to c1 and in a
// Chess960 game onto a rook of the a-file side.
int WingOfCastling(Move move) {
  return FileOf[MoveTo(move)] < FileOf[MoveFrom(move)] ? kQueenSideWing : kKingSideWing;
}

// 1 when move, generated in pos, is legal; pos is unchanged afterwards up to
// the order inside its piece lists.
bool IsLegal(Position& pos, Move move) {
  if (!MakeMove(pos, move)) return false;
  UnmakeMove(pos, move);
  return true;
}

// The legal moves of first .. last that SAN must tell move apart from: those
// of a piece of the same kind to the same square, move itself included.
// Returns one past the last written to out.
Move* LegalRivals(Position& pos, Move move, const Move* first, const Move* last, Move* out) {
  const PieceCode mover = pos.board[MoveFrom(move)].code;
  for (const Move* m = first; m != last; ++m) {
    if (*m == move) *out++ = *m;
    else if (MoveTo(*m) == MoveTo(move) && pos.board[MoveFrom(*m)].code == mover && IsLegal(pos, *m)) *out++ = *m;
  }
  return out;
}

// Appends a check or mate sign to a SAN entry when it has room.
void AppendSign(char (&san)[kSanTextSize], char sign) {
  const std::size_t length = strnlen(san, kSanTextSize);
  if (length + 1 >= kSanTextSize) return;
  san[length] = sign;
  san[length + 1] = '\0';
}

}  // namespace

ParsedMove ParseMoveText(const Position& pos, const char* text) {
  ParsedMove parsed;
  if (text == nullptr) text = "";
  const int colour = pos.sideToMove == 0 ? 0 : BlackPawn;
  std::size_t n = std::strlen(text);

  if (n > 0 && text[n - 1] == '+') {
    --n;
    if (n > 0 && text[n - 1] == '+') --n;
  }
  if (n > 0 && text[n - 1] == '#') --n;

  if (StartsWith(text, n, "0-0-0") || StartsWith(text, n, "O-O-O") || StartsWith(text, n, "o-o-o")) {
    parsed.piece = WhiteKing + colour;
    parsed.target = pos.sideToMove == 0 ? 93 : 23;
    parsed.castlingWing = kQueenSideWing;
    return parsed;
  }
  if (StartsWith(text, n, "0-0") || StartsWith(text, n, "O-O") || StartsWith(text, n, "o-o")) {
    parsed.piece = WhiteKing + colour;
    parsed.target = pos.sideToMove == 0 ? 97 : 27;
    parsed.castlingWing = kKingSideWing;
    return parsed;
  }

  if (n > 2 && text[n - 2] == '=') {
    // A lower-case letter names the piece as well: "e7e8=n" is a knight, not
    // the queen that an open promotion would take first.
    const char letter = text[n - 1];
    const int piece = PieceOfLetter(letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter);
    if (piece > WhitePawn && piece < WhiteKing) parsed.promotion = piece + colour;
    n -= 2;
  }

  std::size_t begin = 0;
  const int piece = n > 0 ? PieceOfLetter(text[0]) : -1;
  if (piece >= 0) {
    parsed.piece = piece + colour;
    ++begin;
    --n;
  } else {
    parsed.piece = WhitePawn + colour;
  }

  if (n < 2) return parsed;   // no target square: target 0, which no move has
  parsed.target = SquareFromText(text[begin + n - 2], text[begin + n - 1]);
  n -= 2;

  if (n > 0) {
    if (text[begin] == 'x') return parsed;
    if (IsAsciiLetter(text[begin])) {
      parsed.fileHint = text[begin] - 'a' + 1;
      ++begin;
      --n;
    }
  }
  if (n > 0 && IsAsciiDigit(text[begin])) parsed.rankHint = text[begin] - '0';
  return parsed;
}

int MatchesParsedMove(const Position& pos, Move move, const ParsedMove& parsed) {
  const Square from = MoveFrom(move);
  if (!IsBoardSquare(from)) return 0;
  if (pos.chess960) {
    // The king's castling goes onto its own rook: only a castling text names it.
    const bool castling = (MoveFlags(move) & kFlagCastling) != 0;
    if (castling || parsed.castlingWing >= 0)
      return castling && parsed.castlingWing == WingOfCastling(move) && pos.board[from].code == parsed.piece ? 1 : 0;
  }
  if (MoveTo(move) != parsed.target || pos.board[from].code != parsed.piece) return 0;
  if (parsed.fileHint != 0 && FileOf[from] != parsed.fileHint) return 0;
  if (parsed.rankHint != 0 && RankOf[from] != parsed.rankHint) return 0;
  if (parsed.promotion != 0 && MovePromotionPiece(move) != parsed.promotion) return 0;
  return 1;
}

void MoveToCoordinates(Move move, char out[kCoordinateTextSize]) {
  BoundedText text(out, kCoordinateTextSize);
  const Square from = MoveFrom(move);
  const Square to = MoveTo(move);
  if (!IsBoardSquare(from) || !IsBoardSquare(to)) {
    text.Put("####");
    return;
  }
  text.PutSquare(from);
  text.PutSquare(to);
  if (MoveFlags(move) & kFlagPromotion) text.Put(LowerLetter(MovePromotionPiece(move)));
}

void MoveToChess960XboardText(Move move, char out[kCoordinateTextSize]) {
  if (!(MoveFlags(move) & kFlagCastling) || !IsBoardSquare(MoveFrom(move)) || !IsBoardSquare(MoveTo(move))) {
    MoveToCoordinates(move, out);
    return;
  }
  BoundedText text(out, kCoordinateTextSize);
  text.Put(WingOfCastling(move) == kQueenSideWing ? "O-O-O" : "O-O");
}

void MoveToSan(const Position& pos, char out[kSanTextSize], Move move, const Move* first, const Move* last) {
  BoundedText text(out, kSanTextSize);
  const Square from = MoveFrom(move);
  const Square to = MoveTo(move);
  const PieceCode captured = MoveCaptured(move);
  const unsigned flags = MoveFlags(move);
  if (!IsBoardSquare(from) || !IsBoardSquare(to)) {
    text.Put("####");
    return;
  }

  if (flags & kFlagCastling) {
    text.Put(WingOfCastling(move) == kQueenSideWing ? "O-O-O" : "O-O");
    return;
  }

  const PieceCode mover = pos.board[from].code;
  if (mover == WhitePawn || mover == BlackPawn) {
    if (captured != Empty) {
      text.Put(static_cast<char>('a' + FileOf[from] - 1));
      text.Put('x');
    }
    text.PutSquare(to);
    if (flags & kFlagPromotion) {
      text.Put('=');
      text.Put(UpperLetter(MovePromotionPiece(move)));
    }
    return;
  }

  text.Put(UpperLetter(mover));
  // Disambiguation looks at every generated move, legal or not.
  bool rivals = false;
  bool sameFile = false;
  bool sameRank = false;
  for (const Move* m = first; m != nullptr && m < last; ++m) {
    const Square otherFrom = MoveFrom(*m);
    if (*m == move || MoveTo(*m) != to || !IsBoardSquare(otherFrom) || pos.board[otherFrom].code != mover) continue;
    rivals = true;
    if (FileOf[otherFrom] == FileOf[from]) sameFile = true;
    if (RankOf[otherFrom] == RankOf[from]) sameRank = true;
  }
  if (rivals) {
    if (!sameFile || sameRank) text.Put(static_cast<char>('a' + FileOf[from] - 1));
    if (sameFile) text.Put(static_cast<char>('0' + RankOf[from]));
  }
  if (captured != Empty) text.Put('x');
  text.PutSquare(to);
}

MoveVerdict PlayMoveText(Position& pos, GameHistory& history, char* text, std::size_t textCapacity) {
  if (text == nullptr || textCapacity < static_cast<std::size_t>(kCoordinateTextSize)) return {};
  const std::size_t length = strnlen(text, textCapacity);
  // A text without its zero inside the buffer, or too long for the working
  // copy, names no move in any form this program reads.
  if (length == textCapacity || length > static_cast<std::size_t>(kMaxMoveTextLength)) return {};

  const ParsedMove parsed = ParseMoveText(pos, text);
  char working[kWorkingCopySize];
  MakeWorkingCopy(text, length, working);

  const CoordinateText asCoordinates = ReadCoordinates(working);

  MoveList moves;
  Move* const end = GenerateMoves(pos, moves.data(), moves.data() + moves.size());
  const Move* taken = nullptr;
  const Move* named = nullptr;   // the first move the text names, legal or not
  bool coordinatesNamed = false;
  char coordinates[kCoordinateTextSize];
  for (const Move* m = moves.data(); m != end && taken == nullptr; ++m) {
    const bool exact = WritesAs(asCoordinates, MoveFrom(*m), MoveTo(*m), PromotionLetter(*m));
    // Outside Chess960 the text names no move to another square: most
    // moves are passed over here, without a call per move.
    if (!exact && ((!pos.chess960 && MoveTo(*m) != parsed.target) || !MatchesParsedMove(pos, *m, parsed))) continue;
    coordinatesNamed = coordinatesNamed || exact;
    if (named == nullptr) named = m;
    if (IsLegal(pos, *m)) taken = m;
  }
  if (taken == nullptr && pos.chess960 && !coordinatesNamed) {
    // The king's move to its castling square, which no other king move has.
    const CastlingSetup& castling = pos.castling[pos.sideToMove == 0 ? 0 : 1];
    for (const Move* m = moves.data(); m != end && taken == nullptr; ++m) {
      if (!(MoveFlags(*m) & kFlagCastling)) continue;
      if (!WritesAs(asCoordinates, MoveFrom(*m), castling.wings[WingOfCastling(*m)].kingTo, '\0')) continue;
      if (named == nullptr) named = m;
      if (IsLegal(pos, *m)) taken = m;
    }
  }
  if (taken == nullptr) {
    if (named != nullptr) {
      MoveToCoordinates(*named, coordinates);
      std::memcpy(text, coordinates, std::strlen(coordinates) + 1);
    }
    return {};
  }

  const Move move = *taken;
  MoveToCoordinates(move, coordinates);
  std::memcpy(text, coordinates, std::strlen(coordinates) + 1);

  const std::size_t ply = history.plyCount >= 0 ? static_cast<std::size_t>(history.plyCount) : 0;
  char(&san)[kSanTextSize] = history.sanMoves[ply];
  if (history.profile == RulesProfile::Fide) {
    MoveList rivals;
    MoveToSan(pos, san, move, rivals.data(), LegalRivals(pos, move, moves.data(), end, rivals.data()));
  } else {
    // The window tells moves apart among every generated one, legal or not.
    MoveToSan(pos, san, move, moves.data(), end);
  }

  if (!MakeMove(pos, move)) return {};

  history.plyCount = static_cast<int>(ply) + 1;
  const bool whiteMoved = pos.sideToMove == 0;
  pos.epSquare = (MoveFlags(move) & kFlagDoublePush) ? MoveFrom(move) + (whiteMoved ? -10 : 10) : 0;
  pos.sideToMove = whiteMoved ? 1 : 0;
  pos.inCheck = whiteMoved ? BlackKingAttacked(pos) : WhiteKingAttacked(pos);
  PushSnapshot(pos, history, move);

  // A check that ends the game in a draw gets no sign.
  const GameEnd gameEnd = FindGameEnd(pos, history);
  if (pos.inCheck) {
    if (!gameEnd)
      AppendSign(san, '+');
    else if (gameEnd.kind == GameEndKind::Checkmate)
      AppendSign(san, '#');
  }
  return {true, gameEnd, move};
}
