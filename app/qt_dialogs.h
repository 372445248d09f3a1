#pragma once
// The real message boxes and file dialogs, shown with Qt.

#include "platform/message_box.h"
#include "platform/open_dialog.h"

class QWidget;

class QtMessageBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(const std::string& text, const std::string& caption,
                     MessageButtons buttons) override;
};

class QtFileDialogs : public FileDialogs {
 public:
  bool OpenFile(const OpenDialogRequest& request, std::string& path) override;
};
