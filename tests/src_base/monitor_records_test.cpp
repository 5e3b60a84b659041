/*
 * Checks the wire form of the monitor headers and the JSON form of Hook against literal bytes and
 * texts. The header tests serialize a header or hand-build a buffer, then read it back through a
 * result that holds either a value or an error text. The hook tests write with toJson and read
 * into an existing Hook with fromJson, which throws instead of returning an error and must leave
 * the Hook as it was when it does.
 */
#include <gtest/gtest.h>

#include <set>

#include "virelle/monitor_header.h"
#include "virelle/monitor_hook.h"

using namespace virelle::Monitor;

namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes)
{
  return std::string(bytes.begin(), bytes.end());
}

TEST(MonitorHeader, RequestWireForm)
{
  RequestHeader header(FULLTREE);
  EXPECT_EQ(header.protocol, kProtocolID);
  header.unique_id = 0x04030201;
  // The order is protocol, type, then the id with its lowest byte first, so 0x04030201 leaves as
  // 01 02 03 04.
  EXPECT_EQ(SerializeHeader(header), Bytes({0x02, 0x54, 0x01, 0x02, 0x03, 0x04}));

  // The protocol 7 is handed over rather than refused, and the seventh byte is ignored: a buffer
  // may be longer than the six bytes of a header.
  auto read = DeserializeRequestHeader(Bytes({0x07, 'S', 0xef, 0xbe, 0xad, 0xde, 0xff}));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->protocol, 7);
  EXPECT_EQ(read->type, STATUS);
  EXPECT_EQ(read->unique_id, 0xdeadbeef);

  // Fresh headers take random ids.
  std::set<uint32_t> ids;
  for(int i = 0; i < 8; i++)
  {
    ids.insert(RequestHeader(STATUS).unique_id);
  }
  // Random ids may repeat, so eight draws need to give just two different values.
  EXPECT_GT(ids.size(), 1u);
}

TEST(MonitorHeader, EqualityIgnoresTheProtocol)
{
  RequestHeader a(HOOK_INSERT);
  RequestHeader b = a;
  b.protocol = 9;
  EXPECT_TRUE(a == b);
  b.type = HOOK_REMOVE;
  EXPECT_TRUE(a != b);
  b = a;
  b.unique_id++;
  EXPECT_TRUE(a != b);
}

TEST(MonitorHeader, ReplyWireForm)
{
  RequestHeader request(GET_TRANSITIONS);
  std::string frame = SerializeHeader(request);
  // The 16 bytes of the tree id follow the six bytes of the request header, which makes a reply 22
  // bytes long.
  for(uint8_t i = 0; i < 16; i++)
  {
    frame.push_back(char(0xa0 + i));
  }
  auto reply = DeserializeReplyHeader(frame);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->request, request);
  EXPECT_EQ(reply->request.protocol, kProtocolID);
  for(uint8_t i = 0; i < 16; i++)
  {
    EXPECT_EQ(reply->tree_id[i], 0xa0 + i);
  }
}

TEST(MonitorHeader, ShortBuffersAreErrors)
{
  // The lengths tried below lie on both sides of each limit: 5 and 6 for a request, 21 and 22 for
  // a reply.
  const std::string reply(22, 'x');
  EXPECT_FALSE(DeserializeRequestHeader("").has_value());
  EXPECT_FALSE(DeserializeRequestHeader(reply.substr(0, 5)).has_value());
  EXPECT_TRUE(DeserializeRequestHeader(reply.substr(0, 6)).has_value());
  EXPECT_FALSE(DeserializeReplyHeader(reply.substr(0, 6)).has_value());
  auto shortReply = DeserializeReplyHeader(reply.substr(0, 21));
  ASSERT_FALSE(shortReply.has_value());
  EXPECT_NE(shortReply.error().find("21"), std::string::npos) << shortReply.error();
  EXPECT_TRUE(DeserializeReplyHeader(reply).has_value());
}

TEST(MonitorHook, JsonForm)
{
  json js;
  Hook(7).toJson(js);
  EXPECT_EQ(js.dump(), R"({"desired_status":"SKIPPED","enabled":true,"mode":2,"once":false,"position":0,"uid":7})");

  Hook hook(300);
  hook.enabled = false;
  hook.position = Hook::POST;
  hook.mode = Hook::REPLACE;
  hook.remove_when_done = true;
  hook.desired_status = BT::NodeStatus::FAILURE;
  hook.isWaiting = true;
  hook.toJson(js);
  // isWaiting is runtime state and stays out of the JSON, so the Hook read below keeps its own
  // false.
  EXPECT_FALSE(js.contains("isWaiting"));

  Hook read;
  read.fromJson(js);
  EXPECT_FALSE(read.enabled);
  EXPECT_EQ(read.position, Hook::POST);
  EXPECT_EQ(read.node_uid, 300);
  EXPECT_EQ(read.mode, Hook::REPLACE);
  EXPECT_TRUE(read.remove_when_done);
  EXPECT_EQ(read.desired_status, BT::NodeStatus::FAILURE);
  EXPECT_FALSE(read.isWaiting);

  // A status without a text form is written as an empty text, which reads back as "keep".
  hook.desired_status = static_cast<BT::NodeStatus>(7);
  hook.toJson(js);
  EXPECT_EQ(js["desired_status"], "");
  // `read` still holds FAILURE from the round trip above, which makes "keep" visible; a fresh Hook
  // would hold SKIPPED.
  read.fromJson(js);
  EXPECT_EQ(read.desired_status, BT::NodeStatus::FAILURE);
}

TEST(MonitorHook, BadJsonThrowsAndChangesNothing)
{
  json good;
  Hook(7).toJson(good);
  // Hooks start enabled, so this false would show up in the target if a failing read had already
  // assigned it.
  good["enabled"] = false;

  auto without = [&](const char* key) {
    json js = good;
    js.erase(key);
    return js;
  };
  auto with = [&](const char* key, json value) {
    json js = good;
    js[key] = std::move(value);
    return js;
  };
  // Several values would become valid if narrowed before the check: 65536 wraps to 0 in 16 bits,
  // -1 to 65535, and 1.5 truncates to 1.
  const struct
  {
    json input;
    std::string message;
  } cases[] = {
      {json::array(), "cannot use at() with array"},
      {without("once"), "key 'once' not found"},
      {without("desired_status"), "key 'desired_status' not found"},
      {with("uid", "7"), "type must be number, but is string"},
      {with("enabled", 1), "type must be boolean, but is number"},
      {with("desired_status", 2), "type must be string, but is number"},
      {with("uid", 1e300), "the uid 1e+300 is not one from 0 to 65535"},
      {with("uid", 65536), "the uid 65536 is not one from 0 to 65535"},
      {with("uid", -1), "the uid -1 is not one from 0 to 65535"},
      {with("mode", 3), "the mode 3 is not 0, 1 or 2"},
      {with("position", 1.5), "the position 1.5 is not 0 or 1"},
      {with("position", -2147483649LL), "the position -2147483649 is not 0 or 1"},
  };
  for(const auto& c : cases)
  {
    Hook hook(42);
    hook.isWaiting = true;
    try
    {
      hook.fromJson(c.input);
      ADD_FAILURE() << "no exception for " << c.input.dump();
    }
    catch(const json::exception& e)
    {
      // The JSON library puts its own prefix before the text, so the message is searched for, not
      // compared whole.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(hook.enabled) << c.input.dump();
    EXPECT_EQ(hook.node_uid, 42);
    EXPECT_TRUE(hook.isWaiting);
  }
}

}  // namespace
