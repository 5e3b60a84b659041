// The decoders of the frames a monitored process sends, on hand-made frames.
#include <gtest/gtest.h>

#include "monitor/monitor_replies.h"

using namespace virelle;
using namespace virelle::Monitor;

namespace {

// Takes ints so that values above 127, such as 0xFF, can be written in the braces, where they
// would be a narrowing error for a signed char. Each is cut to its low eight bits when pushed.
std::string Bytes(std::initializer_list<int> values)
{
  std::string bytes;
  for(int value : values)
  {
    bytes.push_back(char(value));
  }
  return bytes;
}

// `depth` arrays nested in one another, as MessagePack (fixarray of one item) or JSON.
std::string NestedMsgPack(int depth)
{
  // The last byte is the integer 1, the item of the innermost array: depth 2 gives 91 91 01.
  // Without it the frame would be incomplete and could fail for a reason other than its depth.
  return std::string(size_t(depth), '\x91') + '\x01';
}

std::string NestedJson(int depth)
{
  return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

}  // namespace

TEST(MonitorReplies, StatusRecordsLaterRecordOfAUidWins)
{
  // (5, RUNNING), (7, FAILURE), (5, SUCCESS)
  BT::NodeStatusMap statuses;
  // A record is three bytes: the uid with its low byte first, then the status. 5, 0, 1 reads as
  // uid 5, status 1. Three records leave two entries because uid 5 comes twice.
  ASSERT_TRUE(DecodeStatuses(Bytes({5, 0, 1, 7, 0, 3, 5, 0, 2}), statuses));
  EXPECT_EQ(statuses, (BT::NodeStatusMap{{5, BT::NodeStatus::SUCCESS}, {7, BT::NodeStatus::FAILURE}}));

  // Decoded into the last reply's map: what this reply does not name goes.
  ASSERT_TRUE(DecodeStatuses(Bytes({0x34, 0x12, 12, 7, 0, 1}), statuses));
  // 0x34, 0x12 makes uid 0x1234, so both uid bytes count. Uid 5 of the earlier reply is gone
  // although the same map was passed in.
  EXPECT_EQ(statuses, (BT::NodeStatusMap{{0x1234, BT::NodeStatus::IDLE_FROM_SUCCESS}, {7, BT::NodeStatus::RUNNING}}));

  ASSERT_TRUE(DecodeStatuses("", statuses));
  EXPECT_TRUE(statuses.empty());
}

TEST(MonitorReplies, TransitionRecordsCarryA48BitTime)
{
  // time high bits 1 (2^32 us), uid 9, SUCCESS; then time 0x00010002, uid 0x0102, RUNNING
  auto transitions = DecodeTransitions(Bytes({0, 0, 0, 0, 1, 0, 9, 0, 2, 2, 0, 1, 0, 0, 0, 2, 1, 1}));
  // A record is nine bytes: six of time and two of uid, both low byte first, and one of status.
  // The 1 in the fifth byte adds 2^32 us, which a decoder reading only four time bytes would lose.
  ASSERT_TRUE(transitions) << transitions.error();
  ASSERT_EQ(transitions->size(), 2u);
  EXPECT_EQ((*transitions)[0].timestamp.count(), 4294967296LL);
  EXPECT_EQ((*transitions)[0].node_uid, 9);
  EXPECT_EQ((*transitions)[0].status, BT::NodeStatus::SUCCESS);
  EXPECT_EQ((*transitions)[1].timestamp.count(), 0x00010002LL);
  EXPECT_EQ((*transitions)[1].node_uid, 0x0102);
  EXPECT_EQ((*transitions)[1].status, BT::NodeStatus::RUNNING);

  // The largest time fits the signed 64-bit count unchanged.
  auto largest = DecodeTransitions(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
  ASSERT_TRUE(largest);
  EXPECT_EQ((*largest)[0].timestamp.count(), 0xFFFFFFFFFFFFLL);
}

TEST(MonitorReplies, PartialRecordsFailTheReply)
{
  // A reply that fails must leave the caller's map as it was. The map starts non-empty so that
  // clearing it before the size is checked would show.
  const BT::NodeStatusMap last{{3, BT::NodeStatus::RUNNING}};
  for(size_t size : {1, 2, 4, 5, 8})
  {
    BT::NodeStatusMap statuses = last;
    EXPECT_FALSE(DecodeStatuses(std::string(size, '\0'), statuses)) << size;
    EXPECT_EQ(statuses, last);
  }
  // 10 is one whole record and a byte more, 17 a byte short of two: whole records ahead of the
  // broken one do not save the reply.
  for(size_t size : {1, 8, 10, 17})
  {
    EXPECT_FALSE(DecodeTransitions(std::string(size, '\0'))) << size;
  }
  BT::NodeStatusMap statuses;
  EXPECT_EQ(DecodeStatuses(std::string(4, '\0'), statuses).error(),
            "Status reply of 4 bytes: not a whole number of 3-byte records");
}

TEST(MonitorReplies, ReplyHeaderMustMatchTheRequestAndTree)
{
  const RequestHeader request(STATUS);
  const TreeUniqueUUID tree{1, 2, 3};
  const std::string good = SerializeHeader(request) + std::string(reinterpret_cast<const char*>(tree.data()), 16);
  const char* text = "Fetch Status: Wrong ReplyHeader";

  auto accepted = CheckReplyHeader(good, request, &tree, text);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->tree_id, tree);

  std::string other_protocol = good;
  other_protocol[0] = 7;
  EXPECT_TRUE(CheckReplyHeader(other_protocol, request, &tree, text)) << "the protocol byte is not compared";

  const TreeUniqueUUID other_tree{9};
  EXPECT_TRUE(CheckReplyHeader(good, request, nullptr, text)) << "no tree to compare with";

  std::string wrong_type = good;
  wrong_type[1] = 'T';
  std::string wrong_uid = good;
  // Flipping a bit changes the uid whatever its value; a fixed byte could happen to equal the one
  // already there.
  wrong_uid[5] ^= 0x40;
  // Each row breaks one thing: a frame ending inside the tree id, an empty one, another type
  // letter, another uid, another tree. They all come back with the text the caller passed in.
  for(const auto& [frame, tree_id] : std::vector<std::pair<std::string, const TreeUniqueUUID*>>{
          {good.substr(0, 21), &tree}, {"", &tree}, {wrong_type, &tree}, {wrong_uid, &tree}, {good, &other_tree}})
  {
    auto rejected = CheckReplyHeader(frame, request, tree_id, text);
    ASSERT_FALSE(rejected) << frame.size();
    EXPECT_EQ(rejected.error(), text);
  }
}

TEST(MonitorReplies, BlackboardIsExactlyOneBoundedMessagePackValue)
{
  const json board = {{"MainTree", {{"pose", {{"__type", "Pose"}, {"x", 1.5}}}, {"count", 3}}}};
  const auto bytes = json::to_msgpack(board);
  const std::string frame(bytes.begin(), bytes.end());

  auto decoded = DecodeBlackboard(frame);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, board);

