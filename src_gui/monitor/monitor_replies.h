#pragma once

#include <cstddef>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <virelle/bt_types.h>
#include <virelle/expected.h>
#include <virelle/log_records.h>
#include <virelle/monitor_header.h>
#include <virelle/monitor_hook.h>

// Decoding of the frames a monitored process sends. The process is another
// program and unauthenticated: every frame is checked for its length before a
// byte of it is read, and nested replies are bounded before they are decoded.
namespace virelle::Monitor {

// The frames of one message, frame 0 first.
using Frames = std::vector<std::string>;
using FrameViews = std::vector<std::string_view>;

// Largest frame either socket accepts (the peer is disconnected beyond it).
constexpr int64_t kMaxFrameSize = 64 * 1024 * 1024;
// Frames kept of one message; any further frames are read and dropped.
constexpr size_t kMaxFrames = 8;
// Deepest nesting of arrays and objects accepted in a MessagePack or JSON reply.
constexpr int kMaxNesting = 128;

// Reads the reply header of `frame` and compares its type and id with
// `request`, and its tree id with `tree_id` when given. `wrong_header` is the
// error for a frame too short or a header that does not match.
Expected<ReplyHeader> CheckReplyHeader(std::string_view frame, const RequestHeader& request,
                                       const TreeUniqueUUID* tree_id, const char* wrong_header);

// A reply whose frame 0 starts with a protocol byte newer than this client's
// speaks a language it does not know: "Not compatible with server protocol N".
Valid CheckProtocol(std::string_view frame);

// The reference time of a started recording: decimal digits of a microsecond
// count within the signed 64-bit range; anything else is refused, quoting
// (the start of) the text.
Expected<int64_t> ParseReferenceTime(std::string_view frame);

// Frame 1 of a reply, or an error when the reply has none.
Expected<std::string_view> PayloadFrame(const FrameViews& reply);

// 3-byte records: uid (16-bit little-endian), status. A later record of a uid
// wins. `statuses` becomes the map of the records, keeping the entries of the
// uids it already holds, so that the usual reply, of the same nodes as the last
// one, allocates nothing; a frame of partial records leaves it unchanged.
Valid DecodeStatuses(std::string_view frame, BT::NodeStatusMap& statuses);

// 9-byte records: time (48-bit little-endian, low 32 bits first), uid, status.
Expected<std::vector<LogTransition>> DecodeTransitions(std::string_view frame);

// Exactly one MessagePack value, nothing after it, nested at most kMaxNesting deep.
Expected<Blackboard> DecodeBlackboard(std::string_view frame);

// JSON text nested at most kMaxNesting deep.
Expected<json> ParseBoundedJson(std::string_view text);

// JSON text listing hooks, as an array or as the member values of an object;
// the last hook of a uid wins.
Expected<std::map<unsigned, Hook>> DecodeHooks(std::string_view frame);

// A message of the subscriber socket: nullopt when it is no breakpoint notice
// (skipped silently), an error when it is a malformed one, else the node uid.
// `frame_count` counts every frame of the message, also those not kept.
std::optional<Expected<uint16_t>> DecodeBreakpointNotice(const FrameViews& frames, size_t frame_count);

}  // namespace virelle::Monitor
