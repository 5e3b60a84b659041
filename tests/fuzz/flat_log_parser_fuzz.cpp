// Arbitrary bytes read as a version-3 log, front to back as the log plug-in
// reads a file: size checks, verification, tree XML and records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "flat_log_reader.h"
#include "fuzz_entry.h"

std::string FuzzInputError(const uint8_t* data, size_t size)
{
  const auto log = virelle::ReadFlatLog(std::string_view(reinterpret_cast<const char*>(data), size));
  return log ? std::string() : log.error();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  (void)FuzzInputError(data, size);
  return 0;
}
