/*
 * Packs and unpacks the monitor's message headers. A request is the protocol, one type byte and
 * the unique id, in that order; a reply repeats the request part and adds the tree id. Each
 * Serialize or Deserialize call returns the offset for the next field, so the writing and reading
 * sequences have to match.
 */
#include "virelle/monitor_header.h"

#include <random>

#include <fmt/format.h>

namespace virelle::Monitor {

namespace {

// Reads the request part; `buffer` holds at least kRequestHeaderSize bytes.
uint32_t ReadRequest(const std::string& buffer, RequestHeader& header)
{
  uint8_t type = 0;
  uint32_t offset = Deserialize(buffer.data(), 0, header.protocol);
  offset = Deserialize(buffer.data(), offset, type);
  header.type = static_cast<RequestType>(type);
  return Deserialize(buffer.data(), offset, header.unique_id);
}

// Has to run before any field is read, since Deserialize gets a bare pointer and no length. Longer
// buffers pass, and the bytes beyond the header are ignored.
Valid CheckSize(const std::string& buffer, size_t needed, const char* what)
{
  if(buffer.size() < needed)
  {
    return Unexpected(fmt::format("{} too short: {} bytes, {} needed", what, buffer.size(), needed));
  }
  return {};
}

}  // namespace

RequestHeader::RequestHeader(RequestType type) : type(type)
{
  // Opened at the first construction and then reused; each header seeds its own engine from it to
  // draw the id.
  static std::random_device device("default");
  std::mt19937 engine(device());
  unique_id = std::uniform_int_distribution<uint32_t>()(engine);
}

std::string SerializeHeader(const RequestHeader& header)
{
  // Sized in advance because Serialize writes into the existing bytes.
  std::string buffer(kRequestHeaderSize, '\0');
  uint32_t offset = Serialize(buffer.data(), 0, header.protocol);
  offset = Serialize(buffer.data(), offset, static_cast<uint8_t>(header.type));
  Serialize(buffer.data(), offset, header.unique_id);
  return buffer;
}

Expected<RequestHeader> DeserializeRequestHeader(const std::string& buffer)
{
  if(auto size = CheckSize(buffer, kRequestHeaderSize, "Request header"); !size)
  {
    return Unexpected(size.error());
  }
  RequestHeader header;
  ReadRequest(buffer, header);
  return header;
}

Expected<ReplyHeader> DeserializeReplyHeader(const std::string& buffer)
{
  if(auto size = CheckSize(buffer, kReplyHeaderSize, "Reply header"); !size)
  {
    return Unexpected(size.error());
  }
  ReplyHeader header;
  const uint32_t offset = ReadRequest(buffer, header.request);
  Deserialize(buffer.data(), offset, header.tree_id);
  return header;
}

}  // namespace virelle::Monitor
