// Arbitrary bytes as a query file: read, written back and read again, which
// must give the same queries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "replay/widgets/query_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const auto read = ReadQueryFile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  if (!read || read->queries.empty()) {
    return 0;
  }
  const auto again = ReadQueryFile(QueryFileText(read->queries));
  if (!again || again->queries.size() != read->queries.size() || !again->skipped.empty()) {
    std::abort();
  }
  for (size_t i = 0; i < read->queries.size(); i++) {
    const auto& a = *read->queries[i];
    const auto& b = *again->queries[i];
    if (a.info.filter != b.info.filter || a.info.type != b.info.type || a.visible != b.visible ||
        a.color != b.color) {
      std::abort();
    }
  }
  StatisticsFileText(read->queries);
  return 0;
}
