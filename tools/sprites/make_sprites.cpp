// Draws the program's artwork from the chess glyphs of the free DejaVu Sans
// font: the 350 x 150 piece sprite sheet (black and white only) and the
// About box picture.
//
//   make-sprites <pieces.png> <program.png>
//
// Sheet layout: row y = 0 white pieces, y = 50 black pieces, y = 100 masks;
// columns x = 0 king, 50 queen, 100 knight, 150 bishop, 200 rook, 250 pawn,
// 300 spare art that the board never draws. A piece cell is white outside
// the piece; a mask cell is black inside the piece's outline (outline
// included) and white outside, and one mask serves both colours.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <deque>
#include <vector>

namespace {

constexpr int kCell = 50;
constexpr int kGlyphPixels = 44;
constexpr QRgb kBlack = 0xff000000u;
constexpr QRgb kWhite = 0xffffffffu;

// Renders one glyph centred in a cell, thresholded to black on white.
QImage RenderGlyph(char32_t codePoint) {
  QImage image(kCell, kCell, QImage::Format_RGB32);
  image.fill(kWhite);
  QPainter painter(&image);
  QFont font("DejaVu Sans");
  font.setPixelSize(kGlyphPixels);
  font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(0, 0, kCell, kCell), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
  painter.end();
  for (int y = 0; y < kCell; ++y)
    for (int x = 0; x < kCell; ++x)
      image.setPixel(x, y, qGray(image.pixel(x, y)) < 128 ? kBlack : kWhite);
  return image;
}

// Marks every pixel that white pixels connect to the cell's edge: the
// outside of the outline.
std::vector<bool> Outside(const QImage& outline) {
  std::vector<bool> outside(kCell * kCell, false);
  std::deque<QPoint> queue;
  auto push = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= kCell || y >= kCell) return;
    if (outside[y * kCell + x] || outline.pixel(x, y) == kBlack) return;
    outside[y * kCell + x] = true;
    queue.emplace_back(x, y);
  };
  for (int i = 0; i < kCell; ++i) {
    push(i, 0); push(i, kCell - 1); push(0, i); push(kCell - 1, i);
  }
  while (!queue.empty()) {
    QPoint p = queue.front();
    queue.pop_front();
    push(p.x() + 1, p.y()); push(p.x() - 1, p.y()); push(p.x(), p.y() + 1); push(p.x(), p.y() - 1);
  }
  return outside;
}

void DrawColumn(QImage& sheet, int column, char32_t whiteGlyph, char32_t blackGlyph) {
  QImage white = RenderGlyph(whiteGlyph);
  QImage black = RenderGlyph(blackGlyph);
  // The union of both silhouettes, so that one mask fits both colours.
  QImage both(kCell, kCell, QImage::Format_RGB32);
  for (int y = 0; y < kCell; ++y)
    for (int x = 0; x < kCell; ++x)
      both.setPixel(x, y, (white.pixel(x, y) == kBlack || black.pixel(x, y) == kBlack) ? kBlack : kWhite);
  std::vector<bool> outside = Outside(both);
  const int x0 = column * kCell;
  for (int y = 0; y < kCell; ++y) {
    for (int x = 0; x < kCell; ++x) {
      bool in = !outside[y * kCell + x];
      sheet.setPixel(x0 + x, y, in ? white.pixel(x, y) : kWhite);
      sheet.setPixel(x0 + x, kCell + y, in ? black.pixel(x, y) : kWhite);
      sheet.setPixel(x0 + x, 2 * kCell + y, in ? kBlack : kWhite);
    }
  }
}

QImage PieceSheet() {
  QImage sheet(7 * kCell, 3 * kCell, QImage::Format_RGB32);
  sheet.fill(kWhite);
  // King, queen, knight, bishop, rook, pawn: U+2654.. white, U+265A.. black.
  const char32_t white[6] = {0x2654, 0x2655, 0x2658, 0x2657, 0x2656, 0x2659};
  const char32_t black[6] = {0x265A, 0x265B, 0x265E, 0x265D, 0x265C, 0x265F};
  for (int column = 0; column < 6; ++column) DrawColumn(sheet, column, white[column], black[column]);
  // Spare art in the last column: a ringed "Q", never drawn on the board.
  QImage spare = RenderGlyph(U'Q');
  for (int y = 0; y < kCell; ++y)
    for (int x = 0; x < kCell; ++x) {
      int dx = x - kCell / 2, dy = y - kCell / 2;
      int r2 = dx * dx + dy * dy;
      bool ring = r2 >= 21 * 21 && r2 <= 23 * 23;
      sheet.setPixel(6 * kCell + x, y, (ring || spare.pixel(x, y) == kBlack) ? kBlack : kWhite);
    }
  return sheet;
}

// The About box picture: a white knight on a teal field with the program's
// initial.
QImage ProgramPicture() {
  QImage image(97, 81, QImage::Format_RGB32);
  image.fill(QColor(0, 128, 128));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font("DejaVu Sans");
  font.setPixelSize(64);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, 70, 81), Qt::AlignCenter, QString::fromUcs4(U"\u265E", 1));
  QFont letter("DejaVu Sans");
  letter.setPixelSize(30);
  letter.setBold(true);
  painter.setFont(letter);
  painter.setPen(QColor(255, 255, 0));
  painter.drawText(QRect(60, 40, 37, 41), Qt::AlignCenter, "Q");
  painter.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-sprites <pieces.png> <program.png>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!PieceSheet().save(QString::fromLocal8Bit(argv[1]), "PNG") ||
      !ProgramPicture().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "make-sprites: cannot write the pictures\n");
    return 1;
  }
  return 0;
}
