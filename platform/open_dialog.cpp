#include "platform/open_dialog.h"

#include <atomic>

namespace {
std::atomic<FileDialogs*> installedDialogs{nullptr};
}

FileDialogs* SetFileDialogs(FileDialogs* dialogs) { return installedDialogs.exchange(dialogs); }

bool OpenDialog::Execute() {
  FileDialogs* dialogs = installedDialogs.load();
  std::string path;
  if (!dialogs || !dialogs->OpenFile(request, path)) return false;
  FileName = path;
  return true;
}
