#pragma once
// The positions of the last EPD file loaded, one line each, and the one on
// the board.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kMaxPositions = 2048;       // lines read from one file
inline constexpr std::size_t kMaxPositionLength = 1023;  // characters kept of one line
// Bytes read from one file at most, so that a device or pipe that never
// ends cannot hold the window: room for every kept line at eight times the
// kept length.
inline constexpr std::size_t kMaxPositionFileBytes = kMaxPositions * (kMaxPositionLength + 1) * 8;

struct PositionList {
  // The lines of the last file, in file order. Entries after lastIndex may
  // hold lines of an earlier, longer file; they are never shown.
  std::array<std::string, kMaxPositions> entries;
  int32_t lastIndex = 0;     // index of the last entry taken from the file
  int32_t currentIndex = 0;  // index of the entry on the board
};

enum class PositionFileResult {
  Loaded,       // entries from 0 to lastIndex hold the file; currentIndex is 0
  CannotOpen,   // the file could not be opened or read; the list is unchanged
  NoPositions,  // the file holds no non-empty line; the list is unchanged
};

// Reads the EPD file at path into list: at most the first kMaxPositions
// lines, each cut to kMaxPositionLength characters (the rest of a longer
// line is dropped). A carriage return before a line feed is not part of the
// line; empty lines at the end are dropped, empty lines inside are entries.
// The reading ends after kMaxPositionFileBytes bytes, and at once where a
// pipe or device has nothing more to give (a named pipe is never waited
// for); the lines read until then are the file.
PositionFileResult LoadPositionFile(PositionList& list, const std::string& path);
