// The version-3 log plug-in, loaded from its file as the program loads it, on
// logs made by the generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <tinyxml2.h>

#include <virelle/xml_parsing.h>

#include "flat_log_generator.h"
#include "log_parser_plugin.h"

namespace virelle {

// The equality that EXPECT_EQ needs to compare vectors of transitions. It has to be in the type's
// own namespace, because the library finds it by argument-dependent lookup.
bool operator==(const LogTransition& a, const LogTransition& b)
{
  return a.timestamp == b.timestamp && a.node_uid == b.node_uid && a.status == b.status;
}

// Found by the test library in the same way, and used for the text of a failed comparison; without
// it the bytes of the struct would be printed. The status goes out as a number, so that a value
// outside the enumeration, such as 200, can still be read.
void PrintTo(const LogTransition& t, std::ostream* out)
{
  *out << "{" << t.timestamp.count() << " us, uid " << t.node_uid << ", status " << static_cast<uint32_t>(t.status)
       << "}";
}

}  // namespace virelle

namespace gen = flat_log_generator;
using virelle::LogTransition;

namespace {

// The loader is static, so the tests of the fixture share one parser object, and the log of one
// test is still in it when the next begins. When the plug-in can't be loaded, instance() gives
// null, and the cast passes that on.
LogParser* Plugin()
{
  static QPluginLoader loader(FLAT_LOG_PARSER_PLUGIN);
  return qobject_cast<LogParser*>(loader.instance());
}

// A small log that shows every rule of the tree header at once.
gen::Log SmallLog()
{
  gen::Log log;
  log.models = {
      {"Sequence", gen::CONTROL, {}},
      {"SaySomething",
       gen::ACTION,
       {{"message", gen::INPUT, "std::string", "What to say"}, {"volume", gen::OUTPUT, "int", ""}}},
      {"SaySomething", gen::CONDITION, {}},  // a second model of a name is ignored
      {"Patrol", gen::SUBTREE, {}},          // models of SUBTREE type are dropped
      {"Unused", gen::UNDEFINED, {}},        // a model no node uses is not written
  };
  // The error cases further down change these nodes by position: 0 is "root", 3 is "walk", 4 is
  // "Dock" and 5 is the last "SaySomething". A node inserted before them shifts those cases to the
  // wrong node.
  log.nodes = {
      {1, "root", "Sequence", {2, 3, 7, 4}, {}},
      {2, "hello", "SaySomething", {}, {{"message", "hi & <bye>"}, {"nothing", "x"}}},
      {3, "Patrol", "SubTree", {6}, {{"target", "{goal}"}, {"speed", ""}}},
      {6, "walk", "SaySomething", {}, {}},
      {7, "Dock", "SubTreePlus", {}, {}},
      {4, "SaySomething", "SaySomething", {}, {}},
      {2, "orphan", "SaySomething", {}, {}},  // a second node of uid 2: listed, never reached
  };
  return log;
}

// Compared byte for byte, so indentation and attribute order count. A port of the model that the
// node doesn't set is written empty (volume), and a value with no port in the model is left out
// (nothing). The name is left out where it equals the element's, as for uids 3, 4 and 7. The
// models come in name order, and a subtree's model gets its ports from the values of its node.
const char* const SmallLogXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<root ARBRX_format="3">
    <BehaviorTree ID="MainTree">
        <Sequence _uid="1" name="root">
            <SaySomething _uid="2" name="hello" message="hi &amp; &lt;bye&gt;" volume=""/>
            <Patrol _uid="3" target="{goal}" speed="">
                <SaySomething _uid="6" name="walk" message="" volume=""/>
            </Patrol>
            <Dock _uid="7"/>
            <SaySomething _uid="4" message="" volume=""/>
        </Sequence>
    </BehaviorTree>
    <TreeNodesModel>
        <Decorator ID="Dock" icon_name="SubTree.svg"/>
        <Decorator ID="Patrol" icon_name="SubTree.svg">
            <inout_port name="target"/>
            <inout_port name="speed"/>
        </Decorator>
        <Action ID="SaySomething">
            <input_port name="message" type="std::string">What to say</input_port>
            <output_port name="volume" type="int"/>
        </Action>
        <Control ID="Sequence"/>
    </TreeNodesModel>
</root>
)";

