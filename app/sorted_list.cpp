#include "app/sorted_list.h"

#include <QListWidget>

int CompareListItems(const QString& a, const QString& b) {
  const int folded = QString::compare(a, b, Qt::CaseInsensitive);
  return folded != 0 ? folded : QString::compare(a, b, Qt::CaseSensitive);
}

int InsertSorted(QListWidget& list, const QString& text) {
  // Binary search for the first item that sorts after text.
  int low = 0;
  int high = list.count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (CompareListItems(list.item(middle)->text(), text) <= 0)
      low = middle + 1;
    else
      high = middle;
  }
  list.insertItem(low, text);
  return low;
}