  auto deepest = DecodeBlackboard(NestedMsgPack(kMaxNesting));
  EXPECT_TRUE(deepest) << deepest.error();

  struct Case
  {
    std::string frame;
    std::string error_part;
  };
  // Only a part of each error is compared, since the JSON library's messages carry positions and
  // other detail. The first row is a complete value with a second one after it; 0xc1 is a byte
  // that MessagePack leaves unused.
  for(const auto& [bad, error_part] : std::vector<Case>{
          {frame + '\x01', "expected end of input"},
          {"\xc1", "parse_error"},
          {"", "unexpected end of input"},
          {frame.substr(0, frame.size() - 1), "unexpected end of input"},
          {NestedMsgPack(kMaxNesting + 1), "nested deeper than 128 levels"},
          // Deep enough to exhaust the stack of a recursive decoder.
          {NestedMsgPack(1'000'000), "nested deeper than 128 levels"},
      })
  {
    auto failed = DecodeBlackboard(bad);
    ASSERT_FALSE(failed) << bad.size();
    EXPECT_NE(failed.error().find(error_part), std::string::npos) << failed.error();
  }
}

TEST(MonitorReplies, JsonNestingIsBounded)
{
  EXPECT_TRUE(ParseBoundedJson(NestedJson(kMaxNesting)));
  for(int depth : {kMaxNesting + 1, 1'000'000})
  {
    auto failed = ParseBoundedJson(NestedJson(depth));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Reply nested deeper than 128 levels");
  }
  EXPECT_FALSE(ParseBoundedJson("{\"a\":"));
}

