#pragma once

#include <cstdint>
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

// Reads a whole version-3 log held in memory. `file` must start at an address
// aligned to 4 bytes, as every heap buffer is.
Expected<FlatLog> ReadFlatLog(std::string_view file);

}  // namespace virelle
