#pragma once

#include <expected>
#include <string>

namespace virelle {

// Value-or-error results of the model library: the error is a text for the user.
using Valid = std::expected<void, std::string>;

template <typename T>
using Expected = std::expected<T, std::string>;

inline std::unexpected<std::string> Unexpected(std::string message)
{
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace virelle