// Overwrites the first four bytes, lowest byte first: a size of 0x0102 becomes 02 01 00 00. The
// file must have at least four bytes. It is taken by value, so the caller's bytes stay as they
// were.
std::string WithHeaderSize(std::string file, uint32_t size)
{
  for(int i = 0; i < 4; i++)
  {
    // The cast keeps the low 8 bits of the shifted size.
    file[i] = static_cast<char>(size >> (8 * i));
  }
  return file;
}

// The parser belongs to the plug-in and outlives each fixture, whereas the folder and its files go
// with the test. Whatever a test sets on the parser, such as a progress callback, it must take
// back itself.
class FlatLogParserTest : public ::testing::Test
{
protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests may use the pointer
  // without checking it.
  void SetUp() override { ASSERT_NE(parser, nullptr); }

  // Gives each file a new name (log0.fbl, log1.fbl and so on), so a second parse in a test never
  // meets the file of the first.
  QString write(const std::string& bytes)
  {
    const QString path = dir.filePath(QString("log%1.fbl").arg(files++));
    // ASSERT_TRUE can't be used here, because it returns without a value and this function returns
    // the path.
    EXPECT_TRUE(gen::WriteFile(path.toStdString(), bytes));
    return path;
  }

  virelle::Valid parse(const std::string& bytes) { return parser->parse(write(bytes)); }

  // Returns a copy, which stays good after the next parse. The parser must hold a log with a uid
  // list, which is the case after a refused log too.
  std::vector<uint16_t> nodeUids() const { return *parser->getLogInfo()->node_uids; }
  // Refers into the log that the parser holds now; it must not be used after another parse unless
  // that log is held as well.
  const std::vector<LogTransition>& transitions() const { return parser->getLogInfo()->transitions; }

  QTemporaryDir dir;
  int files = 0;
  LogParser* parser = Plugin();
};

// Asks for the error only when there is one. An unexpected success turns into a text that no case
// expects, so the comparison fails and shows it.
std::string ErrorOf(const virelle::Valid& result)
{
  return result ? "(no error)" : result.error();
}

// The time is the full count of microseconds, with the seconds already added in.
LogTransition Transition(int64_t time, uint16_t uid, uint32_t status)
{
  return {Microseconds(time), uid, static_cast<BT::NodeStatus>(status)};
}

// The most memory this process has held so far.
int64_t PeakBytes()
{
  // Linux gives ru_maxrss in units of 1024 bytes. The value never falls, so the difference of two
  // readings is the growth beyond what the process had reached before, not the memory held at the
  // second reading.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return int64_t(usage.ru_maxrss) * 1024;
}

// A file of `size` bytes that starts with `start`; the rest is a hole that
// takes no room on the disk and reads as zero bytes.
bool WriteSparse(const QString& path, const std::string& start, uint64_t size)
{
  QFile file(path);
  // The resize comes last because it extends the file beyond the bytes written. A size below that
  // of the start would cut the start off.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(start.data(), qint64(start.size())) == qint64(start.size()) && file.resize(qint64(size));
}

