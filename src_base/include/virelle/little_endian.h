#pragma once

#include <cstddef>
#include <cstdint>

namespace virelle {

// The sizeof(T) bytes at `bytes` as an unsigned number, least significant first.
template <typename T>
T ReadLittleEndian(const char* bytes)
{
  T value = 0;
  for(size_t i = 0; i < sizeof(T); i++)
  {
    value |= static_cast<T>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  }
  return value;
}

// The low `size` bytes of `value` into `out`, least significant first.
inline void WriteLittleEndian(char* out, uint64_t value, int size)
{
  for(int i = 0; i < size; i++)
  {
    out[i] = char(value >> (8 * i));
  }
}

}  // namespace virelle
