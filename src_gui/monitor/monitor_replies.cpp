/*
 * Turns the raw frames of a reply into typed values, or into an error text the caller can show.
 * Nothing is kept between calls: header and protocol byte are checked on their own, PayloadFrame
 * picks the content frame, and a decoder for that kind of content reads it. Fixed-size records
 * pass CheckWholeRecords before an offset is computed, while JSON and MessagePack share
 * ParseBounded, which feeds the library's parser through BoundedSax. DecodeStatuses updates the
 * caller's map in place; the other decoders return their result.
 */
#include "monitor/monitor_replies.h"

#include <cctype>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include <virelle/little_endian.h>

namespace virelle::Monitor {

namespace {

// Builds the value as the library's own parser does, but refuses to open a
// container deeper than kMaxNesting: the library's MessagePack reader recurses
// once per level, so a hostile reply could otherwise exhaust the stack.
class BoundedSax
{
public:
  explicit BoundedSax(json& result) : _dom(result, false) {}

  bool null() { return _dom.null(); }
  bool boolean(bool value) { return _dom.boolean(value); }
  bool number_integer(json::number_integer_t value) { return _dom.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return _dom.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text)
  {
    return _dom.number_float(value, text);
  }
  bool string(json::string_t& value) { return _dom.string(value); }
  bool binary(json::binary_t& value) { return _dom.binary(value); }
  bool key(json::string_t& value) { return _dom.key(value); }
  // The depth is counted first, so a refused level never reaches the DOM parser; returning false
  // stops the whole parse.
  bool start_object(std::size_t size) { return enter() && _dom.start_object(size); }
  bool end_object()
  {
    // Undoes enter(), so siblings do not add up: [[1],[2]] reaches depth 2, not 3.
    _depth--;
    return _dom.end_object();
  }
  bool start_array(std::size_t size) { return enter() && _dom.start_array(size); }
  bool end_array()
  {
    _depth--;
    return _dom.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
  {
    _error = error.what();
    return false;
  }

  const std::string& error() const { return _error; }

private:
  bool enter()
  {
    // Counts the container being opened: with a limit of 128 the 128th open level passes and the
    // 129th is refused.
    if(++_depth > kMaxNesting)
    {
      _error = fmt::format("Reply nested deeper than {} levels", kMaxNesting);
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> _dom;
  int _depth = 0;
  std::string _error;
};

Expected<json> ParseBounded(std::string_view data, json::input_format_t format)
{
  json result;
  BoundedSax sax(result);
  // The DOM parser can still throw by itself, for instance when a declared container size exceeds
  // what the container can hold.
  try
  {
    // The last argument makes the parse strict: input left over after the first value is an error.
    if(json::sax_parse(data.begin(), data.end(), &sax, format, true))
    {
      return result;
    }
  }
  catch(const json::exception& error)
  {
    return Unexpected(error.what());
  }
  // A false result comes from enter() or parse_error(), and both store their text before
  // returning.
  return Unexpected(sax.error());
}

Valid CheckWholeRecords(std::string_view frame, size_t record_size, const char* what)
{
  // An empty frame passes as zero records; 7 bytes of 3-byte records leave 1 over and are refused.
  if(frame.size() % record_size != 0)
  {
    return Unexpected(fmt::format("{} of {} bytes: not a whole number of {}-byte records", what,
                                  frame.size(), record_size));
  }
  return {};
}

}  // namespace

Expected<ReplyHeader> CheckReplyHeader(std::string_view frame, const RequestHeader& request,
                                       const TreeUniqueUUID* tree_id, const char* wrong_header)
{
  auto header = DeserializeReplyHeader(std::string(frame));
  // A null tree_id skips the tree comparison, for requests not bound to a known tree.
  if(!header || !(header->request == request) || (tree_id && header->tree_id != *tree_id))
  {
    return Unexpected(wrong_header);
  }
  return header;
}

Valid CheckProtocol(std::string_view frame)
{
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise compare as
  // negative and pass. An empty frame and equal or older protocols pass too.
  if(!frame.empty() && static_cast<uint8_t>(frame[0]) > kProtocolID)
  {
    return Unexpected(fmt::format("Not compatible with server protocol {}", static_cast<uint8_t>(frame[0])));
  }
  return {};
}

Expected<int64_t> ParseReferenceTime(std::string_view frame)
{
  int64_t value = 0;
  const auto [end, error] = std::from_chars(frame.data(), frame.data() + frame.size(), value);
  // from_chars accepts a minus sign, hence the separate test, and stops quietly at the first
  // non-digit, so "12x" is caught by comparing `end` with the frame's end. Overflow arrives in
  // `error`.
  if(frame.empty() || frame[0] == '-' || error != std::errc() || end != frame.data() + frame.size())
  {
    // Quoted in a message box: a hostile reply may be megabytes long.
    constexpr size_t kQuoted = 40;
    const std::string quoted(frame.substr(0, kQuoted));
    return Unexpected(fmt::format("The server's reference time \"{}{}\" is not a decimal number of microseconds",
                                  quoted, frame.size() > kQuoted ? "..." : ""));
  }
  return value;
}

Expected<std::string_view> PayloadFrame(const FrameViews& reply)
{
  if(reply.size() < 2)
  {
    return Unexpected("Reply without its payload frame");
  }
  // The view shares the bytes of the caller's frame and is valid only as long as they are.
  return reply[1];
}

Valid DecodeStatuses(std::string_view frame, BT::NodeStatusMap& statuses)
{
  constexpr size_t kRecord = 3;
  if(auto whole = CheckWholeRecords(frame, kRecord, "Status reply"); !whole)
  {
    return whole;
  }
  // One bit for each 16-bit uid, so a uid read from the frame is an index in range without a
  // check.
  std::bitset<65536> seen;
  size_t distinct = 0;
  for(size_t offset = 0; offset < frame.size(); offset += kRecord)
  {
    const auto uid = ReadLittleEndian<uint16_t>(frame.data() + offset);
    statuses[uid] = static_cast<BT::NodeStatus>(static_cast<uint8_t>(frame[offset + 2]));
    // Must run before the bit is set: uids 5, 7, 5 count as 2 distinct.
    distinct += seen.test(uid) ? 0 : 1;
    seen.set(uid);
  }
  // Entries of uids that this reply does not name go.
  if(statuses.size() != distinct)
  {
    std::erase_if(statuses, [&](const auto& entry) { return !seen.test(entry.first); });
  }
  return {};
}

Expected<std::vector<LogTransition>> DecodeTransitions(std::string_view frame)
{
  constexpr size_t kRecord = 9;
  if(auto whole = CheckWholeRecords(frame, kRecord, "Transitions reply"); !whole)
  {
    return Unexpected(whole.error());
  }
  std::vector<LogTransition> transitions;
  transitions.reserve(frame.size() / kRecord);
  for(size_t offset = 0; offset < frame.size(); offset += kRecord)
  {
    const char* record = frame.data() + offset;
    // The high half is widened before the shift, which would not fit a 32-bit int. A low part of 0
    // and a high part of 1 give 4294967296 microseconds; 48 bits always fit the signed count.
    const uint64_t time = ReadLittleEndian<uint32_t>(record) |
                          (uint64_t(ReadLittleEndian<uint16_t>(record + 4)) << 32);
    LogTransition transition;
    transition.timestamp = Microseconds(static_cast<int64_t>(time));
    transition.node_uid = ReadLittleEndian<uint16_t>(record + 6);
    transition.status = static_cast<BT::NodeStatus>(static_cast<uint8_t>(record[8]));
    transitions.push_back(transition);
  }
  return transitions;
}

Expected<Blackboard> DecodeBlackboard(std::string_view frame)
{
  return ParseBounded(frame, json::input_format_t::msgpack);
}

Expected<json> ParseBoundedJson(std::string_view text)
{
  return ParseBounded(text, json::input_format_t::json);
}

Expected<std::map<unsigned, Hook>> DecodeHooks(std::string_view frame)
{
  auto parsed = ParseBoundedJson(frame);
  if(!parsed)
  {
    return Unexpected(parsed.error());
  }
  std::map<unsigned, Hook> hooks;
  // A bare number, string or null means no hooks rather than an error; looping over a number would
  // visit the number itself as an item.
  if(!parsed->is_array() && !parsed->is_object())
  {
    return hooks;
  }
  // One item that throws fails the whole reply, and the hooks read before it are discarded.
  try
  {
    for(const auto& item : *parsed)
    {
      Hook hook;
      hook.fromJson(item);
      hooks[hook.node_uid] = hook;
    }
  }
  catch(const json::exception& error)
  {
    return Unexpected(error.what());
  }
  return hooks;
}

std::optional<Expected<uint16_t>> DecodeBreakpointNotice(const FrameViews& frames, size_t frame_count)
{
  if(frames.empty() || frames[0].size() < 2 || frames[0][1] != char(BREAKPOINT_REACHED))
  {
    return std::nullopt;
  }
  const auto wrong_format = Unexpected("breakPoint wrong format");
  // Both counts are needed: frame_count refuses surplus frames even if they were not kept, and the
  // size guards the access to frames[1].
  if(frame_count != 2 || frames.size() < 2)
  {
    return wrong_format;
  }
  // Leading white space, an optional sign, digits; whatever follows the digits is ignored.
  const std::string_view text = frames[1];
  size_t start = 0;
  while(start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
  {
    start++;
  }
  // from_chars takes a minus but no plus, so a plus is stepped over here. "+-5" keeps its plus and
  // fails below.
  if(start + 1 < text.size() && text[start] == '+' && text[start + 1] != '-')
  {
    start++;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  // Also covers text without digits and values beyond 32 bits.
  if(error != std::errc())
  {
    return wrong_format;
  }
  // Keeps the low 16 bits: 65541 becomes 5 and -1 becomes 65535.
  return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}

}  // namespace virelle::Monitor
