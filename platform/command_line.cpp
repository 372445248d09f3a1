#include "platform/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// True when path names a regular file this process may execute.
bool IsRunnableFile(const std::string& path, bool& existsButDenied) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0) return true;
  existsButDenied = true;
  return false;
}

// The search path: PATH, or the system's default when PATH is not set.
std::string SearchPath() {
  if (const char* path = std::getenv("PATH")) return path;
  size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string path(size, '\0');
  confstr(_CS_PATH, path.data(), size);
  path.resize(size - 1);
  return path;
}

}  // namespace

std::string WorkingDirectory() {
  std::string buffer(256, '\0');
  while (true) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> arguments;
  size_t i = 0;
  const size_t n = commandLine.size();
  while (true) {
    while (i < n && IsBlank(commandLine[i])) ++i;
    if (i == n) break;
    std::string argument;
    bool quoted = false;
    for (; i < n && (quoted || !IsBlank(commandLine[i])); ++i) {
      if (commandLine[i] == '"')
        quoted = !quoted;
      else
        argument += commandLine[i];
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ResolveExecutable(const std::string& executable, ResolvedExecutable& out) {
  out = ResolvedExecutable{};
  if (executable.empty()) {
    errno = ENOENT;
    return false;
  }

  if (executable.find('/') != std::string::npos) {
    // The child changes folder before it runs the file, so a relative path
    // must not be read against the new folder.
    out.file = executable;
    if (executable[0] != '/') {
      std::string cwd = WorkingDirectory();
      if (cwd.empty()) return false;
      out.file = cwd + (cwd.back() == '/' ? "" : "/") + executable;
    }
    out.folder = FolderOf(out.file);
    return true;
  }

  const std::string path = SearchPath();
  bool denied = false;
  size_t start = 0;
  while (true) {
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + executable;
    if (IsRunnableFile(candidate, denied)) {
      out.file = candidate;
      return true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  errno = denied ? EACCES : ENOENT;
  return false;
}
