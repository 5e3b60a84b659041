// Arbitrary bytes read as a whole version-3 log, as the log plug-in reads a
// file it has loaded: header checks, verification, tree XML and records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "flat_log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // a buffer of its own, aligned as the plug-in's file buffer is
  const std::string file(reinterpret_cast<const char*>(data), size);
  (void)virelle::ReadFlatLog(file);
  return 0;
}
