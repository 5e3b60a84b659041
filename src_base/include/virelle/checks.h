#pragma once

#include <string>

#include "virelle/expected.h"

namespace virelle {

Valid CheckModelName(const std::string& name);
Valid CheckPortName(const std::string& name);

// Literals pass; a value in braces must name a valid blackboard key.
Valid CheckPortValue(const std::string& value);

}  // namespace virelle
