/*
 * Shows Qt message boxes and open-file dialogs for the program's platform interfaces. Byte strings
 * become QString through the local 8-bit encoding, and the chosen path goes back the same way.
 */
#include "app/qt_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "app/plain_text.h"

namespace {
QString FromBytes(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

MessageAnswer QtMessageBoxes::Show(const std::string& text, const std::string& caption,
                                   MessageButtons buttons) {
  // The box is parented to the active window, so it stays above that window.
  QMessageBox box(QApplication::activeWindow());
  // Captions and texts carry engine output and names from files as they are.
  box.setWindowTitle(LiteralWindowTitle(FromBytes(caption)));
  box.setTextFormat(Qt::PlainText);
  box.setText(FromBytes(text));
  if (buttons == MessageButtons::YesNo) {
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Any way of closing the box other than the Yes button counts as No.
    return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  // Returns Ok however the box is closed.
  return MessageAnswer::Ok;
}

bool QtFileDialogs::OpenFile(const OpenDialogRequest& request, std::string& path) {
  // The dialog starts in the working directory and never changes it.
  QFileDialog dialog(QApplication::activeWindow(), QString(), QDir::currentPath());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Example: filterName "EPD files" with pattern "*.epd" gives "EPD files (*.epd)".
  dialog.setNameFilter(FromBytes(request.filterName) + " (" + FromBytes(request.filterPattern) + ")");
  if (!request.defaultExt.empty()) dialog.setDefaultSuffix(FromBytes(request.defaultExt));
  // On cancel or an empty selection, path is left untouched.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // Example: "/w/./x/../b.epd" becomes "/w/b.epd".
  QByteArray chosen = QDir::cleanPath(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath()).toLocal8Bit();
  path.assign(chosen.constData(), static_cast<std::size_t>(chosen.size()));
  return true;
}
