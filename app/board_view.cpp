#include "app/board_view.h"

#include <QColor>

#include <mutex>

// The pictures are compiled into a static library, so nothing would pull
// their registration in without this call.
static void RegisterAssets() { Q_INIT_RESOURCE(assets); }

void InitAssets() {
  static std::once_flag once;
  std::call_once(once, RegisterAssets);
}

QImage LoadPieceSheet() {
  InitAssets();
  return QImage(":/assets/pieces.png").convertToFormat(QImage::Format_RGB32);
}

const int SpriteColumn[kPieceCodes] = {250, 100, 150, 200, 50, 0, 0, 0,
                                       250, 100, 150, 200, 50, 0};

QImage PaintEmptyBoard() {
  QImage board(kBoardPixels, kBoardPixels, QImage::Format_RGB32);
  const QRgb light = qRgb(220, 220, 220);
  const QRgb dark = qRgb(150, 150, 150);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      for (int y = 0; y < kSquareSize; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(board.scanLine(r * kSquareSize + y));
        for (int x = 0; x < kSquareSize; ++x) line[c * kSquareSize + x] = ((r + c) % 2) ? dark : light;
      }
  return board;
}

void BlitRaster(QImage& dest, int dx, int dy, const QImage& source, int sx, int sy,
                int width, int height, RasterOp op) {
  // Clip to both images so that no pixel outside either is touched.
  if (sx < 0) { dx -= sx; width += sx; sx = 0; }
  if (sy < 0) { dy -= sy; height += sy; sy = 0; }
  if (dx < 0) { sx -= dx; width += dx; dx = 0; }
  if (dy < 0) { sy -= dy; height += dy; dy = 0; }
  if (sx + width > source.width()) width = source.width() - sx;
  if (sy + height > source.height()) height = source.height() - sy;
  if (dx + width > dest.width()) width = dest.width() - dx;
  if (dy + height > dest.height()) height = dest.height() - dy;
  if (width <= 0 || height <= 0) return;
  constexpr QRgb kColourBits = 0x00ffffffu;
  for (int y = 0; y < height; ++y) {
    const QRgb* from = reinterpret_cast<const QRgb*>(source.constScanLine(sy + y)) + sx;
    QRgb* to = reinterpret_cast<QRgb*>(dest.scanLine(dy + y)) + dx;
    for (int x = 0; x < width; ++x) {
      QRgb s = from[x] & kColourBits;
      QRgb d = to[x] & kColourBits;
      QRgb result = op == RasterOp::Copy ? s : op == RasterOp::And ? (d & s) : (d ^ s);
      to[x] = 0xff000000u | result;
    }
  }
}

void ComposeBoard(QImage& view, const QImage& emptyBoard, const QImage& pieces,
                  const Position& pos, bool flipped) {
  BlitRaster(view, 0, 0, emptyBoard, 0, 0, kBoardPixels, kBoardPixels, RasterOp::Copy);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      PieceCode p = pos.board[21 + 10 * r + c].code;
      if (p < 0 || p >= kPieceCodes || p == Empty || p == Border) continue;
      int sx = SpriteColumn[p];
      int sy = p <= WhiteKing ? 0 : kSquareSize;
      int dx = kSquareSize * c, dy = kSquareSize * r;
      if (flipped) {
        dx = 7 * kSquareSize - dx;
        dy = 7 * kSquareSize - dy;
      }
      BlitRaster(view, dx, dy, pieces, sx, 2 * kSquareSize, kSquareSize, kSquareSize, RasterOp::And);
      BlitRaster(view, dx, dy, pieces, sx, sy, kSquareSize, kSquareSize, RasterOp::Xor);
      BlitRaster(view, dx, dy, pieces, sx, 2 * kSquareSize, kSquareSize, kSquareSize, RasterOp::Xor);
    }
  }
}
