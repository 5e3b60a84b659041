// Arbitrary bytes read as a whole version-3 log, as the log plug-in reads a
// file it has loaded: header checks, verification, tree XML and records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "flat_log_reader.h"
#include "fuzz_entry.h"

std::string FuzzInputError(const uint8_t* data, size_t size)
{
  // a buffer of its own, aligned as the plug-in's file buffer is
  const std::string file(reinterpret_cast<const char*>(data), size);
  const auto log = virelle::ReadFlatLog(file);
  return log ? std::string() : log.error();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  (void)FuzzInputError(data, size);
  return 0;
}
