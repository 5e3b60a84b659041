#pragma once

#include <cstdint>
#include <string>

#include "virelle/bt_types.h"

namespace virelle {

// One port of a node model.
struct PortModel
{
  std::string name;
  BT::PortDirection direction = BT::PortDirection::INPUT;
  std::string default_value;
  std::string type_id;
  std::string description;

  // By direction, then by name byte by byte.
  bool operator<(PortModel other) const;

  static PortModel createSubtreeRemap(const std::string& name);
};

uint64_t GetHash(const PortModel& port);

}  // namespace virelle
