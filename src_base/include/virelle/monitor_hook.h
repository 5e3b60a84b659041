#pragma once

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "virelle/bt_types.h"

namespace virelle::Monitor {

using json = nlohmann::json;

// One decoded blackboard reply.
using Blackboard = nlohmann::json;

// A breakpoint or a replacement of one node's result.
struct Hook
{
  using Ptr = std::shared_ptr<Hook>;

  enum Position : int
  {
    PRE = 0,   // before the node runs
    POST = 1,  // after it ran
  };

  enum Mode : int
  {
    BREAKPOINT = 0,  // stop and wait for the user
    REPLACE = 1,     // report `desired_status` instead of running the node
    UNDEFINED = 2,
  };

  bool enabled = true;
  Position position = PRE;
  uint16_t node_uid = 0;
  Mode mode = UNDEFINED;
  bool isWaiting = false;  // a breakpoint holds the tree; client side only, never serialised
  bool remove_when_done = false;
  BT::NodeStatus desired_status = BT::NodeStatus::SKIPPED;

  Hook() = default;
  explicit Hook(uint16_t uid) : node_uid(uid) {}

  // Writes "desired_status", "enabled", "mode", "once", "position" and "uid".
  // A desired status without a text form is written as an empty text.
  void toJson(json& js) const;

  // Reads all six keys; every key is required. Throws the JSON library's
  // exceptions (type_error, out_of_range) and then leaves the hook unchanged.
  // A status text that names no status keeps the current desired status.
  void fromJson(const json& js);
};

}  // namespace virelle::Monitor
