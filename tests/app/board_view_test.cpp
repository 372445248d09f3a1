// The board picture: square colours, where the pieces land, the mask
// composition and the flipped view.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "app/board_view.h"
#include "rules/game_record.h"
#include "rules/position.h"

namespace {

constexpr QRgb kLight = 0xffdcdcdcu;  // RGB (220, 220, 220)
constexpr QRgb kDark = 0xff969696u;   // RGB (150, 150, 150)

class BoardViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pieces = LoadPieceSheet();
    ASSERT_EQ(pieces.size(), QSize(350, 150));
    emptyBoard = PaintEmptyBoard();
    view = QImage(kBoardPixels, kBoardPixels, QImage::Format_RGB32);
    SetupPosition(position, history, InitialFen);
  }

  QImage Compose(bool flipped) {
    ComposeBoard(view, emptyBoard, pieces, position, flipped);
    return view.copy();
  }

  // The cell as the mask says it must look: the piece's own pixel inside
  // the outline, the board's pixel outside it.
  QImage ExpectedCell(PieceCode code, QRgb squareColour) {
    QImage cell(kSquareSize, kSquareSize, QImage::Format_RGB32);
    int sx = SpriteColumn[code], sy = code <= WhiteKing ? 0 : kSquareSize;
    for (int y = 0; y < kSquareSize; ++y)
      for (int x = 0; x < kSquareSize; ++x) {
        bool inside = (pieces.pixel(sx + x, 2 * kSquareSize + y) & 0xffffff) == 0;
        cell.setPixel(x, y, inside ? pieces.pixel(sx + x, sy + y) : squareColour);
      }
    return cell;
  }

  static QImage Cell(const QImage& image, int x, int y) { return image.copy(x, y, kSquareSize, kSquareSize); }

  QImage pieces, emptyBoard, view;
  Position position;
  GameHistory history;
};

TEST_F(BoardViewTest, EmptyBoardHasLightTopLeftAndAlternates) {
  struct Case { int x, y; QRgb colour; } cases[] = {
      {0, 0, kLight}, {49, 49, kLight}, {50, 0, kDark}, {0, 50, kDark},
      {0, 350, kDark}, {399, 399, kLight}, {350, 0, kDark}, {399, 0, kDark},
  };
  for (const Case& c : cases) EXPECT_EQ(emptyBoard.pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
}

TEST_F(BoardViewTest, SheetUsesOnlyBlackAndWhiteAndMasksCoverEveryPiecePixel) {
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 350; ++x) {
      QRgb p = pieces.pixel(x, y) & 0xffffff;
      ASSERT_TRUE(p == 0 || p == 0xffffff) << x << "," << y;
    }
  // Outside its mask a piece cell is white, so the two XORs cancel there.
  for (int column = 0; column < 6; ++column)
    for (int row = 0; row < 2; ++row)
      for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
          bool outside = (pieces.pixel(column * 50 + x, 100 + y) & 0xffffff) != 0;
          if (outside) {
            ASSERT_EQ(pieces.pixel(column * 50 + x, row * 50 + y) & 0xffffff, 0xffffffu);
          }
        }
}

TEST_F(BoardViewTest, InitialPositionUnflipped) {
  QImage picture = Compose(false);
  EXPECT_EQ(Cell(picture, 200, 350), ExpectedCell(WhiteKing, kDark));   // e1
  EXPECT_EQ(Cell(picture, 200, 0), ExpectedCell(BlackKing, kLight));    // e8
  EXPECT_EQ(Cell(picture, 0, 0), ExpectedCell(BlackRook, kLight));      // a8
  EXPECT_EQ(Cell(picture, 150, 300), ExpectedCell(WhitePawn, kDark));   // d2
  // a4 is empty: the board shows through unchanged.
  EXPECT_EQ(Cell(picture, 0, 200), Cell(emptyBoard, 0, 200));
  EXPECT_NE(Cell(picture, 200, 350), Cell(emptyBoard, 200, 350));
}

TEST_F(BoardViewTest, InitialPositionFlipped) {
  QImage picture = Compose(true);
  EXPECT_EQ(Cell(picture, 150, 0), ExpectedCell(WhiteKing, kDark));     // e1 at the top
  EXPECT_EQ(Cell(picture, 150, 350), ExpectedCell(BlackKing, kLight));  // e8 at the bottom
  EXPECT_EQ(Cell(picture, 350, 0), ExpectedCell(WhiteRook, kDark));     // a1 at the top right, dark
}

TEST_F(BoardViewTest, FlippingTwiceRestoresThePicture) {
  QImage plain = Compose(false);
  Compose(true);
  EXPECT_EQ(Compose(false), plain);
}

TEST_F(BoardViewTest, EmptyAndBorderSquaresDrawNothing) {
  SetupPosition(position, history, "8/8/8/8/8/8/8/8 w - -");
  position.board[44].code = Border;  // d6 marked off the board
  EXPECT_EQ(Compose(false), emptyBoard);
}

TEST_F(BoardViewTest, EveryComposeStartsFromTheEmptyBoard) {
  Compose(false);
  SetupPosition(position, history, "4k3/8/8/8/8/8/8/4K3 w - -");
  QImage picture = Compose(false);
  EXPECT_EQ(Cell(picture, 0, 0), Cell(emptyBoard, 0, 0));  // the a8 rook is gone
}

TEST(RasterOpTest, OperatesOnColourBitsAndClipsToBothImages) {
  QImage dest(4, 4, QImage::Format_RGB32);
  dest.fill(qRgb(0xf0, 0x0f, 0xaa));
  QImage source(2, 2, QImage::Format_RGB32);
  source.fill(qRgb(0xff, 0xff, 0x0f));
  BlitRaster(dest, 0, 0, source, 0, 0, 2, 2, RasterOp::And);
  EXPECT_EQ(dest.pixel(0, 0), qRgb(0xf0, 0x0f, 0x0a));
  BlitRaster(dest, 0, 0, source, 0, 0, 2, 2, RasterOp::Xor);
  EXPECT_EQ(dest.pixel(1, 1), qRgb(0x0f, 0xf0, 0x05));
  // Out of range on every side: nothing outside either image is touched.
  BlitRaster(dest, 3, 3, source, 0, 0, 50, 50, RasterOp::Copy);
  EXPECT_EQ(dest.pixel(3, 3), qRgb(0xff, 0xff, 0x0f));
  BlitRaster(dest, -5, -5, source, 0, 0, 2, 2, RasterOp::Copy);
  EXPECT_EQ(dest.pixel(0, 0), qRgb(0x0f, 0xf0, 0x05));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
