#pragma once

#include <string>

#include "virelle/node_instance.h"
#include "virelle/node_model.h"

namespace virelle {

// A line feed inside a port value, as the printers write it and the reader
// turns it back.
inline constexpr const char* NewLine = "\n";
inline constexpr const char* LF = "&#10;";

// The XML key of a node attribute on a node of `model`, for the format in
// force: version 3 keeps the automatic remapping under its older keys.
const char* NodeAttributeKey(NodeAttribute attribute, const NodeModel& model);

}  // namespace virelle
