// Arbitrary bytes through every decoder of a monitored process's replies, as
// the client takes them: the reply header and its protocol byte, status and
// transition records, a recording's reference time, a
// MessagePack blackboard (then parsed for the blackboard panel), a JSON hook
// list, and a breakpoint notice whose two frames are the input split at its
// first newline.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/monitor_replies.h"
#include "monitor/widgets/blackboard_parser.h"

using namespace virelle::Monitor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const RequestHeader request(STATUS);
  const TreeUniqueUUID tree_id{};
  (void)CheckReplyHeader(bytes, request, &tree_id, "wrong header");
  (void)CheckReplyHeader(bytes, request, nullptr, "wrong header");
  (void)CheckProtocol(bytes);
  (void)ParseReferenceTime(bytes);
  BT::NodeStatusMap statuses{{1, BT::NodeStatus::IDLE}};
  (void)DecodeStatuses(bytes, statuses);
  (void)DecodeTransitions(bytes);
  if(auto blackboard = DecodeBlackboard(bytes))
  {
    (void)virelle::BlackboardParser::parse(*blackboard);
  }
  (void)DecodeHooks(bytes);

  const size_t newline = bytes.find('\n');
  FrameViews notice{bytes.substr(0, newline)};
  if(newline != std::string_view::npos)
  {
    notice.emplace_back(bytes.substr(newline + 1));
  }
  (void)DecodeBreakpointNotice(notice, notice.size());
  return 0;
}
