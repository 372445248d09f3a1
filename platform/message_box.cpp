#include "platform/message_box.h"

#include <atomic>

namespace {
std::atomic<MessageBoxes*> installedBoxes{nullptr};
}

MessageBoxes* SetMessageBoxes(MessageBoxes* boxes) { return installedBoxes.exchange(boxes); }

MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                          MessageButtons buttons) {
  MessageBoxes* boxes = installedBoxes.load();
  if (!boxes) return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
  return boxes->Show(text, caption, buttons);
}