// A log of `count` records (times 0, 1, 2 ... µs), written a block at a
// time so that the test holds none of it in memory.
bool WriteLongLog(const QString& path, size_t count)
{
  // The same tree without records gives the bytes that stand before the records. Each block below
  // is generated with this header too, and has it cut off again by its length.
  const std::string header = gen::File(gen::Tree(3, 2));
  QFile file(path);
  if(!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(header.data(), qint64(header.size())) < 0)
  {
    return false;
  }
  gen::Log block = gen::Tree(3, 2);
  // The inner loop advances the counter; a count of 2,000,000 takes 20 rounds of 100,000 records.
  for(size_t done = 0; done < count;)
  {
    block.records.clear();
    for(; done < count && block.records.size() < 100'000; done++)
    {
      // The seconds stay 0 and the whole time is in the microseconds, which may exceed a second.
      // The uids go round 1, 2, 3: record 4 has the time 4 and the uid 1 + 4 % 3 = 2.
      block.records.push_back({0, uint32_t(done), uint16_t(1 + done % 3), gen::IDLE, gen::RUNNING});
    }
    // Only the first block may follow a header; one left in a later block would be read as records
    // and shift those behind it.
    const std::string bytes = gen::File(block).substr(header.size());
    if(file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
    {
      return false;
    }
  }
  return true;
}

}  // namespace

TEST(FlatLogParserPlugin, IsOneLogParserObjectForFblFiles)
{
  // The metadata can be read before instance() loads the library, so the first two checks hold
  // even for a plug-in that can't be loaded.
  QPluginLoader loader(FLAT_LOG_PARSER_PLUGIN);
  EXPECT_EQ(loader.metaData().value("IID").toString(), LogParser_iid);
  EXPECT_EQ(loader.metaData().value("className").toString(), "FlatLogParser");
  QObject* object = loader.instance();
  ASSERT_NE(object, nullptr) << loader.errorString().toStdString();
  EXPECT_EQ(object->parent(), nullptr);
  // A qobject_cast to an interface asks qt_metacast for the IID, so the cast below depends on the
  // last of these names.
  for(const char* name : {"FlatLogParser", "LogParser", LogParser_iid})
  {
    EXPECT_NE(object->qt_metacast(name), nullptr) << name;
  }
  // A second loader of the same file yields the same root object. Users of the plug-in in one
  // process therefore share its state.
  EXPECT_EQ(QPluginLoader(FLAT_LOG_PARSER_PLUGIN).instance(), object);

  auto* parser = qobject_cast<LogParser*>(object);
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->name(), "FlatLogParser");
  EXPECT_EQ(parser->acceptingFileSuffix(), QStringList{"fbl"});
  EXPECT_TRUE(parser->isVersion3());
  // Because the object is shared, this and the next check hold only as long as nothing in the
  // process has parsed a log. The test has to run before those of the fixture.
  EXPECT_EQ(parser->getLogInfo(), nullptr);
  EXPECT_TRUE(parser->getTreeXML().isEmpty());
}

TEST_F(FlatLogParserTest, RebuildsTheTreeAsXMLWithTheUidsOfTheLog)
{
  ASSERT_TRUE(parse(gen::File(SmallLog())));
  EXPECT_EQ(parser->getTreeXML().toStdString(), SmallLogXML);
  // The uids are in the order of the node list, with the unreached node at the end. The 2 appears
  // twice, so the list is not reduced to distinct uids.
  EXPECT_EQ(nodeUids(), (std::vector<uint16_t>{1, 2, 3, 6, 7, 4, 2}));
  EXPECT_TRUE(transitions().empty());
}

