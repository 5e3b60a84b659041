/*
 * Creates node instances, hands out their uids and moves a node from one model to another. GetUID
 * draws from a shared counter, while ReserveUID keeps it clear of uids that are already in use,
 * for instance ones read from a document. Throughout, `port_values` runs parallel to the ports of
 * the node's model; the constructor sets this up and updateModel has to preserve it.
 */
#include "virelle/node_instance.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "virelle/hash.h"

namespace virelle {

namespace {

std::atomic<UID>& UIDCounter()
{
  static std::atomic<UID> counter{1000};
  return counter;
}

// The reserved uids at or above kReservedUIDCeiling, which the counter only
// reaches after two billion draws.
struct ReservedAbove
{
  std::mutex mutex;
  std::unordered_set<UID> uids;
};

ReservedAbove& HighReserved()
{
  static ReservedAbove reserved;
  return reserved;
}

}  // namespace

UID GetUID()
{
  while(true)
  {
    // Relaxed order is enough, as only the uniqueness of the number matters and no other data is
    // published through it.
    const UID uid = UIDCounter().fetch_add(1, std::memory_order_relaxed);
    if(uid < kReservedUIDCeiling && uid != 0)
    {
      return uid;
    }
    // Reached when the counter is at the top of its range or has wrapped; neither value is ever
    // handed out.
    if(uid == InvalidUID || uid == 0)
    {
      continue;
    }
    auto& reserved = HighReserved();
    const std::scoped_lock lock(reserved.mutex);
    if(!reserved.uids.contains(uid))
    {
      return uid;
    }
  }
}

// Makes sure that later GetUID calls don't return `uid`. It can't recall one that was drawn
// before.
void ReserveUID(UID uid)
{
  if(uid == InvalidUID)
  {
    return;
  }
  // Raising the counter this far would use up most of its range at once, so high uids go into a
  // set that GetUID consults.
  if(uid >= kReservedUIDCeiling)
  {
    auto& reserved = HighReserved();
    const std::scoped_lock lock(reserved.mutex);
    reserved.uids.insert(uid);
    return;
  }
  auto& counter = UIDCounter();
  UID current = counter.load(std::memory_order_relaxed);
  // Only ever raises the counter: at 1000, reserving 1500 makes it 1501, and reserving 1200
  // afterwards changes nothing. A failed exchange reloads `current`, so a concurrent draw is not
  // undone.
  while(current <= uid && !counter.compare_exchange_weak(current, uid + 1, std::memory_order_relaxed))
  {
  }
}

const char* toStr(NodeAttribute attribute)
{
  // Indexed by the enum's number; IsPrecondition and IsPostcondition depend on the same numbering.
  static constexpr std::array<const char*, 11> keys = {
      "_description", "_skipIf", "_successIf", "_failureIf", "_while",   "_onSuccess",
      "_onFailure",   "_onHalted", "_post",   "_autoremap", "_fullpath"};
  const auto index = static_cast<int32_t>(attribute);
  return (index >= 0 && index < static_cast<int32_t>(keys.size())) ? keys[index] : nullptr;
}

const std::vector<NodeAttribute>& AllNodeAttributes()
{
  static const std::vector<NodeAttribute> all = [] {
    std::vector<NodeAttribute> list;
    for(int32_t i = 0; i < static_cast<int32_t>(NodeAttribute::COUNT); i++)
    {
      list.push_back(static_cast<NodeAttribute>(i));
    }
    return list;
  }();
  return all;
}

bool IsPrecondition(NodeAttribute attribute)
{
  const auto value = static_cast<int32_t>(attribute);
  // From "_skipIf" to "_while" in the key table above.
  return value >= 1 && value <= 4;
}

bool IsPostcondition(NodeAttribute attribute)
{
  const auto value = static_cast<int32_t>(attribute);
  // From "_onSuccess" to "_post" in the key table above.
  return value >= 5 && value <= 8;
}

NodeInstance::NodeInstance(NodeModel::Ptr node_model)
  : uid(GetUID()), instance_name(node_model->name), model(std::move(node_model))
{
  port_values.reserve(model->ports.size());
  for(const auto& port : model->ports)
  {
    port_values.push_back(port.default_value);
  }
}

// Carries port values over by name: with a=1 and b=2, a new model with ports b and c gives b=2 and
// c its default. An ordinary node drops a, whereas a subtree node keeps a=1 behind the new ports
// as a remapping port.
void NodeInstance::updateModel(NodeModel::Ptr new_model)
{
  // A name that merely repeats the model's follows the new model; a name of the node's own stays.
  if(instance_name == model->name)
  {
    instance_name = new_model->name;
  }

  std::unordered_map<std::string, std::string> prev_ports;
  for(size_t i = 0; i < model->ports.size(); i++)
  {
    prev_ports[model->ports[i].name] = port_values[i];
  }

  port_values.clear();
  std::unordered_map<std::string, std::string> new_ports;
  for(const auto& port : new_model->ports)
  {
    auto it = prev_ports.find(port.name);
    const std::string& value = (it != prev_ports.end()) ? it->second : port.default_value;
    port_values.push_back(value);
    new_ports[port.name] = value;
  }

  if(new_model->type != BT::NodeType::SUBTREE)
  {
    model = std::move(new_model);
    return;
  }

  // A copy, because the ports added below belong to this node alone and must not show up in a
  // shared model. Icon and options stay those of the current model.
  auto private_model = std::make_shared<NodeModel>(*model);
  if(model->type != BT::NodeType::SUBTREE)
  {
    // A node that becomes a subtree takes the subtree's kind and child range.
    private_model->type = new_model->type;
    private_model->num_children = new_model->num_children;
  }
  private_model->name = new_model->name;
  private_model->ports = new_model->ports;
  for(const auto& [prev_name, prev_value] : prev_ports)
  {
    if(!new_ports.contains(prev_name))
    {
      // Value and port are appended together, which keeps both lists parallel.
      port_values.push_back(prev_value);
      private_model->ports.push_back(PortModel::createSubtreeRemap(prev_name));
    }
  }
  model = std::move(private_model);
}

// The uid is left out, so nodes that differ in nothing else hash alike. Children that no longer
// exist are skipped.
uint64_t GetHash(const NodeInstance& instance, bool include_children_recursively)
{
  uint64_t seed = 0;
  HashCombine(seed, GetHash(*instance.model), instance.instance_name, instance.state);
  for(const auto& [key, value] : instance.attributes)
  {
    HashCombine(seed, key, value);
  }
  for(const auto& value : instance.port_values)
  {
    HashCombine(seed, value);
  }
  if(include_children_recursively)
  {
    for(const auto& child_ref : instance.children)
    {
      if(auto child = child_ref.ptr.lock())
      {
        HashCombine(seed, GetHash(*child, true));
      }
    }
  }
  return seed;
}

std::string toStr(const NodeInstance& node)
{
  if(node.instance_name.empty())
  {
    return fmt::format("{} (uid: {})", node.model->name, node.uid);
  }
  return fmt::format("{} [{}] (uid: {})", node.model->name, node.instance_name, node.uid);
}

}  // namespace virelle
