// Arbitrary bytes as a hook-set file. A set that reads is written again and
// must read back to as many hooks with the same fields; the error reported is
// the reader's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "monitor/hook_set_file.h"

#include "fuzz_entry.h"

namespace {

bool SameEntry(const HookSetEntry& a, const HookSetEntry& b)
{
  return a.treeName == b.treeName && a.nodeName == b.nodeName && a.hook->node_uid == b.hook->node_uid &&
         a.hook->mode == b.hook->mode && a.hook->position == b.hook->position &&
         a.hook->enabled == b.hook->enabled && a.hook->remove_when_done == b.hook->remove_when_done &&
         a.hook->desired_status == b.hook->desired_status;
}

}  // namespace

std::string FuzzInputError(const uint8_t* data, size_t size)
{
  const auto entries = ParseHookSet(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entries) {
    return entries.error();
  }
  const QByteArray text = HookSetText(*entries);
  const auto again = ParseHookSet(std::string_view(text.constData(), size_t(text.size())));
  if (!again || again->size() != entries->size()) {
    std::abort();
  }
  for (size_t i = 0; i < entries->size(); i++) {
    if (!SameEntry((*entries)[i], (*again)[i])) {
      std::abort();
    }
  }
  return {};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  (void)FuzzInputError(data, size);
  return 0;
}
