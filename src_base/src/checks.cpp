/*
 * Validates model names, port names and port values: success carries no value, a refusal carries
 * the message text. Both name checks rely on IsWord, which admits ASCII letters, digits and
 * underscores. CheckPortValue unwraps a value in braces and passes the key inside to
 * CheckPortName, putting its own heading before the message that comes back.
 */
#include "virelle/checks.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace virelle {

namespace {

// The spelled-out ranges don't depend on the locale, and they refuse the bytes of multi-byte UTF-8
// characters.
bool IsWordChar(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsWord(std::string_view text)
{
  return !text.empty() && std::all_of(text.begin(), text.end(), IsWordChar);
}

bool IsReservedPortName(std::string_view name)
{
  static constexpr std::array<std::string_view, 13> reserved = {
      "ID",         "name",       "_description", "_skipIf",   "_successIf",
      "_failureIf", "_while",     "_onSuccess",   "_onFailure", "_onHalted",
      "_post",      "_autoremap", "__shared_blackboard"};
  return std::find(reserved.begin(), reserved.end(), name) != reserved.end();
}

}  // namespace

Valid CheckModelName(const std::string& name)
{
  if(name.empty())
  {
    return Unexpected("Model name can not be empty");
  }
  if(name == "Root")
  {
    return Unexpected("The name 'Root' is forbidden");
  }
  if(!IsWord(name))
  {
    return Unexpected("Invalid model name: use only letters, digits and underscores.");
  }
  return {};
}

Valid CheckPortName(const std::string& name)
{
  if(name.empty())
  {
    return Unexpected("Can not be empty.");
  }
  if(IsReservedPortName(name))
  {
    return Unexpected("Reserved value: the words \"name\" and \"ID\" should not be used.");
  }
  if(!IsWord(name))
  {
    return Unexpected("Use only letters, digits and underscore.");
  }
  if(name.front() >= '0' && name.front() <= '9')
  {
    return Unexpected("Must not start with digits.");
  }
  return {};
}

Valid CheckPortValue(const std::string& value)
{
  if(value.empty())
  {
    return {};
  }
  const bool opens = value.front() == '{';
  const bool closes = value.back() == '}';
  // A lone "{" or "}" fails here, so a value in braces has at least two characters and `size() -
  // 2` below can't wrap.
  if(opens != closes)
  {
    return Unexpected("Blackboard values should start with '{' and end with '}'.");
  }
  if(!opens)
  {
    return {};
  }

  std::string key = value.substr(1, value.size() - 2);
  std::erase(key, '\n');
  // Accepted before the prefix is cut, since "_name" would otherwise become "name", which is
  // reserved.
  if(key == "=" || key == "_name" || key == "_ID")
  {
    return {};
  }

  std::string prefix;
  if(!key.empty() && (key.front() == '_' || key.front() == '@'))
  {
    // One prefix character is dropped: "{@speed}" is checked as "speed" and "{__x}" as "_x".
    prefix = key.substr(0, 1);
    key.erase(0, 1);
  }

  auto result = CheckPortName(key);
  if(result)
  {
    return {};
  }
  std::string message = "Invalid port value:\n";
  if(!prefix.empty())
  {
    message += "Value after `" + prefix + "`: ";
  }
  return Unexpected(message + result.error());
}

}  // namespace virelle
