#pragma once
// The main window's one file-open dialog, shared by the position files, the
// engine picker and the tournament file. Each user sets Filter, DefaultExt
// and the options before Execute; FileName keeps the last choice. The
// dialog never changes the working directory.

#include <string>

struct OpenDialogRequest {
  std::string filterName;     // "Position files"
  std::string filterPattern;  // "*.epd"; "*" shows every file
  std::string defaultExt;     // added to a typed name without one; may be empty
  bool fileMustExist = true;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Returns true and sets path (absolute) when the user chose a file.
  virtual bool OpenFile(const OpenDialogRequest& request, std::string& path) = 0;
};

FileDialogs* SetFileDialogs(FileDialogs* dialogs);

struct OpenDialog {
  OpenDialogRequest request;
  std::string FileName;
  // Shows the dialog; true when a file was chosen (then in FileName).
  bool Execute();
};
