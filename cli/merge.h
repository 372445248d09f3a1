#pragma once
// The merge of a sharded run: its shards' result files joined, and the end
// block one run of all its games would have printed.

#include <cstdio>
#include <string>
#include <vector>

// Joins the result files of a sharded run and prints what one run of all
// its games would have printed at its end; with pgnOut, also writes the
// shards' PGN files (named in their result files) in schedule order.
// Returns the exit status: 0, 1 when a file cannot be read or written, 2
// when the result files are not the shards of one run.
int RunMerge(const std::vector<std::string>& files, const std::string& pgnOut, std::FILE* out, std::FILE* err);
