#include "flat_log_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <ranges>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <tinyxml2.h>

#include <virelle/checks.h>
#include <virelle/node_instance.h>
#include <virelle/node_model.h>
#include <virelle/tree_instance.h>
#include <virelle/xml_writer.h>

#include "flat_log_generated.h"

namespace virelle {

namespace {

constexpr const char* CorruptedError = "Log file is corrupted";
constexpr const char* VerificationError = "Flatbuffer verification failed";

// seconds (4), microseconds (4), node uid (2), previous status (1), new status (1)
constexpr size_t RecordSize = 12;
// Records read at once: 768 KiB.
constexpr uint64_t RecordsPerBlock = 65536;

// Records follow the flatbuffer at any offset, so they are copied out, not cast.
template <typename T>
T ReadLittleEndian(const char* bytes)
{
  T value;
  std::memcpy(&value, bytes, sizeof(value));
  return flatbuffers::EndianScalar(value);
}

std::string Text(const flatbuffers::String* text)
{
  return text ? text->str() : std::string();
}

// The entries of a vector of the log; an absent vector reads as an empty one.
template <typename T>
class Entries
{
public:
  using Iterator = typename flatbuffers::Vector<T>::const_iterator;

  explicit Entries(const flatbuffers::Vector<T>* vector) : _vector(vector) {}
  Iterator begin() const { return _vector ? _vector->begin() : Iterator(nullptr, 0); }
  Iterator end() const { return _vector ? _vector->end() : Iterator(nullptr, 0); }
  size_t size() const { return _vector ? _vector->size() : 0; }

private:
  const flatbuffers::Vector<T>* _vector;
};

Range ChildrenOf(BT::NodeType type)
{
  switch(type)
  {
    case BT::NodeType::CONTROL: return {1, Range::MAX};
    case BT::NodeType::DECORATOR: return {1, 1};
    default: return {0, 0};
  }
}

struct FileModels
{
  std::unordered_map<std::string, NodeModel::Ptr> by_name;
  // names of the SUBTREE models, which nodes cannot use
  std::unordered_set<std::string> dropped;
};

FileModels ReadModels(const Serialization::BehaviorTree& header)
{
  FileModels models;
  for(const auto* entry : Entries(header.node_models()))
  {
    std::string name = entry->registration_name()->str();
    const auto type = static_cast<BT::NodeType>(static_cast<uint8_t>(entry->type()));
    if(type == BT::NodeType::SUBTREE)
    {
      models.dropped.insert(std::move(name));
      continue;
    }
    if(models.by_name.contains(name))
    {
      continue;
    }
    auto model = std::make_shared<NodeModel>();
    model->name = name;
    model->type = type;
    model->num_children = ChildrenOf(type);
    for(const auto* port : Entries(entry->ports()))
    {
      PortModel& added = model->ports.emplace_back();
      added.name = Text(port->port_name());
      added.direction = static_cast<BT::PortDirection>(static_cast<uint8_t>(port->direction()));
      added.type_id = Text(port->type_info());
      added.description = Text(port->description());
    }
    models.by_name.emplace(std::move(name), std::move(model));
  }
  return models;
}

std::string Describe(const NodeInstance& node)
{
  return fmt::format("\"{}\" (uid {})", node.instance_name, node.uid);
}

bool IsSubtreeNode(const std::string& registration_name)
{
  return registration_name == "SubTree" || registration_name == "SubTreePlus";
}

// The model name is the node's element name, which cannot start with a
// digit; the model-name check lets such names through.
bool IsElementModelName(const std::string& name)
{
  return CheckModelName(name) && !(name.front() >= '0' && name.front() <= '9');
}

// The name of a subtree node's own model: the node's name when that is a
// valid model name that no other model of the log has, else one made from
// the node's uid. Marks the name as taken.
std::string PrivateModelName(const Serialization::TreeNode& entry, std::unordered_set<std::string>& taken)
{
  std::string name = entry.instance_name()->str();
  if(!IsElementModelName(name) || taken.contains(name))
  {
    const std::string base = fmt::format("{}_{}", entry.registration_name()->str(), entry.uid());
    name = base;
    for(int n = 2; taken.contains(name); n++)
    {
      name = fmt::format("{}_{}", base, n);
    }
  }
  taken.insert(name);
  return name;
}

// A subtree node has a decorator model of its own with one port per remap of
// the log. The ports are declared INOUT, the direction that the model
// declarations can carry, so that the node reads back with its values.
NodeInstance::Ptr SubtreeNode(const Serialization::TreeNode& entry, std::unordered_set<std::string>& taken)
{
  auto model = std::make_shared<NodeModel>();
  model->name = PrivateModelName(entry, taken);
  model->type = BT::NodeType::DECORATOR;
  model->num_children = {1, 1};
  model->icon_name = "SubTree.svg";
  std::vector<std::string> values;
  for(const auto* remap : Entries(entry.port_remaps()))
  {
    PortModel& port = model->ports.emplace_back();
    port.name = Text(remap->port_name());
    port.direction = BT::PortDirection::INOUT;
    values.push_back(Text(remap->remap()));
  }
  auto node = std::make_shared<NodeInstance>(std::move(model));
  node->port_values = std::move(values);
  return node;
}

NodeInstance::Ptr ModelNode(const Serialization::TreeNode& entry, NodeModel::Ptr model)
{
  auto node = std::make_shared<NodeInstance>(std::move(model));
  const auto& ports = node->model->ports;
  for(const auto* remap : Entries(entry.port_remaps()))
  {
    const std::string name = Text(remap->port_name());
    auto port = std::find_if(ports.begin(), ports.end(), [&](const PortModel& p) { return p.name == name; });
    if(port != ports.end())
    {
      node->port_values[port - ports.begin()] = Text(remap->remap());
    }
  }
  return node;
}

// `taken` holds the model names in use, to which a subtree node adds its own.
Expected<NodeInstance::Ptr> ReadNode(const Serialization::TreeNode& entry, const FileModels& models,
                                     std::unordered_set<std::string>& taken)
{
  const std::string registration_name = entry.registration_name()->str();
  NodeInstance::Ptr node;
  if(IsSubtreeNode(registration_name))
  {
    node = SubtreeNode(entry, taken);
  }
  else if(auto model = models.by_name.find(registration_name); model != models.by_name.end())
  {
    node = ModelNode(entry, model->second);
  }
  else
  {
    const char* why = models.dropped.contains(registration_name) ? "a SubTree model, which no node can use"
                                                                 : "not declared in the log";
    return Unexpected(fmt::format("Node \"{}\" (uid {}) uses the model \"{}\", {}",
                                  entry.instance_name()->str(), entry.uid(), registration_name, why));
  }
  // the log's uid, not a fresh one
  node->uid = entry.uid();
  node->instance_name = entry.instance_name()->str();
  for(uint16_t child : Entries(entry.children_uid()))
  {
    node->children.push_back({child, {}});
  }
  return node;
}

bool IsAncestor(const std::vector<size_t>& parent, size_t candidate, size_t node, size_t no_parent)
{
  for(size_t i = node; i != no_parent; i = parent[i])
  {
    if(i == candidate)
    {
      return true;
    }
  }
  return false;
}

// Walks the tree from its root as the XML writer will, with a stack of its own
// and a visited mark per node: each child reference must name a node, and each
// node may be reached once. Links the references to their nodes on the way.
// Trees nested deeper than tinyxml2 can ever read are refused here, before
// their XML (whose indentation grows with the square of the depth) is built.
Valid LinkChildren(TreeInstance& tree)
{
  const auto& nodes = tree.nodes;
  if(nodes.empty())
  {
    return {};
  }
  // the writer resolves a uid to the first node that has it
  std::unordered_map<UID, size_t> index_of;
  index_of.reserve(nodes.size());
  for(size_t i = 0; i < nodes.size(); i++)
  {
    index_of.try_emplace(nodes[i]->uid, i);
  }
  constexpr size_t Unvisited = std::numeric_limits<size_t>::max();
  constexpr size_t NoParent = Unvisited - 1;
  std::vector<size_t> parent(nodes.size(), Unvisited);
  parent[0] = NoParent;
  std::vector<std::pair<size_t, int>> stack{{0, 1}};
  while(!stack.empty())
  {
    const auto [i, depth] = stack.back();
    stack.pop_back();
    if(depth > TINYXML2_MAX_ELEMENT_DEPTH)
    {
      return Unexpected(fmt::format("The tree of the log is nested too deeply: trees nested about {} levels "
                                    "deep or more cannot be read.",
                                    TINYXML2_MAX_ELEMENT_DEPTH));
    }
    // children pushed last first, so that they are taken in their order
    for(auto& child : std::views::reverse(nodes[i]->children))
    {
      auto found = index_of.find(child.uid);
      if(found == index_of.end())
      {
        return Unexpected(
            fmt::format("Node {} has a child uid {} that no node of the log has", Describe(*nodes[i]), child.uid));
      }
      const size_t j = found->second;
      if(j == i)
      {
        return Unexpected(fmt::format("Node {} is a child of itself", Describe(*nodes[i])));
      }
      if(parent[j] != Unvisited)
      {
        if(IsAncestor(parent, j, i, NoParent))
        {
          return Unexpected(fmt::format("The tree of the log has a cycle: node {} has its ancestor {} as a child",
                                        Describe(*nodes[i]), Describe(*nodes[j])));
        }
        if(parent[j] == i)
        {
          return Unexpected(
              fmt::format("Node {} is a child of {} twice", Describe(*nodes[j]), Describe(*nodes[i])));
        }
        return Unexpected(fmt::format("Node {} is a child of both {} and {}", Describe(*nodes[j]),
                                      Describe(*nodes[parent[j]]), Describe(*nodes[i])));
      }
      parent[j] = i;
      child.ptr = nodes[j];
      stack.emplace_back(j, depth + 1);
    }
  }
  return {};
}

// The tree as XML of format 3, each node element carrying its uid in "_uid".
Expected<std::string> TreeXML(const TreeInstance& tree)
{
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  doc.InsertEndChild(doc.NewDeclaration());
  tinyxml2::XMLElement* root = doc.NewElement("root");
  doc.InsertEndChild(root);
  root->SetAttribute("ARBRX_format", 3);
  SaveTreeToXML(tree, root->InsertNewChildElement("BehaviorTree"), SaveXMLParams{.add_uid = true});
  if(auto written = SaveModelsToXML(*tree.models_library, root->InsertNewChildElement("TreeNodesModel"));
     !written)
  {
    return Unexpected(written.error());
  }
  return PrintXML(doc, false);
}

Expected<std::string> ReadTree(const Serialization::BehaviorTree& header, std::vector<uint16_t>& node_uids)
{
  const FileModels models = ReadModels(header);
  TreeInstance tree;
  tree.tree_name = "MainTree";
  tree.tree_fullpath = "MainTree";
  tree.models_library = std::make_shared<NodeModelLibrary>();
  std::unordered_set<std::string> model_names;
  for(const auto& [name, model] : models.by_name)
  {
    model_names.insert(name);
  }
  const Entries entries(header.nodes());
  tree.nodes.reserve(entries.size());
  node_uids.reserve(entries.size());
  for(const auto* entry : entries)
  {
    auto node = ReadNode(*entry, models, model_names);
    if(!node)
    {
      return Unexpected(node.error());
    }
    node_uids.push_back(entry->uid());
    tree.models_library->try_emplace((*node)->model->name, (*node)->model);
    tree.nodes.push_back(std::move(*node));
  }
  if(auto linked = LinkChildren(tree); !linked)
  {
    return Unexpected(linked.error());
  }
  return TreeXML(tree);
}

// Appends whole records; `bytes` holds a multiple of RecordSize.
void AppendRecords(const char* bytes, size_t size, std::vector<LogTransition>& transitions)
{
  for(const char* record = bytes; record != bytes + size; record += RecordSize)
  {
    const uint64_t seconds = ReadLittleEndian<uint32_t>(record);
    const uint64_t microseconds = ReadLittleEndian<uint32_t>(record + 4);
    // at most (2^32 - 1) x 1,000,001: far inside the signed 64-bit range
    const auto time = static_cast<Microseconds::rep>(seconds * 1'000'000 + microseconds);
    // any byte is a valid value of the 32-bit status enumeration
    const auto status = static_cast<BT::NodeStatus>(static_cast<uint8_t>(record[11]));
    transitions.push_back({Microseconds(time), ReadLittleEndian<uint16_t>(record + 8), status});
  }
}

Valid ReadTransitions(uint64_t count, const FlatLogSource& read, const FlatLogProgress& progress,
                      std::vector<LogTransition>& transitions)
{
  if(count == 0)
  {
    return {};
  }
  transitions.reserve(count);
  std::vector<char> block(std::min<uint64_t>(count, RecordsPerBlock) * RecordSize);
  for(uint64_t done = 0; done < count;)
  {
    const size_t records = std::min<uint64_t>(count - done, RecordsPerBlock);
    if(auto filled = read(block.data(), records * RecordSize); !filled)
    {
      return filled;
    }
    AppendRecords(block.data(), records * RecordSize, transitions);
    done += records;
    if(progress)
    {
      progress(done, count);
    }
  }
  // The player, the snapshots and the range cut binary-search by time; equal
  // times keep the order of the file.
  const auto by_time = [](const LogTransition& a, const LogTransition& b) { return a.timestamp < b.timestamp; };
  if(!std::ranges::is_sorted(transitions, by_time))
  {
    std::ranges::stable_sort(transitions, by_time);
  }
  return {};
}

}  // namespace

Expected<FlatLog> ReadFlatLog(uint64_t file_size, const FlatLogSource& read, const FlatLogProgress& progress)
{
  if(file_size < 4)
  {
    return Unexpected(CorruptedError);
  }
  char size_bytes[4];
  if(auto filled = read(size_bytes, sizeof(size_bytes)); !filled)
  {
    return Unexpected(filled.error());
  }
  const uint32_t header_size = ReadLittleEndian<uint32_t>(size_bytes);
  if(header_size == 0 || header_size > file_size - 4)
  {
    return Unexpected(CorruptedError);
  }
  // The verifier takes no buffer that large (and asserts on one).
  if(header_size >= FLATBUFFERS_MAX_BUFFER_SIZE)
  {
    return Unexpected(VerificationError);
  }
  // 1 to 11 bytes after the last whole record are ignored.
  const uint64_t records = (file_size - 4 - header_size) / RecordSize;
  if(auto limited = CheckLogTransitionCount(records); !limited)
  {
    return Unexpected(limited.error());
  }

  // A heap buffer of its own: aligned as the verifier checks.
  std::vector<uint8_t> header(header_size);
  if(auto filled = read(reinterpret_cast<char*>(header.data()), header.size()); !filled)
  {
    return Unexpected(filled.error());
  }
  // Only the header is a flatbuffer: the records after it are not verified.
  flatbuffers::Verifier verifier(header.data(), header.size(), /*max_depth*/ 64, /*max_tables*/ 1'000'000,
                                 /*check_alignment*/ true);
  if(!Serialization::VerifyBehaviorTreeBuffer(verifier))
  {
    return Unexpected(VerificationError);
  }

  FlatLog log;
  auto xml = ReadTree(*Serialization::GetBehaviorTree(header.data()), log.node_uids);
  if(!xml)
  {
    return Unexpected(xml.error());
  }
  log.tree_xml = std::move(*xml);
  header = {};
  if(auto read_records = ReadTransitions(records, read, progress, log.transitions); !read_records)
  {
    return Unexpected(read_records.error());
  }
  return log;
}

Expected<FlatLog> ReadFlatLog(std::string_view file)
{
  size_t offset = 0;
  return ReadFlatLog(file.size(), [&](char* into, size_t size) -> Valid {
    std::memcpy(into, file.data() + offset, size);
    offset += size;
    return {};
  });
}

}  // namespace virelle
