// Arbitrary bytes as a hook-set file; a set that reads is written and must
// read back to as many hooks with the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "monitor/hook_set_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const auto entries = ParseHookSet(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entries) {
    return 0;
  }
  const QByteArray text = HookSetText(*entries);
  const auto again = ParseHookSet(std::string_view(text.constData(), size_t(text.size())));
  if (!again || again->size() != entries->size()) {
    std::abort();
  }
  for (size_t i = 0; i < entries->size(); i++) {
    const auto& a = (*entries)[i];
    const auto& b = (*again)[i];
    if (a.treeName != b.treeName || a.nodeName != b.nodeName || a.hook->node_uid != b.hook->node_uid ||
        a.hook->mode != b.hook->mode || a.hook->position != b.hook->position ||
        a.hook->enabled != b.hook->enabled || a.hook->remove_when_done != b.hook->remove_when_done ||
        a.hook->desired_status != b.hook->desired_status) {
      std::abort();
    }
  }
  return 0;
}
