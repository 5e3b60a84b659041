/*
 * Turns a Log, a plain description of nodes, models and transitions, into the bytes of a log file.
 * Tree() makes the description, AddSubtrees() and AddTransitions() extend it in place, and File()
 * serialises the header through HeaderBuilder and appends the records. BrokenFile() takes a small
 * file made that way and damages it, mostly by patching bytes where they lie. AddTransitions()
 * picks among the nodes present when it is called, so subtree nodes get transitions only if they
 * were added before.
 */
#include "flat_log_generator.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <unordered_set>

#include "flat_log_generated.h"

namespace flat_log_generator {

namespace {

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

// T sets how many bytes are written, so calls with a literal name it. The copy through memcpy
// works at any address, aligned or not.
template <typename T>
void PutLittleEndian(char* at, T value)
{
  value = flatbuffers::EndianScalar(value);
  std::memcpy(at, &value, sizeof(value));
}

template <typename T>
T GetLittleEndian(const char* at)
{
  T value;
  std::memcpy(&value, at, sizeof(value));
  return flatbuffers::EndianScalar(value);
}

// Builds tables field by field, so that a log may leave out what the schema
// requires; the generated builders would insist on it.
class HeaderBuilder
{
public:
  explicit HeaderBuilder(const Log& log) : _log(log) {}

  // FlatBuffers cannot nest: strings, vectors and inner tables must be finished before the table
  // that refers to them is started. That is why all nodes, models and both vectors come before the
  // BehaviorTreeBuilder. The buffer is not cleared afterwards, so one builder serves one call.
  std::string build()
  {
    std::vector<Offset<Serialization::TreeNode>> nodes;
    for(const Node& node : _log.nodes)
    {
      nodes.push_back(treeNode(node));
    }
    std::vector<Offset<Serialization::NodeModel>> models;
    for(const Model& model : _log.models)
    {
      models.push_back(nodeModel(model));
    }
    const auto node_vector = vector(nodes);
    const auto model_vector = vector(models);
    Serialization::BehaviorTreeBuilder tree(_fbb);
    tree.add_root_uid(_log.nodes.empty() ? 0 : _log.nodes.front().uid);
    if(!node_vector.IsNull())
    {
      tree.add_nodes(node_vector);
    }
    if(!model_vector.IsNull())
    {
      tree.add_node_models(model_vector);
    }
    _fbb.Finish(tree.Finish());
    return {reinterpret_cast<const char*>(_fbb.GetBufferPointer()), _fbb.GetSize()};
  }

private:
  // A null offset leaves the field out of the table, so a reader gets a null pointer;
  // CreateString("") stores a string of length 0 instead. Adding a null offset to a table is a
  // no-op, so callers need no check.
  Offset<flatbuffers::String> optional(const std::string& text)
  {
    return (text.empty() && _log.omit_empty) ? 0 : _fbb.CreateString(text);
  }

  // Unlike optional(), this looks at omit_required alone: an empty name is still written as an
  // empty string.
  Offset<flatbuffers::String> required(const std::string& text)
  {
    return _log.omit_required ? 0 : _fbb.CreateString(text);
  }

  template <typename T>
  Offset<flatbuffers::Vector<T>> vector(const std::vector<T>& entries)
  {
    return (entries.empty() && _log.omit_empty) ? 0 : _fbb.CreateVector(entries);
  }

  Offset<Serialization::TreeNode> treeNode(const Node& node)
  {
    std::vector<Offset<Serialization::PortConfig>> remaps;
    for(const Remap& remap : node.remaps)
    {
      // Both strings exist before the PortConfigBuilder opens its table; creating them between its
      // add calls would trip the nesting assertion.
      const auto port_name = optional(remap.port_name);
      const auto value = optional(remap.remap);
      Serialization::PortConfigBuilder config(_fbb);
      config.add_port_name(port_name);
      config.add_remap(value);
      remaps.push_back(config.Finish());
    }
    const auto remap_vector = vector(remaps);
    const auto children = vector(node.children);
    const auto instance_name = required(node.instance_name);
    const auto registration_name = required(node.registration_name);
    Serialization::TreeNodeBuilder entry(_fbb);
    entry.add_uid(node.uid);
    entry.add_children_uid(children);
    entry.add_instance_name(instance_name);
    entry.add_registration_name(registration_name);
    entry.add_port_remaps(remap_vector);
    // EndTable, not Finish(): that one would assert the required names
    return Offset<Serialization::TreeNode>(_fbb.EndTable(entry.start_));
  }

