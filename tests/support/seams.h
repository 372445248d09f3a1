#pragma once
// Test answers for the program's message boxes and file dialogs: every box
// shown is recorded, and the answers come from a queue.

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/open_dialog.h"

struct ShownMessage {
  std::string text;
  std::string caption;
  MessageButtons buttons = MessageButtons::Ok;
  bool operator==(const ShownMessage&) const = default;
};

inline void PrintTo(const ShownMessage& message, std::ostream* out) {
  *out << "{\"" << message.text << "\", \"" << message.caption << "\""
       << (message.buttons == MessageButtons::YesNo ? ", Yes/No" : "") << "}";
}

// Installs itself for its lifetime and records every box shown.
class RecordingMessageBoxes : public MessageBoxes {
 public:
  RecordingMessageBoxes() { previous_ = SetMessageBoxes(this); }
  ~RecordingMessageBoxes() override { SetMessageBoxes(previous_); }
  RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
  RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

  MessageAnswer Show(const std::string& text, const std::string& caption,
                     MessageButtons buttons) override {
    shown.push_back({text, caption, buttons});
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    if (answers.empty()) return MessageAnswer::No;
    MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<ShownMessage> shown;
  std::deque<MessageAnswer> answers;  // for Yes/No questions; No when empty

 private:
  MessageBoxes* previous_;
};

class ScriptedFileDialogs : public FileDialogs {
 public:
  ScriptedFileDialogs() { previous_ = SetFileDialogs(this); }
  ~ScriptedFileDialogs() override { SetFileDialogs(previous_); }

  bool OpenFile(const OpenDialogRequest& request, std::string& path) override {
    requests.push_back(request);
    if (choices.empty()) return false;
    std::string choice = choices.front();
    choices.pop_front();
    if (choice.empty()) return false;  // an empty choice cancels
    path = choice;
    return true;
  }

  std::vector<OpenDialogRequest> requests;
  std::deque<std::string> choices;

 private:
  FileDialogs* previous_;
};
