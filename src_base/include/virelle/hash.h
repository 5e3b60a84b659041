#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace virelle {

namespace detail {

template <typename T>
uint64_t ValueHash(const T& value)
{
  if constexpr(std::is_enum_v<T>)
  {
    return static_cast<uint64_t>(static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value));
  }
  else if constexpr(std::is_integral_v<T>)
  {
    // a signed value keeps its sign when widened
    return static_cast<uint64_t>(static_cast<int64_t>(value));
  }
  else
  {
    return static_cast<uint64_t>(std::hash<T>{}(value));
  }
}

}  // namespace detail

// Folds each value into the seed, in wrapping 64-bit arithmetic.
template <typename... Values>
void HashCombine(uint64_t& seed, const Values&... values)
{
  ((seed ^= detail::ValueHash(values) + 0x9e3779b9ULL + (seed << 6) + (seed >> 2)), ...);
}

}  // namespace virelle
