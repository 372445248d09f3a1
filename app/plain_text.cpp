/*
 * Keeps outside text literal: labels are switched to plain text, and each "[*]" in a window title
 * is doubled.
 */
#include "app/plain_text.h"

#include <QLabel>
#include <QWidget>

void MakeLabelsPlain(QWidget& window) {
  for (QLabel* label : window.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

QString LiteralWindowTitle(const QString& text) {
  QString title = text;
  return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}
