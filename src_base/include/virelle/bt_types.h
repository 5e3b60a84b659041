#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

// The closed value sets shared with the runtime. The numbers travel in files,
// monitor replies and logs: never renumber them.
namespace BT {

enum class NodeType : uint32_t
{
  UNDEFINED = 0,
  ACTION = 1,
  CONDITION = 2,
  CONTROL = 3,
  DECORATOR = 4,
  SUBTREE = 5,
};

enum class NodeStatus : uint32_t
{
  IDLE = 0,
  RUNNING = 1,
  SUCCESS = 2,
  FAILURE = 3,
  SKIPPED = 4,
  // 10 + the status the node had before it went idle
  IDLE_FROM_RUNNING = 11,
  IDLE_FROM_SUCCESS = 12,
  IDLE_FROM_FAILURE = 13,
};

enum class PortDirection : uint32_t
{
  INPUT = 0,
  OUTPUT = 1,
  INOUT = 2,
  REMAP = 3,
};

enum BTFormat : uint32_t
{
  ARBRX_3 = 3,
  ARBRX_4 = 4,
};

using NodeStatusMap = std::unordered_map<uint16_t, NodeStatus>;

// Static texts, or nullptr for values outside the tables.
const char* toStr(const NodeType& type);
const char* toStr(const NodeStatus& status);
const char* toStr(const PortDirection& direction);

// Sets `status` only for "IDLE", "RUNNING", "SUCCESS", "FAILURE" or "SKIPPED".
void fromString(const std::string& text, NodeStatus& status);

}  // namespace BT

using Microseconds = std::chrono::microseconds;

namespace virelle {

// The format in force for the whole program; written only by the format switch.
extern BT::BTFormat BTFormat;

}  // namespace virelle
