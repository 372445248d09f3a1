#pragma once
// Modal message boxes behind a seam: the program shows them through
// ShowMessage, tests install their own MessageBoxes to answer them.

#include <string>

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows text under caption and returns the button pressed. Called on the
  // UI thread only.
  virtual MessageAnswer Show(const std::string& text, const std::string& caption,
                             MessageButtons buttons) = 0;
};

// Installs the message boxes used from now on (nullptr: none, every box is
// answered Ok/No without showing anything). Returns the previous one.
MessageBoxes* SetMessageBoxes(MessageBoxes* boxes);

// Shows a modal message box through the installed MessageBoxes.
MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                          MessageButtons buttons = MessageButtons::Ok);
