// Blackboard replies turned into entry trees, shown as indented text.
#include <gtest/gtest.h>

#include "monitor/widgets/blackboard_parser.h"

using virelle::BlackboardEntry;
using virelle::BlackboardParser;
using Json = BlackboardParser::Json;

namespace {

// One line per entry: key, " = value", " : type", " R" for a root entry, " T" for a typed one.
void Render(const BlackboardEntry& entry, int depth, std::string& out)
{
  // The entry passed in is not printed, only what lies below it, so the expected texts start with
  // the children of the root.
  for(const auto& child : entry.children)
  {
    out += std::string(size_t(depth) * 2, ' ') + child.key;
    out += child.value.empty() ? "" : " = " + child.value;
    out += child.typeInfo.empty() ? "" : " : " + child.typeInfo;
    out += child.isRoot ? " R" : "";
    out += child.isTypedValue ? " T" : "";
    out += "\n";
    Render(child, depth + 1, out);
  }
}

std::string Render(const BlackboardEntry& entry)
{
  std::string out;
  Render(entry, 0, out);
  return out;
}

}  // namespace

TEST(BlackboardParser, RepliesBecomeEntries)
{
  struct Case
  {
    const char* name;
    Json reply;
    std::string expected;
  };
  // Entries are expected in key order, not in the order written here; B sorts before the
  // underscore, so BB precedes __type. An array whose first item is typed shows that type with its
  // length, as in P[3]; with a plain first item it stays untyped. A __type that is no text turns
  // the whole value into one line of JSON.
  const std::vector<Case> cases{
      {"plain values",
       {{"BB", {{"s", "text"}, {"n", 42}, {"f", 0.5}, {"b", true}, {"z", nullptr}, {"empty", Json::array()},
                {"list", {1, "a"}}}}},
       "BB R\n  b = true\n  empty = []\n  f = 0.5\n  list\n    [0] = 1\n    [1] = a\n  n = 42\n  s = text\n  z = null\n"},
      {"typed value without its type member, at every depth below",
       {{"BB", {{"pose", {{"__type", "Pose"}, {"x", 1.5}, {"inner", {{"__type", "Q"}, {"v", 1}}}}}}}},
       "BB R\n  pose : Pose T\n    inner : Q T\n      v = 1\n    x = 1.5\n"},
      {"typed array",
       {{"BB", {{"poses", {{{"__type", "P"}, {"a", 1}}, {{"__type", "P"}, {"a", 2}}, {{"__type", "P"}, {"a", 3}}}}}}},
       "BB R\n  poses : P[3] T\n    [0] : P T\n      a = 1\n    [1] : P T\n      a = 2\n    [2] : P T\n      a = 3\n"},
      {"array whose first item is not typed", {{"BB", {{"l", {1, {{"__type", "P"}}}}}}}, "BB R\n  l\n    [0] = 1\n    [1] : P T\n"},
      {"a type member of the top level is an entry", {{"__type", "X"}, {"BB", Json::object()}},
       "BB R\n__type = X R\n"},
      {"empty reply", Json::object(), ""},
      {"null reply", nullptr, ""},
      {"array at the top level", {{{"k", 1}}, 2}, "[0] R\n  k = 1\n[1] = 2 R\n"},
      {"empty blackboards", {{"A", Json::object()}, {"B", nullptr}}, "A R\nB = null R\n"},
      {"a type that is no text is shown as JSON",
       {{"BB", {{"p", {{"__type", 5}, {"x", 1}}}, {"l", {{{"__type", {1}}}}}}}},
       "BB R\n  l = [{\"__type\":[1]}]\n  p = {\"__type\":5,\"x\":1}\n"},
  };
  for(const auto& [name, reply, expected] : cases)
  {
    EXPECT_EQ(Render(BlackboardParser::parse(reply)), expected) << name;
  }
}

