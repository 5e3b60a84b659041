#include "virelle/monitor_hook.h"

namespace virelle::Monitor {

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
  read.node_uid = js.at("uid").get<uint16_t>();
  read.remove_when_done = js.at("once").get<bool>();
  read.mode = static_cast<Mode>(js.at("mode").get<int>());
  read.position = static_cast<Position>(js.at("position").get<int>());
  BT::fromString(js.at("desired_status").get<std::string>(), read.desired_status);
  *this = read;
}

}  // namespace virelle::Monitor
