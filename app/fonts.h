#pragma once
// The program's fonts. The window designs name Windows fonts; on Linux they
// map to near free fonts of the same pixel size.

#include <QFont>
#include <QString>

// Returns the font for a design font name at a pixel size.
QFont DesignFont(const QString& designName, int pixelSize, bool bold = false, bool italic = false);