// Numbers in the shortest text that reads back to the same double, and
// values without text of their own named.
TEST(BlackboardParser, ValuesShowTheirShortestText)
{
  // 0.1 + 0.2 needs all 17 digits to read back, while 2.0 needs no decimal point. 0.57f is widened
  // to double first, so the float's rounding shows. The largest unsigned 64-bit number would turn
  // negative if it passed through a signed type.
  const std::vector<std::pair<Json, std::string>> cases{
      {0.57, "0.57"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.0, "2"},
      {-0.0, "-0"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {double(0.57f), "0.5699999928474426"},
      {-7, "-7"},
      {18446744073709551615u, "18446744073709551615"},
      {nullptr, "null"},
      {Json::array(), "[]"},
      {Json::binary({1, 2, 3}), "<binary, 3 bytes>"},
      {Json::binary({}), "<binary, 0 bytes>"},
  };
  for(const auto& [value, text] : cases)
  {
    const BlackboardEntry root = BlackboardParser::parse({{"BB", {{"v", value}}}});
    // These two checks end the test before children[0] is read from an empty vector.
    ASSERT_EQ(root.children.size(), 1u);
    ASSERT_EQ(root.children[0].children.size(), 1u) << value.dump();
    EXPECT_EQ(root.children[0].children[0].value, text) << value.dump();
  }
}

TEST(BlackboardParser, MalformedTopLevelValuesGiveNoEntries)
{
  for(const Json& reply : {Json("text"), Json(3), Json(true), Json::binary({1, 2})})
  {
    const auto root = BlackboardParser::parse(reply);
    EXPECT_TRUE(root.isRoot);
    EXPECT_TRUE(root.children.empty()) << reply.type_name();
  }
}

TEST(BlackboardParser, NestingBeyondTheLimitIsShownAsJson)
{
  // Built from the inside out: each round wraps the value in one more object, up to ten more than
  // kMaxDepth.
  Json deep = 1;
  for(int i = 0; i < BlackboardParser::kMaxDepth + 10; i++)
  {
    deep = Json{{"a", deep}};
  }
  const auto root = BlackboardParser::parse({{"BB", deep}});
  const BlackboardEntry* entry = &root;
  int depth = 0;
  while(!entry->children.empty())
  {
    entry = &entry->children.front();
    depth++;
  }
  // The first step goes from the root to BB. Without a limit the walk would take kMaxDepth + 11
  // steps and end at the number 1; here at least ten levels remain, and they form the JSON text of
  // the last entry.
  EXPECT_LE(depth, BlackboardParser::kMaxDepth + 1);
  EXPECT_EQ(entry->value.substr(0, 6), "{\"a\":{");
  EXPECT_EQ(entry->value.back(), '}');
}

TEST(BlackboardParser, InvalidUtf8InAValueShownAsJsonIsReplaced)
{
  // The number in __type forces the value into JSON text. The library's dump throws on invalid
  // UTF-8 by default, so the lone 0xff has to be replaced, here by U+FFFD (EF BF BD).
  const auto root = BlackboardParser::parse({{"BB", {{"p", {{"__type", 1}, {"s", "\xff"}}}}}});
  ASSERT_EQ(root.children.at(0).children.size(), 1u);
  EXPECT_EQ(root.children[0].children[0].value, "{\"__type\":1,\"s\":\"\xEF\xBF\xBD\"}");
}

TEST(BlackboardParser, ParsingIntoAnEntryKeepsTheOrderOfKeysThatStay)
{
  BlackboardEntry entry;
  for(const char* key : {"z", "a", "m"})
  {
    entry.children.push_back(BlackboardEntry{key, "old", "", false, false, {}});
  }
  // z is not in the new object and goes, a and m are kept in their order with new values, and n is
  // added.
  BlackboardParser::parseRecursive(entry, {{"a", 1}, {"m", "new"}, {"n", true}}, false, false);
  std::string keys;
  for(const auto& child : entry.children)
  {
    keys += child.key + "=" + child.value + " ";
  }
  EXPECT_EQ(keys, "a=1 m=new n=true ");

  // An existing key is updated in place: a stays first and the count stays three.
  BlackboardParser::processEntry(entry, "a", {{"__type", "T"}}, false, false);
  EXPECT_EQ(entry.children.size(), 3u);
  EXPECT_EQ(entry.children[0].typeInfo, "T");
  EXPECT_EQ(BlackboardParser::extractTypeName({{"__type", "T"}}), "T");
  EXPECT_EQ(BlackboardParser::extractTypeName({{"__type", 2}}), "");
  EXPECT_EQ(BlackboardParser::extractTypeName(Json::array()), "");
}

namespace {

// Counts everything below the entry but not the entry itself, so BB counts towards the limit and
// the root does not.
size_t CountEntries(const BlackboardEntry& entry)
{
  size_t count = entry.children.size();
  for(const auto& child : entry.children)
  {
    count += CountEntries(child);
  }
  return count;
}

}  // namespace

// The first entries met are made, up to the limit, and the root says whether
// any were left out: at the limit exactly, none are.
TEST(BlackboardParser, AReplyMakesNoMoreEntriesThanTheLimit)
{
  const auto reply = [](size_t entries) {
    // A blackboard of pairs, each an entry with one field below it.
    Json board = Json::object();
    // BB is one entry and each round adds two, so an odd number is met exactly: 5 gives BB and two
    // pairs. An even number comes out one higher, 6 as 7, which makes no difference well above the
    // limit. The exact count expected at limit - 1 therefore relies on kMaxEntries being even.
    for(size_t i = 0; 2 * i + 1 < entries; i++)
    {
      board["k" + std::to_string(i)] = {{"x", i}};
    }
    return Json{{"BB", board}};
  };
  const size_t limit = BlackboardParser::kMaxEntries;
  for(const auto& [entries, cut] : {std::pair{limit - 1, false}, std::pair{limit + 1, true}, std::pair{3 * limit, true}})
  {
    const auto root = BlackboardParser::parse(reply(entries));
    EXPECT_EQ(CountEntries(root), std::min(entries, limit)) << entries;
    EXPECT_EQ(root.cut, cut) << entries;
  }
  // The first ones, in the reply's order.
  const auto root = BlackboardParser::parse(reply(3 * limit));
  EXPECT_EQ(root.children.at(0).children.at(0).key, "k0");
  EXPECT_FALSE(BlackboardParser::parse({{"BB", {{"a", 1}}}}).cut);
}
