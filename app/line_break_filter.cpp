#include "app/line_break_filter.h"

QValidator::State LineBreakFilter::validate(QString& input, int& position) const {
  for (qsizetype i = input.size(); i-- > 0;) {
    if (input[i] != u'\n' && input[i] != u'\r') continue;
    input.remove(i, 1);
    if (i < position) --position;
  }
  return Acceptable;
}
