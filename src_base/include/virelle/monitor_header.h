#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "virelle/expected.h"

// The frame headers of the runtime's monitoring protocol.
namespace virelle::Monitor {

// The protocol version this client speaks.
constexpr uint8_t kProtocolID = 2;

enum RequestType : uint8_t
{
  FULLTREE = 'T',
  STATUS = 'S',
  BLACKBOARD = 'B',
  HOOK_INSERT = 'I',
  HOOK_REMOVE = 'R',
  BREAKPOINT_REACHED = 'N',
  BREAKPOINT_UNLOCK = 'U',
  HOOKS_DUMP = 'D',
  REMOVE_ALL_HOOKS = 'A',
  DISABLE_ALL_HOOKS = 'X',
  TOGGLE_RECORDING = 'r',
  GET_TRANSITIONS = 't',
  UNDEFINED = 0,
};

struct RequestHeader
{
  uint32_t unique_id = 0;
  uint8_t protocol = kProtocolID;
  RequestType type = UNDEFINED;

  RequestHeader() = default;
  // Takes a fresh random id: ids are not sequential and may repeat by chance.
  explicit RequestHeader(RequestType type);

  // The protocol byte is not compared.
  bool operator==(const RequestHeader& other) const
  {
    return unique_id == other.unique_id && type == other.type;
  }
};

using TreeUniqueUUID = std::array<uint8_t, 16>;

struct ReplyHeader
{
  RequestHeader request;
  TreeUniqueUUID tree_id{};
};

// Wire sizes: protocol (1), type (1), unique_id (4, little-endian), then the
// tree id (16) in replies.
constexpr size_t kRequestHeaderSize = 6;
constexpr size_t kReplyHeaderSize = kRequestHeaderSize + sizeof(TreeUniqueUUID);

// Copies the value's bytes in host order (little-endian on every supported
// platform); returns the offset after them. The caller guarantees the room.
template <typename T>
uint32_t Serialize(char* buffer, uint32_t offset, const T& value)
{
  std::memcpy(buffer + offset, &value, sizeof(T));
  return offset + sizeof(T);
}

template <typename T>
uint32_t Deserialize(const char* buffer, uint32_t offset, T& value)
{
  std::memcpy(&value, buffer + offset, sizeof(T));
  return offset + sizeof(T);
}

std::string SerializeHeader(const RequestHeader& header);

// The bytes come from another process: a buffer shorter than the header is an error.
Expected<RequestHeader> DeserializeRequestHeader(const std::string& buffer);
Expected<ReplyHeader> DeserializeReplyHeader(const std::string& buffer);

}  // namespace virelle::Monitor
