#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "virelle/bt_types.h"
#include "virelle/node_model.h"

namespace virelle {

using UID = uint32_t;
constexpr UID InvalidUID = 0xffffffff;

// Next identifier of the process-wide counter (starts at 1000, never reused).
// Never InvalidUID or 0, nor a uid that ReserveUID was given.
UID GetUID();

// Uids from the upper half of the range that ReserveUID keeps aside instead of
// moving the counter past them: a file may bring any value, and the counter
// must not run out.
constexpr UID kReservedUIDCeiling = 0x80000000;

// Makes sure later GetUID() calls never return `uid`: below the ceiling by
// moving the counter past it, above by keeping it aside.
void ReserveUID(UID uid);

// A reference to another node of the same tree: the uid is the truth, the weak
// pointer only a shortcut.
template <typename T>
struct ObjRef
{
  UID uid = InvalidUID;
  std::weak_ptr<T> ptr;
};

enum class NodeAttribute : int32_t
{
  comment = 0,
  pre_skipIf = 1,
  pre_successIf = 2,
  pre_failureIf = 3,
  pre_whileDo = 4,
  post_onSuccess = 5,
  post_onFailure = 6,
  post_onHalted = 7,
  post_postScript = 8,
  sub_autoremap = 9,
  sub_fullpath = 10,
  COUNT = 11,
};

constexpr std::array<NodeAttribute, 4> PreConditions = {
    NodeAttribute::pre_skipIf, NodeAttribute::pre_successIf, NodeAttribute::pre_failureIf,
    NodeAttribute::pre_whileDo};

constexpr std::array<NodeAttribute, 4> PostConditions = {
    NodeAttribute::post_onSuccess, NodeAttribute::post_onFailure, NodeAttribute::post_onHalted,
    NodeAttribute::post_postScript};

// The XML key of the attribute, or nullptr outside 0-10.
const char* toStr(NodeAttribute attribute);
const std::vector<NodeAttribute>& AllNodeAttributes();
bool IsPrecondition(NodeAttribute attribute);
bool IsPostcondition(NodeAttribute attribute);

// One node of a tree. `port_values` always has one entry per port of `model`.
struct NodeInstance
{
  using Ptr = std::shared_ptr<NodeInstance>;
  using Ref = ObjRef<NodeInstance>;

  UID uid = InvalidUID;
  std::string instance_name;
  NodeModel::Ptr model;
  Ref parent;
  std::vector<Ref> children;
  BT::NodeStatus state = BT::NodeStatus::IDLE;
  std::vector<std::string> port_values;
  std::map<NodeAttribute, std::string> attributes;

  explicit NodeInstance(NodeModel::Ptr model);
  NodeInstance(const NodeInstance&) = default;
  NodeInstance& operator=(const NodeInstance&) = default;

  // Switches to `new_model`, carrying port values over by port name. A subtree
  // node gets a private model that keeps the ports the new model lacks as
  // remapping ports.
  void updateModel(NodeModel::Ptr new_model);
};

uint64_t GetHash(const NodeInstance& instance, bool include_children_recursively);

std::string toStr(const NodeInstance& node);

}  // namespace virelle
