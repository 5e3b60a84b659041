#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <virelle/expected.h>
#include <virelle/log_records.h>

namespace virelle {

// What a version-3 log holds: the tree XML rebuilt from its header, the node
// uids in file order (duplicates kept) and the transitions sorted by time.
struct FlatLog
{
  std::string tree_xml;
  std::vector<uint16_t> node_uids;
  std::vector<LogTransition> transitions;
};

// Fills `size` bytes at `into` with the next bytes of a log file, or fails
// with the reason.
using FlatLogSource = std::function<Valid(char* into, size_t size)>;
// Told the records read so far and their number, after each block of them.
using FlatLogProgress = std::function<void(uint64_t done, uint64_t total)>;

// Reads a version-3 log of `file_size` bytes front to back. The sizes are
// checked before the header is read, the header before any record, and the
// records are read in blocks straight into the transitions: at no time is the
// whole file held in memory.
Expected<FlatLog> ReadFlatLog(uint64_t file_size, const FlatLogSource& read, const FlatLogProgress& progress = {});

// The same on a whole log held in memory.
Expected<FlatLog> ReadFlatLog(std::string_view file);

}  // namespace virelle
