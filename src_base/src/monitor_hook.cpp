#include "virelle/monitor_hook.h"

#include <cmath>

#include <fmt/format.h>

namespace virelle::Monitor {

namespace {

// A whole number from 0 to `max` (a boolean counts as 0 or 1). Hooks come from
// files and from the monitored process: a fraction or an out-of-range number
// would otherwise be cut silently or converted with undefined behaviour.
int WholeNumber(const json& js, const char* key, int max, const char* allowed)
{
  const json& value = js.at(key);
  if(value.is_boolean())
  {
    return value.get<bool>() ? 1 : 0;
  }
  const double number = value.get<double>();  // the library's type error for a non-number
  if(!(number >= 0 && number <= max && std::floor(number) == number))
  {
    throw json::out_of_range::create(406, fmt::format("the {} {} is not {}", key, value.dump(), allowed), &value);
  }
  return static_cast<int>(number);
}

}  // namespace

void Hook::toJson(json& js) const
{
  const char* status = BT::toStr(desired_status);
  js = json::object();
  js["enabled"] = enabled;
  js["uid"] = node_uid;
  js["mode"] = static_cast<int>(mode);
  js["once"] = remove_when_done;
  js["desired_status"] = status ? status : "";
  js["position"] = static_cast<int>(position);
}

void Hook::fromJson(const json& js)
{
  Hook read = *this;
  read.enabled = js.at("enabled").get<bool>();
  read.node_uid = static_cast<uint16_t>(WholeNumber(js, "uid", UINT16_MAX, "one from 0 to 65535"));
  read.remove_when_done = js.at("once").get<bool>();
  read.mode = static_cast<Mode>(WholeNumber(js, "mode", UNDEFINED, "0, 1 or 2"));
  read.position = static_cast<Position>(WholeNumber(js, "position", POST, "0 or 1"));
  BT::fromString(js.at("desired_status").get<std::string>(), read.desired_status);
  *this = read;
}

}  // namespace virelle::Monitor
