#include "app/fonts.h"

#include <QHash>

namespace {
QString FreeFamily(const QString& designName) {
  static const QHash<QString, QString> families = {
      {"MS Sans Serif", "Liberation Sans"},
      {"Arial", "Liberation Sans"},
      {"Arial Narrow", "Liberation Sans Narrow"},
      {"Abadi MT Condensed Light", "Liberation Sans Narrow"},
      {"Times New Roman", "Liberation Serif"},
      {"Lucida Sans", "DejaVu Sans"},
      {"Lucida Handwriting", "DejaVu Sans"},
  };
  return families.value(designName, designName);
}
}  // namespace

QFont DesignFont(const QString& designName, int pixelSize, bool bold, bool italic) {
  QFont font(FreeFamily(designName));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}
