#pragma once
// The board picture: the empty board painted once, and the pieces of a
// position laid over a copy of it from the sprite sheet through masks.

#include <QImage>

#include "rules/position.h"

inline constexpr int kSquareSize = 50;
inline constexpr int kBoardPixels = 8 * kSquareSize;

// x offset of each piece code's cell in the sprite sheet (the row gives the
// colour); empty and border codes are never drawn.
extern const int SpriteColumn[kPieceCodes];

// Returns the embedded 350 x 150 sprite sheet as a 32-bit image.
QImage LoadPieceSheet();

// Makes the embedded pictures available under ":/assets/".
void InitAssets();

// Returns the empty board: light squares RGB (220, 220, 220) where row +
// column is even, dark RGB (150, 150, 150) where it is odd.
QImage PaintEmptyBoard();

// Rebuilds view from the empty board and the pieces of pos; flipped turns
// the picture by 180 degrees. view must be a 400 x 400 32-bit image and
// pieces the 350 x 150 sprite sheet.
void ComposeBoard(QImage& view, const QImage& emptyBoard, const QImage& pieces,
                  const Position& pos, bool flipped);

// The three raster operations on the colour bits of 32-bit pixels: copy,
// AND and XOR of the source rectangle at (sx, sy) onto dest at (dx, dy).
enum class RasterOp { Copy, And, Xor };
void BlitRaster(QImage& dest, int dx, int dy, const QImage& source, int sx, int sy,
                int width, int height, RasterOp op);
