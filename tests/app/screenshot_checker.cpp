// Looks for the board picture of the initial position in a screenshot of
// the whole screen and checks that it stands where the window puts it.
//   screenshot-checker <shot.png>

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "app/board_view.h"
#include "rules/game_record.h"
#include "rules/position.h"

namespace {

// The board stands 15 pixels plus the panel bevel inside the main panel,
// which begins below the menu bar.
constexpr int kMinX = 15, kMaxX = 40;
constexpr int kMinY = 15, kMaxY = 120;

bool MatchesAt(const QImage& shot, const QImage& board, int left, int top) {
  for (int y = 0; y < board.height(); ++y)
    for (int x = 0; x < board.width(); ++x)
      if ((shot.pixel(left + x, top + y) & 0xffffff) != (board.pixel(x, y) & 0xffffff)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) return 2;
  QImage shot = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
  if (shot.width() < kMaxX + kBoardPixels || shot.height() < kMaxY + kBoardPixels) {
    std::printf("screenshot too small\n");
    return 1;
  }
  Position position;
  GameHistory history;
  SetupPosition(position, history, InitialFen);
  QImage board(kBoardPixels, kBoardPixels, QImage::Format_RGB32);
  ComposeBoard(board, PaintEmptyBoard(), LoadPieceSheet(), position, false);
  for (int top = kMinY; top <= kMaxY; ++top)
    for (int left = kMinX; left <= kMaxX; ++left)
      if (MatchesAt(shot, board, left, top)) {
        std::printf("board with the initial position found at %d,%d\n", left, top);
        return 0;
      }
  std::printf("board with the initial position not found\n");
  return 1;
}
