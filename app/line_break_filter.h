#pragma once
// Keeps line breaks out of a one-line field: a pasted line break would
// split the value over two lines of the file it is saved to and spoil every
// record after it. Typed text is never affected; pasted text loses its line
// breaks.

#include <QValidator>

class LineBreakFilter : public QValidator {
 public:
  using QValidator::QValidator;

  // Removes every carriage return and line feed from input, moving position
  // back over those before it. Always Acceptable.
  State validate(QString& input, int& position) const override;
};
