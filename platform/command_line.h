#pragma once
// Turning an engine's executable path and command line into what the
// process start needs: the argument vector, the file to run and the folder
// to run it in. No shell is ever involved.

#include <string>
#include <vector>

// Splits a command line into arguments. Blanks (space, tab and the other
// white-space characters) separate arguments; a double quote starts or ends
// a quoted stretch in which blanks belong to the argument. The quotes
// themselves are dropped, so "" gives an empty argument and a"b c"d gives
// "ab cd". There are no escape characters: a backslash is an ordinary
// character. An unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The program's working directory, or empty when it cannot be read.
std::string WorkingDirectory();

// The folder part of an executable path: everything up to and including
// the last "/", or empty when there is none.
std::string FolderOf(const std::string& path);

// Where and how a child process runs.
struct ResolvedExecutable {
  std::string file;    // the file to execute
  std::string folder;  // the child's working folder; empty: the program's own
};

// Resolves an executable path. A path without a "/" is looked up on PATH
// the way a shell does (an empty PATH entry means the working directory;
// without PATH the system's default path is searched) and runs in the
// program's working directory. A path with a "/" is used as given, made
// absolute against the program's working directory when relative, and
// runs in its own folder. Returns false, with errno set, when nothing
// runnable is found on PATH or the path is empty.
bool ResolveExecutable(const std::string& executable, ResolvedExecutable& out);
