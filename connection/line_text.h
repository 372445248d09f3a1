#pragma once
// Small text routines for engine output: cutting received data into lines,
// recognising move lines and reading signed integers.

#include <cstdint>

// True for any byte other than the terminating zero whose value, read as a
// signed 8-bit number, is at most 32: control characters, the space and
// every byte from 128 to 255.
inline bool IsBlank(char c) { return c != '\0' && static_cast<signed char>(c) <= 32; }

// Cuts the next complete line off the zero-terminated data at cursor, in
// place. On success the line runs from the old cursor to a zero written over
// its line end, the cursor stands just behind that line end, and the result
// is true. CR LF, a lone CR and a lone LF each end one line; a CR that is the
// last byte of the data ends its line at once. Returns false, leaving the
// cursor and the data untouched, when no complete line is left.
bool SplitLine(char*& cursor);

// Returns where the move text of a move line begins ("move e2e4" or
// "12. ... e7e5", blanks in front allowed), or nullptr when the line is not a
// move line. The move text runs to the end of the line and may be empty.
const char* FindMoveText(const char* line);

// Reads a decimal integer with an optional sign from text, starting at
// position and skipping blanks first. Moves position onto the first byte
// after the number and returns its value. When no sign or digit is found,
// position becomes 0 and the result is 0; a sign without digits gives 0 with
// position just behind the sign. Values beyond 64 bits saturate.
int64_t ParseSignedInt(const char* text, int& position);