// A subtree node's own model takes the node's name only when that is a valid
// model name no other model of the log has; the node keeps its name.
TEST_F(FlatLogParserTest, ASubtreeModelIsNamedAfterItsNodeOnlyWhenThatNameIsValidAndFree)
{
  gen::Log log;
  log.models = {{"Sequence", gen::CONTROL, {}}, {"Patrol", gen::SUBTREE, {}}};
  // A refused or taken name falls back to the registration name and the uid, as in SubTree_3. If
  // that is taken as well, a counter follows: uid 8 is itself named SubTree_9, so uid 9, whose
  // name "9lives" is refused, becomes SubTree_9_2.
  log.nodes = {
      {1, "root", "Sequence", {2, 3, 4, 5, 6, 7, 8, 9}, {}},
      {2, "Patrol", "SubTree", {}, {{"goal", "{a}"}}},  // a name of a SUBTREE model is free
      {3, "recharge battery", "SubTree", {}, {{"level", "{b}"}}},
      {4, "", "SubTreePlus", {}, {}},
      {5, "Patrol", "SubTree", {}, {{"speed", "2"}}},  // the name is taken by uid 2
      {6, "Sequence", "SubTree", {}, {}},              // a model of the log
      {7, "Root", "SubTree", {}, {}},                  // refused by the model-name check
      {8, "SubTree_9", "SubTree", {}, {}},             // free here, so uid 9 takes the next name
      {9, "9lives", "SubTree", {}, {}},
  };
  ASSERT_TRUE(parse(gen::File(log)));
  // The name attribute appears where the node's name is neither empty nor equal to the element's,
  // so uids 2, 4 and 8 have none. The models are sorted by bytes: "SubTreePlus_4" stands before
  // "SubTree_3" because P comes before the underscore.
  EXPECT_EQ(parser->getTreeXML().toStdString(), R"(<?xml version="1.0" encoding="UTF-8"?>
<root ARBRX_format="3">
    <BehaviorTree ID="MainTree">
        <Sequence _uid="1" name="root">
            <Patrol _uid="2" goal="{a}"/>
            <SubTree_3 _uid="3" name="recharge battery" level="{b}"/>
            <SubTreePlus_4 _uid="4"/>
            <SubTree_5 _uid="5" name="Patrol" speed="2"/>
            <SubTree_6 _uid="6" name="Sequence"/>
            <SubTree_7 _uid="7" name="Root"/>
            <SubTree_9 _uid="8"/>
            <SubTree_9_2 _uid="9" name="9lives"/>
        </Sequence>
    </BehaviorTree>
    <TreeNodesModel>
        <Decorator ID="Patrol" icon_name="SubTree.svg">
            <inout_port name="goal"/>
        </Decorator>
        <Control ID="Sequence"/>
        <Decorator ID="SubTreePlus_4" icon_name="SubTree.svg"/>
        <Decorator ID="SubTree_3" icon_name="SubTree.svg">
            <inout_port name="level"/>
        </Decorator>
        <Decorator ID="SubTree_5" icon_name="SubTree.svg">
            <inout_port name="speed"/>
        </Decorator>
        <Decorator ID="SubTree_6" icon_name="SubTree.svg"/>
        <Decorator ID="SubTree_7" icon_name="SubTree.svg"/>
        <Decorator ID="SubTree_9" icon_name="SubTree.svg"/>
        <Decorator ID="SubTree_9_2" icon_name="SubTree.svg"/>
    </TreeNodesModel>
</root>
)");
}

TEST_F(FlatLogParserTest, AbsentOptionalFieldsReadAsEmpty)
{
  gen::Log log = SmallLog();
  ASSERT_TRUE(parse(gen::File(log)));
  // Kept as a copy, since the next parse replaces the XML in the parser.
  const QByteArray full = parser->getTreeXML();
  log.omit_empty = true;
  ASSERT_TRUE(parse(gen::File(log)));
  EXPECT_EQ(parser->getTreeXML(), full);

  // A log without nodes and models is still a log: it gives a BehaviorTree element with no
  // content, not an error.
  gen::Log nothing;
  nothing.omit_empty = true;
  ASSERT_TRUE(parse(gen::File(nothing)));
  EXPECT_TRUE(parser->getTreeXML().contains(R"(<BehaviorTree ID="MainTree"/>)"));
  EXPECT_TRUE(nodeUids().empty());
}

TEST_F(FlatLogParserTest, ReadsRecordsAsTheyAreAndIgnoresAShortTail)
{
  gen::Log log = gen::Tree(3, 2);
  // The time is seconds * 1,000,000 + microseconds, so {1, 2'500'000} gives 3,500,000. The second
  // and third records share that time and must keep their order. The first of the two statuses in
  // a record has no place in a transition.
  log.records = {
      {1, 5, 2, gen::IDLE, gen::RUNNING},
      {1, 2'500'000, 3, gen::IDLE, 200},  // microseconds past a second; a status outside the enumeration
      {1, 2'500'000, 1, gen::IDLE, gen::SUCCESS},
      {0xffffffff, 0xffffffff, 0xffff, gen::RUNNING, gen::FAILURE},
  };
  // The last time is 4,294,971,589,967,295, the largest that two 32-bit fields can give. It needs
  // 64-bit arithmetic, hence the ll suffixes.
  const std::vector<LogTransition> expected = {
      Transition(1'000'005, 2, 1),
      Transition(3'500'000, 3, 200),
      Transition(3'500'000, 1, 2),
      Transition(0xffffffffll * 1'000'000 + 0xffffffffll, 0xffff, 3),
  };
  const std::string file = gen::File(log);
  // A record has 12 bytes, so tails of 0 to 11 bytes are the lengths that don't make another one.
  for(size_t tail = 0; tail < 12; tail++)
  {
    ASSERT_TRUE(parse(file + std::string(tail, '\x7f'))) << tail;
    EXPECT_EQ(transitions(), expected) << tail;
  }
}

