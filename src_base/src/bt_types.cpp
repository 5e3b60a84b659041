/*
 * Turns node types, statuses and port directions into text and reads status names back. The toStr
 * functions return null for a value they don't know, so a caller has to test the result before
 * building a string from it, as Hook::toJson does. The XML format setting also gets its storage
 * and starting value here.
 */
#include "virelle/bt_types.h"

#include <array>
#include <string_view>

namespace BT {

const char* toStr(const NodeType& type)
{
  // Indexed by the enum's number, so the texts have to stay in the order of the enumerators.
  static constexpr std::array<const char*, 6> texts = {
      "Undefined", "Action", "Condition", "Control", "Decorator", "SubTree"};
  const auto index = static_cast<uint32_t>(type);
  return index < texts.size() ? texts[index] : nullptr;
}

const char* toStr(const NodeStatus& status)
{
  switch(status)
  {
    case NodeStatus::IDLE: return "IDLE";
    case NodeStatus::RUNNING: return "RUNNING";
    case NodeStatus::SUCCESS: return "SUCCESS";
    case NodeStatus::FAILURE: return "FAILURE";
    case NodeStatus::SKIPPED: return "SKIPPED";
    case NodeStatus::IDLE_FROM_RUNNING: return "IDLE_FROM_RUNNING";
    case NodeStatus::IDLE_FROM_SUCCESS: return "IDLE_FROM_SUCCESS";
    case NodeStatus::IDLE_FROM_FAILURE: return "IDLE_FROM_FAILURE";
  }
  return nullptr;
}

const char* toStr(const PortDirection& direction)
{
  static constexpr std::array<const char*, 4> texts = {"Input", "Output", "InOut", "Remapping"};
  const auto index = static_cast<uint32_t>(direction);
  return index < texts.size() ? texts[index] : nullptr;
}

// Matches whole names exactly and leaves `status` untouched for other text, such as "running" or
// "IDLE_FROM_RUNNING"; Hook::fromJson then keeps the status it had.
void fromString(const std::string& text, NodeStatus& status)
{
  static constexpr std::array<std::pair<std::string_view, NodeStatus>, 5> names = {{
      {"IDLE", NodeStatus::IDLE},
      {"RUNNING", NodeStatus::RUNNING},
      {"SUCCESS", NodeStatus::SUCCESS},
      {"FAILURE", NodeStatus::FAILURE},
      {"SKIPPED", NodeStatus::SKIPPED},
  }};
  for(const auto& [name, value] : names)
  {
    if(text == name)
    {
      status = value;
      return;
    }
  }
}

}  // namespace BT

namespace virelle {

BT::BTFormat BTFormat = BT::ARBRX_4;

}  // namespace virelle
