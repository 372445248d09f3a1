// The real message boxes: outside text in their texts and captions is
// shown exactly as it is, and the button pressed is the answer.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <string>

#include "app/plain_text.h"
#include "app/qt_dialogs.h"

namespace {

// What the box looked like when it was up.
struct SeenBox {
  bool seen = false;
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  QString windowTitle;  // as handed to the platform window
};

// Once a message box is up, records it and presses press.
void PressWhenUp(SeenBox& seen, QMessageBox::StandardButton press, int delay = 0) {
  QTimer::singleShot(delay, [&seen, press] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->windowHandle()) {
      PressWhenUp(seen, press, 5);
      return;
    }
    seen = {true, box->textFormat(), box->text(), box->windowHandle()->title()};
    box->button(press)->click();
  });
}

// Shows a box through QtMessageBoxes, records it and presses press.
MessageAnswer ShowAndPress(const std::string& text, const std::string& caption, MessageButtons buttons,
                           SeenBox& seen, QMessageBox::StandardButton press) {
  PressWhenUp(seen, press);
  QtMessageBoxes boxes;
  return boxes.Show(text, caption, buttons);
}

TEST(QtMessageBoxes, TextAndCaptionAreShownExactlyAsGiven) {
  struct Case {
    const char* what;
    std::string text, caption;
  };
  const Case cases[] = {
      {"markup from an engine", "Illegal move: <b>e9</b> &amp;", "Illegal move"},
      {"an engine name as the caption", "Already defined engine", "Deep <i>Q</i> [*]"},
      {"two placeholders", "Unknown engine", "[*][*] x [*]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeenBox seen;
    EXPECT_EQ(ShowAndPress(c.text, c.caption, MessageButtons::Ok, seen, QMessageBox::Ok), MessageAnswer::Ok);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.text, QString::fromStdString(c.text));
    EXPECT_EQ(seen.windowTitle, QString::fromStdString(c.caption));
  }
}

TEST(QtMessageBoxes, AQuestionIsAnsweredByTheButtonPressed) {
  SeenBox seen;
  EXPECT_EQ(ShowAndPress("Process not terminated. Kill it?", "Error", MessageButtons::YesNo, seen, QMessageBox::Yes),
            MessageAnswer::Yes);
  EXPECT_EQ(seen.windowTitle, "Error");
  EXPECT_EQ(ShowAndPress("Process not terminated. Kill it?", "Error", MessageButtons::YesNo, seen, QMessageBox::No),
            MessageAnswer::No);
}

TEST(LiteralWindowTitle, EveryPlaceholderIsShownAsWritten) {
  const char* titles[] = {"Plain", "[*]", "a[*]b", "[*][*]", "[[*]*]", "x [*] [*][*]"};
  QWidget window;
  window.show();
  ASSERT_NE(window.windowHandle(), nullptr);
  for (const char* title : titles) {
    window.setWindowTitle(LiteralWindowTitle(title));
    EXPECT_EQ(window.windowHandle()->title(), title);
  }
}

}  // namespace
