#pragma once
// Text from outside the program (engine output, names from the settings,
// tournament and position files, the user's fields) is shown exactly as it
// is: never read as rich text, never with a title placeholder expanded.

#include <QString>

class QWidget;

// Makes every label inside window show its text as plain text. Call once
// the window's labels are made.
void MakeLabelsPlain(QWidget& window);

// The window title that shows text exactly: Qt reads "[*]" in a title as a
// placeholder for the modified mark and drops it, so each one is doubled.
QString LiteralWindowTitle(const QString& text);
