#include "monitor/widgets/blackboard_parser.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace virelle {

namespace {

const char* const kTypeKey = "__type";

bool HasTypeMember(const nlohmann::json& json)
{
  return json.is_object() && json.contains(kTypeKey);
}

// Compact JSON text; invalid UTF-8 from the monitored process is replaced, not thrown on.
std::string JsonText(const nlohmann::json& json)
{
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The shortest text that reads back to the same double.
std::string NumberText(double value)
{
  char text[32];
  const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
  return std::string(text, end);
}

// A string as it is, a number or boolean as its text, null and bytes named.
std::string PlainText(const nlohmann::json& json)
{
  switch(json.type())
  {
    case nlohmann::json::value_t::string:
      return json.get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean:
      return json.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(json.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(json.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return NumberText(json.get<double>());
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::binary:
    {
      std::string text = "<binary, ";
      text += std::to_string(json.get_binary().size());
      text += " bytes>";
      return text;
    }
    default:
      return {};
  }
}

// Texts here are appended rather than prefixed: the prefix form trips a false
// -Wrestrict at -O3.
std::string IndexKey(size_t index)
{
  std::string key = "[";
  key += std::to_string(index);
  key += ']';
  return key;
}

}  // namespace

BlackboardEntry BlackboardParser::parse(const Json& json)
{
  BlackboardEntry root;
  root.isRoot = true;
  Budget budget;
  parseRecursive(root, json, true, false, 0, budget);
  root.cut = budget.cut;
  return root;
}

void BlackboardParser::parseRecursive(BlackboardEntry& entry, const Json& json, bool isRoot, bool skipTypeField,
                                      int depth)
{
  Budget budget;
  parseRecursive(entry, json, isRoot, skipTypeField, depth, budget);
}

void BlackboardParser::parseRecursive(BlackboardEntry& entry, const Json& json, bool isRoot, bool skipTypeField,
                                      int depth, Budget& budget)
{
  const auto skipped = [&](const std::string& name) { return skipTypeField && name == kTypeKey; };

  // Children whose key is gone go first; the others keep their order.
  if(!entry.children.empty())
  {
    std::unordered_set<std::string> keys;
    if(json.is_object())
    {
      for(const auto& [name, value] : json.items())
      {
        if(!skipped(name))
        {
          keys.insert(name);
        }
      }
    }
    else if(json.is_array())
    {
      for(size_t i = 0; i < json.size(); i++)
      {
        keys.insert(IndexKey(i));
      }
    }
    std::erase_if(entry.children, [&](const BlackboardEntry& child) { return !keys.contains(child.key); });
  }

  // Keys of one object or array are unique: a fresh entry needs no look-up.
  ChildIndex index;
  const bool fresh = entry.children.empty();
  for(size_t i = 0; i < entry.children.size(); i++)
  {
    index.try_emplace(entry.children[i].key, i);
  }
  if(fresh && (json.is_object() || json.is_array()))
  {
    entry.children.reserve(std::min(json.size(), budget.left));
  }
  if(json.is_object())
  {
    for(const auto& [name, value] : json.items())
    {
      if(!skipped(name))
      {
        processEntry(entry, fresh ? nullptr : &index, name, value, isRoot, skipTypeField, depth + 1, budget);
      }
      if(budget.cut)
      {
        return;
      }
    }
  }
  else if(json.is_array())
  {
    for(size_t i = 0; i < json.size(); i++)
    {
      processEntry(entry, fresh ? nullptr : &index, IndexKey(i), json[i], isRoot, skipTypeField, depth + 1, budget);
      if(budget.cut)
      {
        return;
      }
    }
  }
}

void BlackboardParser::processEntry(BlackboardEntry& parent, const std::string& key, const Json& valueJson,
                                    bool isRoot, bool skipTypeField, int depth)
{
  ChildIndex index;
  for(size_t i = 0; i < parent.children.size(); i++)
  {
    index.try_emplace(parent.children[i].key, i);
  }
  Budget budget;
  processEntry(parent, &index, key, valueJson, isRoot, skipTypeField, depth, budget);
}

void BlackboardParser::processEntry(BlackboardEntry& parent, ChildIndex* index, const std::string& key,
                                    const Json& valueJson, bool isRoot, bool skipTypeField, int depth,
                                    Budget& budget)
{
  // Past the budget nothing more is looked at (the callers stop too): a reply
  // of millions of entries costs no more than one of kMaxEntries.
  if(budget.left == 0)
  {
    budget.cut = true;
    return;
  }
  budget.left--;
  size_t position = parent.children.size();
  if(index)
  {
    position = index->try_emplace(key, position).first->second;
  }
  if(position == parent.children.size())
  {
    BlackboardEntry child;
    child.key = key;
    child.isRoot = isRoot;
    parent.children.push_back(std::move(child));
  }
  BlackboardEntry& child = parent.children[position];

  const bool container = valueJson.is_object() || valueJson.is_array();
  const Json* typed = nullptr;  // the object that carries the type name
  if(valueJson.is_array() && !valueJson.empty() && HasTypeMember(valueJson[0]))
  {
    typed = &valueJson[0];
  }
  else if(HasTypeMember(valueJson))
  {
    typed = &valueJson;
  }

  if(container && (depth > kMaxDepth || (typed && !(*typed)[kTypeKey].is_string())))
  {
    child.value = JsonText(valueJson);
    child.typeInfo.clear();
    child.isTypedValue = false;
    child.children.clear();
  }
  else if(typed)
  {
    child.value.clear();
    child.typeInfo = extractTypeName(*typed);
    if(valueJson.is_array())
    {
      child.typeInfo += IndexKey(valueJson.size());
    }
    child.isTypedValue = true;
    parseRecursive(child, valueJson, false, true, depth, budget);
  }
  else if(container)
  {
    // An empty array has no rows to show that it is one.
    child.value = valueJson.is_array() && valueJson.empty() ? "[]" : "";
    child.typeInfo.clear();
    child.isTypedValue = false;
    parseRecursive(child, valueJson, false, skipTypeField, depth, budget);
  }
  else
  {
    child.value = PlainText(valueJson);
    child.typeInfo.clear();
    child.isTypedValue = false;
  }
}

std::string BlackboardParser::extractTypeName(const Json& json)
{
  if(json.is_object())
  {
    if(auto found = json.find(kTypeKey); found != json.end() && found->is_string())
    {
      return found->get<std::string>();
    }
  }
  return {};
}

}  // namespace virelle