TEST(MonitorReplies, HooksFromAnArrayOrAnObjectLastOfAUidWins)
{
  // The first two hooks share uid 4 and differ in every other field, so a field left over from the
  // first would show in the checks below.
  const std::string first = R"({"desired_status":"FAILURE","enabled":true,"mode":1,"once":false,"position":0,"uid":4})";
  const std::string second = R"({"desired_status":"SUCCESS","enabled":false,"mode":0,"once":true,"position":1,"uid":4})";
  const std::string third = R"({"desired_status":"SKIPPED","enabled":true,"mode":0,"once":false,"position":0,"uid":9})";

  // The object's keys a, b, c keep the hooks in the array's order, so the later hook of uid 4 is
  // the second one in both forms.
  for(const std::string& text :
      {"[" + first + "," + second + "," + third + "]", R"({"a":)" + first + R"(,"b":)" + second + R"(,"c":)" + third + "}"})
  {
    auto hooks = DecodeHooks(text);
    ASSERT_TRUE(hooks) << hooks.error();
    ASSERT_EQ(hooks->size(), 2u);
    const Hook& hook = hooks->at(4);
    EXPECT_FALSE(hook.enabled);
    EXPECT_EQ(hook.position, Hook::POST);
    EXPECT_EQ(hook.mode, Hook::BREAKPOINT);
    EXPECT_TRUE(hook.remove_when_done);
    EXPECT_EQ(hook.desired_status, BT::NodeStatus::SUCCESS);
    EXPECT_EQ(hooks->at(9).desired_status, BT::NodeStatus::SKIPPED);
  }

  auto empty = DecodeHooks("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto missing = DecodeHooks(R"([{"enabled":true}])");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("key 'uid' not found"), std::string::npos) << missing.error();
  EXPECT_FALSE(DecodeHooks("not json"));
  EXPECT_FALSE(DecodeHooks("[1]"));
}

TEST(MonitorReplies, BreakpointNotices)
{
  const std::string notice_header = SerializeHeader(RequestHeader(BREAKPOINT_REACHED));
  struct Case
  {
    std::string uid_text;
    int uid;  // -1: malformed
  };
  // The text is read as a decimal int: leading spaces and one sign are accepted, and what follows
  // the digits is ignored. The int is then cut to 16 bits: 70000 - 65536 = 4464, and -1 gives
  // 65535. A number outside the 32-bit signed range is malformed instead of being cut.
  for(const auto& [text, uid] : std::vector<Case>{
          {"7", 7},
          {"  +12 trailing", 12},
          {"70000", 4464},
          {"-1", 65535},
          {"2147483647", 0xFFFF},
          {"2147483648", -1},
          {"-2147483649", -1},
          {"abc", -1},
          {"", -1},
          {"+-3", -1},
      })
  {
    auto notice = DecodeBreakpointNotice({notice_header, text}, 2);
    // There are two layers: the outer optional is empty when the frames are no notice, and the
    // inner result fails when they are a notice that cannot be read.
    ASSERT_TRUE(notice.has_value()) << text;
    if(uid < 0)
    {
      ASSERT_FALSE(*notice) << text;
      EXPECT_EQ(notice->error(), "breakPoint wrong format");
    }
    else
    {
      ASSERT_TRUE(*notice) << text;
      EXPECT_EQ(**notice, uid) << text;
    }
  }

  // Malformed: letter N with a number of frames other than two.
  EXPECT_FALSE(*DecodeBreakpointNotice({notice_header, "7", "x"}, 3));
  EXPECT_FALSE(*DecodeBreakpointNotice({notice_header}, 1));
  EXPECT_FALSE(*DecodeBreakpointNotice({notice_header, "7"}, 12)) << "frames beyond those kept count";
  // No notice at all: skipped silently.
  EXPECT_FALSE(DecodeBreakpointNotice({SerializeHeader(RequestHeader(STATUS)), "7"}, 2).has_value());
  EXPECT_FALSE(DecodeBreakpointNotice({"N", "7"}, 2).has_value());
  EXPECT_FALSE(DecodeBreakpointNotice({}, 0).has_value());
}
