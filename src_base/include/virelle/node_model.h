#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "virelle/bt_types.h"
#include "virelle/port_model.h"

namespace virelle {

// Inclusive bounds of a child count.
struct Range
{
  static constexpr int32_t MIN = INT32_MIN;
  static constexpr int32_t MAX = INT32_MAX;

  int32_t min = 0;
  int32_t max = 0;
};

// A kind of node that trees may use.
struct NodeModel
{
  using Ptr = std::shared_ptr<NodeModel>;

  enum ModelOption : uint32_t
  {
    NoOption = 0,
    Builtin = 1,
    Editable = 2,
    SubtreePlus = 4,
  };

  std::string name;
  std::string icon_name;
  BT::NodeType type = BT::NodeType::UNDEFINED;
  Range num_children;
  std::vector<PortModel> ports;
  ModelOption options = NoOption;

  // Takes everything but the icon name.
  void copyFrom(const NodeModel& other);

  // Compares name, type, child range and, index by index, the ports' name,
  // type, direction and default value.
  bool isSame(const NodeModel& other) const;

  void setOption(ModelOption option, bool enable);
  bool hasOption(ModelOption option) const;
};

inline NodeModel::ModelOption operator|(NodeModel::ModelOption a, NodeModel::ModelOption b)
{
  return static_cast<NodeModel::ModelOption>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

using NodeModelLibrary = std::unordered_map<std::string, NodeModel::Ptr>;

// The private model of a subtree node: ports and options from `base` when
// given, otherwise no ports and Editable.
NodeModel::Ptr createSubTreeModel(const std::string& name, NodeModel::Ptr base);

// Ignores icon and options; includes port descriptions.
uint64_t GetHash(const NodeModel& model);

}  // namespace virelle
