#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace virelle {

// One node of a parsed blackboard reply: a blackboard, an entry or a field.
struct BlackboardEntry
{
  std::string key;       // member name, "[i]" for an array item; empty for the root
  std::string value;     // the text of a plain value; empty for containers
  std::string typeInfo;  // type of a typed value, "Type[n]" for a typed array
  bool isRoot = false;   // the root or a blackboard
  bool isTypedValue = false;
  std::vector<BlackboardEntry> children;  // in the order first met
  bool cut = false;      // the root only: entries past kMaxEntries were left out

  bool operator==(const BlackboardEntry&) const = default;
};

// Turns a blackboard reply (one member per blackboard) into a tree of entries.
// An object whose "__type" member is a string is a typed value; an array whose
// first item is one is a typed array. Nesting deeper than kMaxDepth, and a
// "__type" that is not a string, are shown as their JSON text. A reply makes at
// most kMaxEntries entries, the first ones met.
class BlackboardParser
{
public:
  using Json = nlohmann::json;

  static constexpr int kMaxDepth = 128;
  static constexpr size_t kMaxEntries = 100000;

  static BlackboardEntry parse(const Json& json);
  // Brings entry's children in line with json (`depth`: levels above json).
  static void parseRecursive(BlackboardEntry& entry, const Json& json, bool isRoot, bool skipTypeField,
                             int depth = 0);
  static void processEntry(BlackboardEntry& parent, const std::string& key, const Json& valueJson, bool isRoot,
                           bool skipTypeField, int depth = 0);
  // The text of the "__type" member, or empty when json has no such text.
  static std::string extractTypeName(const Json& json);

private:
  using ChildIndex = std::unordered_map<std::string, size_t>;
  // The entries that one parse may still make.
  struct Budget
  {
    size_t left = kMaxEntries;
    bool cut = false;  // an entry was left out
  };

  static void parseRecursive(BlackboardEntry& entry, const Json& json, bool isRoot, bool skipTypeField, int depth,
                             Budget& budget);
  // `index` finds the children of parent by key; null when parent had none.
  static void processEntry(BlackboardEntry& parent, ChildIndex* index, const std::string& key,
                           const Json& valueJson, bool isRoot, bool skipTypeField, int depth, Budget& budget);
};

}  // namespace virelle
