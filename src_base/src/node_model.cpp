/*
 * Implements comparison, hashing, copying and option flags for node models and their ports.
 * GetHash for a model folds in the hash of each port in list order, and isSame compares ports by
 * index, so both treat a reordered port list as a change. They don't cover the same fields: a
 * changed port description alters the hash but leaves isSame true.
 */
#include "virelle/node_model.h"

#include "virelle/hash.h"

namespace virelle {

bool PortModel::operator<(PortModel other) const
{
  if(direction != other.direction)
  {
    return direction < other.direction;
  }
  return name < other.name;
}

PortModel PortModel::createSubtreeRemap(const std::string& name)
{
  // Filled by position, so it depends on the order in which PortModel declares its fields.
  return PortModel{name, BT::PortDirection::REMAP, {}, {}, {}};
}

uint64_t GetHash(const PortModel& port)
{
  uint64_t seed = 0;
  HashCombine(seed, port.default_value, port.description, port.direction, port.name, port.type_id);
  return seed;
}

// Copies field by field to spare the icon name; a field added to NodeModel has to be added here
// too.
void NodeModel::copyFrom(const NodeModel& other)
{
  name = other.name;
  type = other.type;
  num_children = other.num_children;
  ports = other.ports;
  options = other.options;
}

bool NodeModel::isSame(const NodeModel& other) const
{
  // The equal port count checked here lets the loop index both lists.
  if(name != other.name || type != other.type || num_children.min != other.num_children.min ||
     num_children.max != other.num_children.max || ports.size() != other.ports.size())
  {
    return false;
  }
  for(size_t i = 0; i < ports.size(); i++)
  {
    const auto& a = ports[i];
    const auto& b = other.ports[i];
    if(a.name != b.name || a.type_id != b.type_id || a.direction != b.direction ||
       a.default_value != b.default_value)
    {
      return false;
    }
  }
  return true;
}

void NodeModel::setOption(ModelOption option, bool enable)
{
  const auto bits = static_cast<uint32_t>(option);
  const auto current = static_cast<uint32_t>(options);
  // Other bits are kept: clearing Builtin (1) from 5 leaves SubtreePlus (4).
  options = static_cast<ModelOption>(enable ? (current | bits) : (current & ~bits));
}

bool NodeModel::hasOption(ModelOption option) const
{
  // With a combination of options, one matching bit is enough; NoOption gives false.
  return (static_cast<uint32_t>(options) & static_cast<uint32_t>(option)) != 0;
}

NodeModel::Ptr createSubTreeModel(const std::string& name, NodeModel::Ptr base)
{
  auto model = std::make_shared<NodeModel>();
  model->name = name;
  model->type = BT::NodeType::SUBTREE;
  model->num_children = {0, 0};
  if(base)
  {
    // The ports are copied, so later edits to this model don't reach `base`.
    model->ports = base->ports;
    model->options = base->options;
  }
  else
  {
    model->options = NodeModel::Editable;
  }
  return model;
}

uint64_t GetHash(const NodeModel& model)
{
  uint64_t seed = 0;
  HashCombine(seed, model.name, model.num_children.min, model.num_children.max, model.type);
  for(const auto& port : model.ports)
  {
    HashCombine(seed, GetHash(port));
  }
  return seed;
}

}  // namespace virelle
