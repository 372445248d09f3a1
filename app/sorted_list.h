#pragma once
// List boxes that keep their items sorted the way the program's engine
// lists are sorted: case-insensitively, so "alpha" and "Beta" come in
// alphabetical order whatever their case.

#include <QString>

class QListWidget;

// Orders two item texts: case-insensitively first; texts that differ only
// in case are ordered case-sensitively so that the order never depends on
// the order of insertion. Negative, zero or positive as for strcmp.
int CompareListItems(const QString& a, const QString& b);

// Inserts text at its sorted place in list and returns its row.
int InsertSorted(QListWidget& list, const QString& text);