  Offset<Serialization::NodeModel> nodeModel(const Model& model)
  {
    std::vector<Offset<Serialization::PortModel>> ports;
    for(const Port& port : model.ports)
    {
      const auto name = optional(port.name);
      const auto type_info = optional(port.type_info);
      const auto description = optional(port.description);
      Serialization::PortModelBuilder entry(_fbb);
      entry.add_port_name(name);
      entry.add_direction(static_cast<Serialization::PortDirection>(port.direction));
      entry.add_type_info(type_info);
      entry.add_description(description);
      ports.push_back(entry.Finish());
    }
    const auto port_vector = vector(ports);
    const auto name = required(model.name);
    Serialization::NodeModelBuilder entry(_fbb);
    entry.add_registration_name(name);
    entry.add_type(static_cast<Serialization::NodeType>(model.type));
    entry.add_ports(port_vector);
    // As for the nodes, EndTable closes the table without asserting the name that omit_required
    // may have left out.
    return Offset<Serialization::NodeModel>(_fbb.EndTable(entry.start_));
  }

  // Only a reference, so the log must outlive the builder.
  const Log& _log;
  FlatBufferBuilder _fbb;
};

// A header of one node listed more often than the verifier counts tables.
std::string TooManyTablesHeader()
{
  FlatBufferBuilder fbb;
  const auto node = Serialization::CreateTreeNodeDirect(fbb, 1, nullptr, Serialization::NodeStatus::IDLE, "A", "A");
  // All entries are offsets to the same table, which keeps the buffer near 4 MB (4 bytes an
  // entry). The verifier counts a table each time it reaches it, and its default limit is
  // 1,000,000.
  const std::vector<Offset<Serialization::TreeNode>> nodes(1'000'001, node);
  const auto node_vector = fbb.CreateVector(nodes);
  fbb.Finish(Serialization::CreateBehaviorTree(fbb, 1, node_vector));
  return {reinterpret_cast<const char*>(fbb.GetBufferPointer()), fbb.GetSize()};
}

// With a header of 100 bytes and 2 records the file has 4 + 100 + 24 = 128 bytes and the first
// record starts at byte 104.
std::string FileOf(const std::string& header, const std::vector<Record>& records)
{
  std::string file(4 + header.size() + 12 * records.size(), '\0');
  PutLittleEndian<uint32_t>(file.data(), static_cast<uint32_t>(header.size()));
  std::memcpy(file.data() + 4, header.data(), header.size());
  char* at = file.data() + 4 + header.size();
  for(const Record& record : records)
  {
    // Fields are placed one by one at 0, 4, 8, 10 and 11, so the byte order does not depend on the
    // machine.
    PutLittleEndian(at, record.seconds);
    PutLittleEndian(at + 4, record.microseconds);
    PutLittleEndian(at + 8, record.uid);
    at[10] = static_cast<char>(record.previous);
    at[11] = static_cast<char>(record.status);
    at += 12;
  }
  return file;
}

// Offset in the file of an object of the header.
size_t FileOffset(const std::string& file, const void* object)
{
  return 4 + static_cast<size_t>(static_cast<const char*>(object) - (file.data() + 4));
}

}  // namespace

Log Tree(size_t node_count, size_t fanout)
{
  Log log;
  log.models.push_back({"Sequence", CONTROL, {}});
  log.models.push_back({"SaySomething", ACTION, {{"message", INPUT, "std::string", "What to say"}}});
  // Node i (level by level) has the children fanout * i + 1 ... fanout * i + fanout.
  auto first_child = [&](size_t i) { return fanout * i + 1; };
  // The bound by node_count cuts the last family short. With 4 nodes and a fanout of 2, node 0 has
  // children 1 and 2, node 1 has only 3, and node 2 has none.
  auto children_of = [&](size_t i) {
    std::vector<size_t> children;
    for(size_t c = first_child(i); c < first_child(i) + fanout && c < node_count; c++)
    {
      children.push_back(c);
    }
    return children;
  };
  // preorder: uids, then the nodes with their children's uids
  std::vector<uint16_t> uid_of(node_count);
  std::vector<size_t> order;
  // An explicit stack instead of recursion, so that a long chain needs no deep call stack.
  std::vector<size_t> stack;
  if(node_count > 0)
  {
    stack.push_back(0);
  }
  while(!stack.empty())
  {
    const size_t i = stack.back();
    stack.pop_back();
    // Uids have 16 bits and start at 1, so they stay distinct for up to 65,535 nodes.
    uid_of[i] = static_cast<uint16_t>(order.size() + 1);
    order.push_back(i);
    const auto children = children_of(i);
    // Pushed in reverse, so that the first child is popped first. For Tree(5, 2) the nodes are
    // visited as 0, 1, 3, 4, 2 and get the uids 1 to 5 in that order; the root's children are then
    // uids 2 and 5.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  // A second pass, because a node's children have their uids only once the whole tree is numbered.
  for(size_t i : order)
  {
    Node node;
    node.uid = uid_of[i];
    for(size_t child : children_of(i))
    {
      node.children.push_back(uid_of[child]);
    }
    if(node.children.empty())
    {
      node.registration_name = "SaySomething";
      node.instance_name = "Say" + std::to_string(node.uid);
      node.remaps.push_back({"message", std::to_string(node.uid)});
    }
    else
    {
      node.registration_name = "Sequence";
      node.instance_name = "Sequence" + std::to_string(node.uid);
    }
    log.nodes.push_back(std::move(node));
  }
  return log;
}

void AddSubtrees(Log& log, const SubtreeShape& shape)
{
  // A step of 0 means no subtrees, and must not reach the modulo below.
  if(log.nodes.empty() || shape.every == 0)
  {
    return;
  }
  uint16_t next_uid = 0;
  // Leaves are found by uid before any link changes. A root without children is nobody's child, so
  // it never gets a subtree node above it.
  std::unordered_set<uint16_t> leaves;
  for(const Node& node : log.nodes)
  {
    next_uid = std::max(next_uid, node.uid);
    if(node.children.empty())
    {
      leaves.insert(node.uid);
    }
  }
  const auto name_of = [&](uint16_t uid) -> std::string {
    switch(shape.names)
    {
      case SubtreeNames::Distinct: return "Sub" + std::to_string(uid);
      case SubtreeNames::WithSpaces: return "sub tree " + std::to_string(uid);
      case SubtreeNames::Repeated: return "Patrol";
      case SubtreeNames::Empty: return "";
      case SubtreeNames::ModelName: return "SaySomething";
    }
    return "";
  };
  // Collected apart from the log: appending to log.nodes inside the loop could move the nodes that
  // `parent` and `child` refer to.
  std::vector<Node> subtrees;
  size_t leaf = 0;
  for(Node& parent : log.nodes)
  {
    for(uint16_t& child : parent.children)
    {
      // The counter moves only for leaves, since the first test short-circuits. With `every` at 2
      // the leaves counted 0, 2, 4 and so on are wrapped.
      if(!leaves.contains(child) || leaf++ % shape.every != 0)
      {
        continue;
      }
      Node subtree;
      subtree.uid = ++next_uid;
      subtree.instance_name = name_of(subtree.uid);
      subtree.registration_name = shape.plus ? "SubTreePlus" : "SubTree";
      subtree.children = {child};
      for(size_t p = 0; p < shape.remaps; p++)
      {
        // For uid 8 and three remaps: port0 is "{key8}", port1 is empty, port2 is "8".
        const std::string value = p == 0   ? "{key" + std::to_string(subtree.uid) + "}"
                                  : p == 1 ? std::string()
                                           : std::to_string(subtree.uid);
        subtree.remaps.push_back({"port" + std::to_string(p), value});
      }
      // `child` is the entry in the parent's list. It is redirected only after the leaf's uid went
      // into subtree.children; the other way round the subtree would list itself as its child.
      child = subtree.uid;
      subtrees.push_back(std::move(subtree));
    }
  }
  for(Node& subtree : subtrees)
  {
    // Name and type both count. Repeated names share one SUBTREE model, while "SaySomething" gets
    // one beside the ACTION model of that name.
    const bool declared = std::any_of(log.models.begin(), log.models.end(), [&](const Model& m) {
      return m.name == subtree.instance_name && m.type == SUBTREE;
    });
    if(!subtree.instance_name.empty() && !declared)
    {
      log.models.push_back({subtree.instance_name, SUBTREE, {}});
    }
    log.nodes.push_back(std::move(subtree));
  }
}

// The seed fixes the random engine, so a run can be repeated with the same standard library;
// another library may map the engine's numbers to other picks.
void AddTransitions(Log& log, size_t count, uint32_t seed)
{
  if(log.nodes.empty())
  {
    return;
  }
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, log.nodes.size() - 1);
  std::uniform_int_distribution<uint32_t> step(1, 1000);
  std::vector<uint8_t> state(log.nodes.size(), IDLE);
  // Microseconds in 64 bits. A log that has records already is continued from its last one, so the
  // order in time holds over several calls.
  uint64_t time = 1'700'000'000ull * 1'000'000;
  if(!log.records.empty())
  {
    const Record& last = log.records.back();
    time = uint64_t(last.seconds) * 1'000'000 + last.microseconds;
  }
  log.records.reserve(log.records.size() + count);
  for(size_t n = 0; n < count; n++)
  {
    // At least 1, so no two transitions of a call share a time.
    time += step(random);
    const size_t i = pick(random);
    const uint8_t previous = state[i];
    const uint8_t next = previous == IDLE ? RUNNING : previous == RUNNING ? (random() % 2 ? SUCCESS : FAILURE) : IDLE;
    state[i] = next;
    // The time is split again: 1,700,000,000,000,250 becomes 1,700,000,000 s and 250 microseconds.
    log.records.push_back({static_cast<uint32_t>(time / 1'000'000), static_cast<uint32_t>(time % 1'000'000),
                           log.nodes[i].uid, previous, next});
  }
}

std::string Header(const Log& log)
{
  return HeaderBuilder(log).build();
}

std::string File(const Log& log)
{
  return FileOf(Header(log), log.records);
}

std::string BrokenFile(Fault fault)
{
  Log log = Tree(3, 2);
  AddTransitions(log, 4);
  std::string file = File(log);
  // Points into the buffer of `file`, so the offsets of header objects can be turned into places
  // to patch. It is stale once a case replaces `file`.
  const auto* tree = Serialization::GetBehaviorTree(file.data() + 4);
  // A flatbuffer starts with the offset of its root table, counted from the buffer's start; the 4
  // skips the size field in front of the header.
  const size_t root = 4 + GetLittleEndian<uint32_t>(file.data() + 4);
  switch(fault)
  {
    case Fault::ThreeBytes: file.resize(3); break;
    case Fault::ZeroHeaderSize: PutLittleEndian<uint32_t>(file.data(), 0); break;
    // Only size - 4 bytes follow the size field, so size - 3 is the smallest value that reaches
    // beyond the file.
    case Fault::HeaderBeyondFile: PutLittleEndian<uint32_t>(file.data(), static_cast<uint32_t>(file.size() - 3)); break;
    case Fault::CorruptRoot: PutLittleEndian<uint32_t>(file.data() + 4, 0x7ffffff0); break;
    case Fault::CorruptVtable:
    {
      // A table starts with the signed distance back to its vtable, and the vtable starts with its
      // own size in bytes, the value overwritten here.
      const size_t vtable = root - GetLittleEndian<int32_t>(file.data() + root);
      PutLittleEndian<uint16_t>(file.data() + vtable, 0xfffe);
      break;
    }
    case Fault::CorruptVectorLength:
      // The address of a flatbuffers vector is that of its 32-bit length, with the entries behind
      // it.
      PutLittleEndian<uint32_t>(file.data() + FileOffset(file, tree->nodes()), 0x3fffffff);
      break;
    case Fault::UnterminatedString:
    {
      const auto* name = tree->nodes()->Get(0)->instance_name();
      // The terminating zero lies right after the size() characters; the stored length stays
      // correct.
      file[FileOffset(file, name->c_str()) + name->size()] = 'x';
      break;
    }
    case Fault::MissingRequiredName:
      // The header changes its length, so the whole file is built again rather than patched.
      log.omit_required = true;
      file = File(log);
      break;
    case Fault::TooManyTables: file = FileOf(TooManyTablesHeader(), log.records); break;
  }
  return file;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, because buffered bytes may fail only when they are flushed. A file
  // that could not be opened also ends in false.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace flat_log_generator