TEST_F(FlatLogParserTest, SortsRecordsByTimeKeepingTheOrderOfEqualTimes)
{
  gen::Log log = gen::Tree(4, 3);
  // Two pairs share a time: uids 2 and 4 at 1, uids 1 and 3 at 3. A sort that isn't stable could
  // swap either pair. The statuses not given here read as 0.
  log.records = {{0, 3, 1}, {0, 1, 2}, {0, 3, 3}, {0, 1, 4}, {0, 2, 1}};
  ASSERT_TRUE(parse(gen::File(log)));
  const std::vector<LogTransition> expected = {
      Transition(1, 2, 0), Transition(1, 4, 0), Transition(2, 1, 0), Transition(3, 1, 0), Transition(3, 3, 0),
  };
  EXPECT_EQ(transitions(), expected);
}

TEST_F(FlatLogParserTest, ReadsALogOfAnySizeAndShape)
{
  // A single node, a chain of 90 levels that stays below the nesting limit, a tree of middling
  // size, and 65535 nodes, which use up the uids from 1 that 16 bits can hold.
  for(auto [nodes, fanout] : {std::pair<size_t, size_t>{1, 1}, {90, 1}, {1000, 3}, {65535, 200}})
  {
    gen::Log log = gen::Tree(nodes, fanout);
    gen::AddTransitions(log, 5000);
    ASSERT_TRUE(parse(gen::File(log))) << nodes;

    std::vector<uint16_t> preorder(nodes);
    // The generator numbers its nodes in preorder from 1, so the expected list is simply 1, 2, 3
    // and so on.
    std::iota(preorder.begin(), preorder.end(), 1);
    EXPECT_EQ(nodeUids(), preorder);
    ASSERT_EQ(transitions().size(), log.records.size());
    EXPECT_EQ(transitions().back().timestamp.count(),
              log.records.back().seconds * 1'000'000ll + log.records.back().microseconds);

    // the XML holds every node once, in preorder, under its uid
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(parser->getTreeXML().constData()), tinyxml2::XML_SUCCESS) << nodes;
    std::vector<uint16_t> written;
    // An explicit stack does the walk, so its depth doesn't depend on the call stack.
    std::vector<const tinyxml2::XMLElement*> stack{doc.RootElement()->FirstChildElement("BehaviorTree")};
    while(!stack.empty())
    {
      const auto* element = stack.back();
      stack.pop_back();
      // The BehaviorTree element itself has no uid; it is passed over, but its children are still
      // visited.
      if(element->Attribute("_uid"))
      {
        written.push_back(static_cast<uint16_t>(element->UnsignedAttribute("_uid")));
      }
      std::vector<const tinyxml2::XMLElement*> children;
      for(const auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
      {
        children.push_back(child);
      }
      // Pushed in reverse, because the last one pushed is popped first: children 2, 5, 8 go in as
      // 8, 5, 2, and 2 is visited next with all below it before 5.
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    EXPECT_EQ(written, preorder) << nodes;
  }
}

TEST_F(FlatLogParserTest, ANestedTreeIsReadUntilItsXMLCannotBeRead)
{
  // root and BehaviorTree take two of the levels that tinyxml2 reads
  for(auto [depth, readable] : {std::pair{96, true}, {98, false}, {100, false}})
  {
    // The parser accepts all three depths, even where the XML it makes is too deep for tinyxml2. A
    // chain of 96 nodes makes 98 levels and is read; 98 nodes make 100 and are not.
    ASSERT_TRUE(parse(gen::File(gen::Tree(depth, 1)))) << depth;
    tinyxml2::XMLDocument doc;
    doc.Parse(parser->getTreeXML().constData());
    EXPECT_EQ(doc.Error(), !readable) << depth;
    if(!readable)
    {
      EXPECT_NE(virelle::XMLErrorText(doc).find("nested too deeply"), std::string::npos);
    }
  }
  // One level more than the deepest chain above, and the parser itself refuses the log.
  EXPECT_EQ(ErrorOf(parse(gen::File(gen::Tree(101, 1)))),
            "The tree of the log is nested too deeply: trees nested about 100 levels deep or more cannot be read.");
  // The longest chain that distinct uids from 1 to 65535 allow must end in the same error.
  EXPECT_EQ(ErrorOf(parse(gen::File(gen::Tree(65535, 1)))),
            "The tree of the log is nested too deeply: trees nested about 100 levels deep or more cannot be read.");
}

TEST_F(FlatLogParserTest, AnUnreadableLogGivesItsErrorAndAnEmptyLog)
{
  const std::string good = gen::File(gen::Tree(3, 2));
  // Starts from a new SmallLog each time, so a change made for one case doesn't reach the next.
  auto log_with = [](const std::function<void(gen::Log&)>& change) {
    gen::Log log = SmallLog();
    change(log);
    return gen::File(log);
  };
  const std::string corrupted = "Log file is corrupted";
  const std::string unverified = "Flatbuffer verification failed";
  // A file of N bytes has N - 4 bytes after the size field, so a header size of N - 3 is the first
  // that goes beyond the file. Sizes that don't fit the file give the first error text; a header
  // that fits but is malformed gives the second. The cases after those pass verification and are
  // refused for what the tree says.
  const struct
  {
    const char* name;
    std::string file;
    std::string error;
  } cases[] = {
      {"empty", "", corrupted},
      {"one byte", "\x01", corrupted},
      {"two bytes", std::string(2, '\0'), corrupted},
      {"three bytes", gen::BrokenFile(gen::Fault::ThreeBytes), corrupted},
      {"header size 0", gen::BrokenFile(gen::Fault::ZeroHeaderSize), corrupted},
      {"header beyond the file", gen::BrokenFile(gen::Fault::HeaderBeyondFile), corrupted},
      {"header of the file's size", WithHeaderSize(good, static_cast<uint32_t>(good.size())), corrupted},
      {"header of the file's size - 3", WithHeaderSize(good, static_cast<uint32_t>(good.size() - 3)), corrupted},
      {"corrupt root", gen::BrokenFile(gen::Fault::CorruptRoot), unverified},
      {"corrupt vtable", gen::BrokenFile(gen::Fault::CorruptVtable), unverified},
      {"corrupt vector length", gen::BrokenFile(gen::Fault::CorruptVectorLength), unverified},
      {"unterminated string", gen::BrokenFile(gen::Fault::UnterminatedString), unverified},
      {"missing required names", gen::BrokenFile(gen::Fault::MissingRequiredName), unverified},
      {"too many tables", gen::BrokenFile(gen::Fault::TooManyTables), unverified},
      // a size short of the header: the cut header is verified alone, not with what follows it
      {"records after a cut header", WithHeaderSize(good, static_cast<uint32_t>(good.size() - 4 - 48)), unverified},
      {"model not declared", log_with([](gen::Log& log) { log.nodes[3].registration_name = "Walk"; }),
       R"(Node "walk" (uid 6) uses the model "Walk", not declared in the log)"},
      {"model of SUBTREE type", log_with([](gen::Log& log) { log.nodes[3].registration_name = "Patrol"; }),
       R"(Node "walk" (uid 6) uses the model "Patrol", a SubTree model, which no node can use)"},
      {"subtree in lower case", log_with([](gen::Log& log) { log.nodes[4].registration_name = "subtree"; }),
       R"(Node "Dock" (uid 7) uses the model "subtree", not declared in the log)"},
      {"subtree with a blank", log_with([](gen::Log& log) { log.nodes[4].registration_name = "SubTree "; }),
       R"(Node "Dock" (uid 7) uses the model "SubTree ", not declared in the log)"},
      {"model without category", log_with([](gen::Log& log) { log.nodes[3].registration_name = "Unused"; }),
       "NodeType not recognized: Unused"},
      {"child uid of no node", log_with([](gen::Log& log) { log.nodes[3].children = {9}; }),
       R"(Node "walk" (uid 6) has a child uid 9 that no node of the log has)"},
      {"child of itself", log_with([](gen::Log& log) { log.nodes[3].children = {6}; }),
       R"(Node "walk" (uid 6) is a child of itself)"},
      {"cycle", log_with([](gen::Log& log) { log.nodes[3].children = {3}; }),
       R"(The tree of the log has a cycle: node "walk" (uid 6) has its ancestor "Patrol" (uid 3) as a child)"},
      {"cycle through the root", log_with([](gen::Log& log) { log.nodes[5].children = {1}; }),
       R"(The tree of the log has a cycle: node "SaySomething" (uid 4) has its ancestor "root" (uid 1) as a child)"},
      {"two parents", log_with([](gen::Log& log) { log.nodes[4].children = {6}; }),
       R"(Node "walk" (uid 6) is a child of both "Patrol" (uid 3) and "Dock" (uid 7))"},
      {"a child twice", log_with([](gen::Log& log) { log.nodes[0].children = {2, 3, 2}; }),
       R"(Node "hello" (uid 2) is a child of "root" (uid 1) twice)"},
  };
  for(const auto& c : cases)
  {
    // A good log comes first, so that there is XML, uids and a log for the failing parse to
    // replace.
    ASSERT_TRUE(parse(good));
    // Holding the old log also keeps its address in use, so the comparison of pointers below can't
    // be misled by a new log at the same place.
    const auto previous = parser->getLogInfo();
    const size_t previous_uids = previous->node_uids->size();

    EXPECT_EQ(ErrorOf(parse(c.file)), c.error) << c.name;
    EXPECT_TRUE(parser->getTreeXML().isEmpty()) << c.name;
    ASSERT_NE(parser->getLogInfo(), previous) << c.name;
    // The uid list must exist even after a failure, because nodeUids() dereferences it.
    ASSERT_NE(parser->getLogInfo()->node_uids, nullptr) << c.name;
    EXPECT_TRUE(nodeUids().empty()) << c.name;
    EXPECT_TRUE(transitions().empty()) << c.name;
    EXPECT_EQ(previous->node_uids->size(), previous_uids) << c.name;
  }
}

TEST_F(FlatLogParserTest, AHeaderWithoutRecordsIsALogWithoutTransitions)
{
  const std::string header_only = gen::File(gen::Tree(3, 2));
  gen::Log log = gen::Tree(3, 2);
  gen::AddTransitions(log, 10);
  const std::string with_records = gen::File(log);
  // In the second file the header size covers the 10 records too, 120 bytes. The header still
  // verifies with these unused bytes at its end, and nothing is left over to be read as records.
  for(const std::string& file : {header_only, WithHeaderSize(with_records, uint32_t(with_records.size() - 4))})
  {
    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(parse(file));
    EXPECT_EQ(doc.Parse(parser->getTreeXML().constData()), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(nodeUids(), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_TRUE(transitions().empty());
  }
}

TEST_F(FlatLogParserTest, ANewLogLeavesTheLastOneToItsHolder)
{
  gen::Log first = gen::Tree(3, 2);
  gen::AddTransitions(first, 7);
  ASSERT_TRUE(parse(gen::File(first)));
  // Shares ownership of the first log, which therefore lives on after the parser has moved to
  // another.
  const auto held = parser->getLogInfo();
  const QByteArray held_xml = parser->getTreeXML();

  // a file that cannot be opened changes nothing
  EXPECT_EQ(ErrorOf(parser->parse(dir.filePath("missing.fbl"))), "Can't open file");
  EXPECT_EQ(parser->getLogInfo(), held);
  EXPECT_EQ(parser->getTreeXML(), held_xml);

  // nor do a folder or a pipe, which would block the read for good
  const QString fifo = dir.filePath("pipe.fbl");
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // For a file that isn't opened the parser keeps its present log, unlike for one that is opened
  // and found unreadable, which leaves an empty log.
  for (const QString& path : {dir.path(), fifo}) {
    EXPECT_EQ(ErrorOf(parser->parse(path)), "Can't open file") << path.toStdString();
    EXPECT_EQ(parser->getLogInfo(), held);
  }

  gen::Log second = gen::Tree(5, 2);
  gen::AddTransitions(second, 2);
  ASSERT_TRUE(parse(gen::File(second)));
  // The second parse must make a new log instead of refilling the first: the held one still has 3
  // uids and 7 transitions, where the new one has 5 uids.
  EXPECT_NE(parser->getLogInfo(), held);
  EXPECT_EQ(nodeUids().size(), 5u);
  EXPECT_EQ(held->node_uids->size(), 3u);
  EXPECT_EQ(held->transitions.size(), 7u);
}

TEST_F(FlatLogParserTest, SizesAreCheckedBeforeTheHeaderAndTheRecordsAreRead)
{
  const std::string header = gen::File(gen::Tree(3, 2));
  // The size field, the header and one record over the limit: 12 * 50,000,001 is about 600 MB,
  // made as a hole in the file.
  const uint64_t over_limit = 4 + (header.size() - 4) + 12 * (virelle::MaxLogTransitions + 1);
  // 2,147,483,648 is one more than a signed 32-bit number holds, so a size kept in one would turn
  // negative.
  const uint64_t two_gib = uint64_t(1) << 31;
  // The second header size, 4,294,967,280, exceeds its file and counts as corrupt. The third does
  // fit its file, so it gets the error of the verification.
  const struct
  {
    const char* name;
    std::string start;
    uint64_t size;
    std::string error;
  } cases[] = {
      {"records over the limit", header, over_limit,
       "The log has 50000001 transitions, more than the 50000000 that can be opened."},
      {"a header size beyond a file of 2 GiB", WithHeaderSize(header, 0xfffffff0), two_gib + 16,
       "Log file is corrupted"},
      {"a header of 2 GiB", WithHeaderSize(header, uint32_t(two_gib)), two_gib + 64,
       "Flatbuffer verification failed"},
  };
  for(const auto& c : cases)
  {
    const QString path = dir.filePath("large.fbl");
    ASSERT_TRUE(WriteSparse(path, c.start, c.size)) << c.name;
    // Read just before the parse, so that memory used for making the file isn't counted.
    const int64_t before = PeakBytes();
    EXPECT_EQ(ErrorOf(parser->parse(path)), c.error) << c.name;
    // refused from its sizes: neither the file nor room for its records was taken
    EXPECT_LT(PeakBytes() - before, 64 << 20) << c.name;
    EXPECT_TRUE(transitions().empty()) << c.name;
    QFile::remove(path);
  }
}

TEST_F(FlatLogParserTest, RecordsAreReadInBlocksWithoutACopyOfTheFileAndTellTheirProgress)
{
  constexpr size_t count = 2'000'000;
  const QString path = dir.filePath("long.fbl");
  ASSERT_TRUE(WriteLongLog(path, count));
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  // The callback writes to a local vector, so it must be removed before the test ends; the parser
  // lives longer than the test. It is cleared before the first assertion that could leave early.
  parser->setProgress([&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); });
  const int64_t before = PeakBytes();
  const auto parsed = parser->parse(path);
  const int64_t taken = PeakBytes() - before;
  parser->setProgress({});
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(transitions().size(), count);
  EXPECT_EQ(transitions()[1'234'567], Transition(1'234'567, 1 + 1'234'567 % 3, 1));
  // the transitions (16 bytes each) and one block of records, not the file besides
#ifndef __SANITIZE_THREAD__  // whose shadow of every byte counts in the peak size
  EXPECT_LT(taken, int64_t(count * sizeof(LogTransition)) + (8 << 20));
#else
  (void)taken;
#endif
  ASSERT_GT(reports.size(), 10u);
  // Pairs compare by their first member and then by the second, so with a constant total this
  // means that the count done never goes back.
  EXPECT_TRUE(std::ranges::is_sorted(reports));
  EXPECT_EQ(reports.back(), (std::pair<uint64_t, uint64_t>(count, count)));
}
