#pragma once

// Version-3 logs (.fbl) made by code for tests and benchmarks: valid ones of
// any size and shape, and broken ones. A log is described as plain records,
// then turned into the bytes of a file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flat_log_generator {

// The numbers of the file's one-byte enumerations.
enum Type : int8_t { UNDEFINED = 0, ACTION = 1, CONDITION = 2, CONTROL = 3, DECORATOR = 4, SUBTREE = 5 };
enum Direction : int8_t { INPUT = 0, OUTPUT = 1, INOUT = 2 };
enum Status : uint8_t { IDLE = 0, RUNNING = 1, SUCCESS = 2, FAILURE = 3 };

struct Port
{
  std::string name;
  int8_t direction = INPUT;
  std::string type_info;
  std::string description;
};

struct Model
{
  std::string name;
  int8_t type = ACTION;
  std::vector<Port> ports;
};

struct Remap
{
  std::string port_name;
  std::string remap;
};

struct Node
{
  uint16_t uid = 0;
  std::string instance_name;
  std::string registration_name;
  std::vector<uint16_t> children;
  std::vector<Remap> remaps;
};

// One 12-byte transition record.
struct Record
{
  uint32_t seconds = 0;
  uint32_t microseconds = 0;
  uint16_t uid = 0;
  uint8_t previous = IDLE;
  uint8_t status = IDLE;
};

struct Log
{
  std::vector<Model> models;
  std::vector<Node> nodes;  // the first one is the root
  std::vector<Record> records;
  // Leaves out every empty vector and string that the schema lets a log omit
  // (logs of the runtime write them all).
  bool omit_empty = false;
  // Leaves out the names the schema requires: a header the verifier refuses.
  bool omit_required = false;
};

// A tree of `node_count` nodes with uids 1, 2, ... in preorder, the nodes
// listed in that order. Every node with children is a "Sequence" (CONTROL)
// with up to `fanout` of them, filled level by level; every leaf is a
// "SaySomething" action with the input port "message" set to its uid.
// A fanout of 1 makes a chain.
Log Tree(size_t node_count, size_t fanout);

// How AddSubtrees names its subtree nodes.
enum class SubtreeNames
{
  Distinct,    // "Sub<uid>"
  WithSpaces,  // "sub tree <uid>"
  Repeated,    // all "Patrol"
  Empty,       // ""
  ModelName,   // "SaySomething", the name of a model of the log
};

struct SubtreeShape
{
  size_t every = 1;  // every n-th leaf in preorder gets a subtree node as its parent
  SubtreeNames names = SubtreeNames::Distinct;
  // Remapped ports per subtree node, "port0", "port1", ...: port0 takes the
  // key "{key<uid>}", port1 an empty value, the others the literal "<uid>".
  // None gives an empty remap list.
  size_t remaps = 2;
  bool plus = false;  // "SubTreePlus" rather than "SubTree"
};

// Puts a subtree node between leaves of `log` and their parents: the node
// takes the leaf's place among its parent's children, the leaf becomes its
// one child. Subtree nodes get the uids after the largest one of the log and
// are listed after the other nodes; each of their names that is not empty
// also gets a model of SUBTREE type, as the runtime writes them.
void AddSubtrees(Log& log, const SubtreeShape& shape);

// Appends `count` transitions in time order, one after the other 1 to 1,000
// microseconds apart from 1,700,000,000 s on, each on a node picked at random
// (seeded) that steps IDLE, RUNNING, SUCCESS or FAILURE, IDLE.
void AddTransitions(Log& log, size_t count, uint32_t seed = 1);

// The flatbuffer of the tree header alone.
std::string Header(const Log& log);

// The whole file: the header's size (32 bits, little-endian), the header, the records.
std::string File(const Log& log);

// One fault of a file, shown on a small valid log (Tree(3, 2) with a few records).
enum class Fault
{
  ThreeBytes,           // shorter than the header size
  ZeroHeaderSize,       // a header size of 0
  HeaderBeyondFile,     // a header size larger than the file
  CorruptRoot,          // the root offset points outside the header
  CorruptVtable,        // the root table's vtable claims more bytes than the header has
  CorruptVectorLength,  // the node vector claims more entries than fit
  UnterminatedString,   // an instance name without its closing zero
  MissingRequiredName,  // the nodes lack their instance and registration names
  TooManyTables,        // a node vector of more tables than the verifier allows
};

std::string BrokenFile(Fault fault);

// Writes `bytes` to `path`, replacing the file; false when that fails.
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace flat_log_generator
