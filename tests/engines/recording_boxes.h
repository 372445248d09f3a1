#pragma once
// Message boxes for tests: every box is recorded and answered Ok, and a
// temporary folder that cleans up after itself.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_box.h"

struct ShownMessage {
  std::string text;
  std::string caption;
  bool operator==(const ShownMessage&) const = default;
};

inline void PrintTo(const ShownMessage& message, std::ostream* out) {
  *out << "{\"" << message.text << "\", \"" << message.caption << "\"}";
}

// Installs itself for its lifetime and records every box shown.
class RecordingMessageBoxes : public MessageBoxes {
 public:
  RecordingMessageBoxes() : previous(SetMessageBoxes(this)) {}
  ~RecordingMessageBoxes() override { SetMessageBoxes(previous); }
  RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
  RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

  MessageAnswer Show(const std::string& text, const std::string& caption, MessageButtons) override {
    shown.push_back({text, caption});
    return MessageAnswer::Ok;
  }

  std::vector<ShownMessage> shown;

 private:
  MessageBoxes* previous;
};

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-engines-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string File(const std::string& name) const { return (path / name).string(); }

  // Names of everything in the folder.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(path))
      names.push_back(item.path().filename().string());
    return names;
  }

  std::filesystem::path path;
};

inline void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
