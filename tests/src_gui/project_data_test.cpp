/*
 * Checks a store of trees, include lists and node models by filling it with small trees parsed
 * from XML and then asking it for trees, nodes, names and models. The fixture builds a new store
 * with three models for each test, so nothing passes from one test to the next. Trees go in under
 * a pair of file path and tree name, and the order of those pairs decides the order of the
 * results. Where a lookup reports a problem, a MessageCapture created before the call collects the
 * text.
 */
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "document_test_support.h"
#include "message_capture.h"
#include "project_data.h"

using virelle::NodeModel;

namespace {

class ProjectDataTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The models have to be in the library before tree() is called, because ParseTree is given
    // this library to read the XML with.
    auto& models = *store.model_library();
    models["Move"] = MakeModel("Move", BT::NodeType::ACTION, {InputPort("goal")});
    models["Seq"] = MakeModel("Seq", BT::NodeType::CONTROL);
    models["Wait"] = MakeModel("Wait", BT::NodeType::ACTION);
  }

  // A tree of a Seq root with one Move and one Wait node, named as given.
  virelle::TreeInstance::Ptr tree(const std::string& name, const std::string& move = "move",
                                  const std::string& wait = "wait")
  {
    // The parsed nodes come out root first: nodes[0] is the Seq, nodes[1] the Move and nodes[2]
    // the Wait, and the tests below index them that way. The names are pasted in unescaped, so
    // they must be valid inside a single-quoted XML attribute.
    return ParseTree(store.model_library(), "<BehaviorTree ID='" + name + "'><Seq name='seq'><Move name='" + move +
                                                "' goal='1'/><Wait name='" + wait + "'/></Seq></BehaviorTree>");
  }

  ProjectData store;
};

TEST_F(ProjectDataTest, EmptyStoreLookupsFailWithTheirTexts)
{
  // With no tree stored, the node lookup returns an error text, while the name lookup answers with
  // the placeholder "-" and no error.
  const auto node = store.getNodeWithUID(1234);
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error(), "No tree contains a node with the uid.");
  EXPECT_EQ(store.getNodeNameWithUID(1234), "-");

  MessageCapture loud;
  EXPECT_TRUE(store.findTreeAllFiles(TreeID("a.xml", "Main"), false).empty());
  ASSERT_EQ(loud.messages().size(), 1u);
  EXPECT_TRUE(loud.messages()[0].second.contains("Can't find tree with name [Main] in any file"));

  // The false and true passed to findTreeAllFiles decide whether a miss is reported: the same
  // failed search leaves one message above and none here.
  MessageCapture quiet;
  EXPECT_TRUE(store.findTreeAllFiles(TreeID("a.xml", "Main"), true).empty());
  EXPECT_TRUE(quiet.messages().empty());
  EXPECT_EQ(store.findTree(TreeID("a.xml", "Main"), true), nullptr);
}

TEST_F(ProjectDataTest, FindTreeAllFilesPrefersTheExactTreeThenIncludesThenAnyFile)
{
  // Two separate trees share the name Main, so the pointer comparison further down tells which
  // file's tree was returned.
  const auto mainInA = tree("Main");
  const auto mainInB = tree("Main");
  store.insertTree(TreeID("/p/a.xml", "Main"), mainInA);
  store.insertTree(TreeID("/p/b.xml", "Main"), mainInB);
  store.insertTree(TreeID("/p/b.xml", "Other"), tree("Other"));
  store.setFileIncludes("/p/a.xml", {"b.xml"});

  // Stored under the exact identifier: the includes are not searched.
  auto found = store.findTreeAllFiles(TreeID("/p/a.xml", "Main"), true);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->second, mainInA);

  // Found through the include of a file that holds no such tree itself.
  store.insertTree(TreeID("/p/c.xml", "X"), tree("X"));
  // The leading "./" must vanish when the path is resolved, otherwise "/p/./b.xml" would not equal
  // the stored "/p/b.xml".
  store.setFileIncludes("/p/c.xml", {"./b.xml"});
  found = store.findTreeAllFiles(TreeID("/p/c.xml", "Other"), true);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->first, TreeID("/p/b.xml", "Other"));

  // In the file's includes twice: refused with a warning, even when silent.
  store.setFileIncludes("/p/c.xml", {"a.xml", "b.xml"});
  // /p/c.xml has no Main of its own, but both of its includes do, so no single tree can be chosen
  // and the result is empty.
  MessageCapture capture;
  EXPECT_TRUE(store.findTreeAllFiles(TreeID("/p/c.xml", "Main"), true).empty());
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_TRUE(capture.messages()[0].second.contains("More than one tree with name [Main] exists"));
}

TEST_F(ProjectDataTest, FindTreeAllFilesMatchesTreeNamesAsWildcards)
{
  store.insertTree(TreeID("a.xml", "Main"), tree("Main"));
  store.insertTree(TreeID("b.xml", "main"), tree("main"));
  store.insertTree(TreeID("b.xml", "Maintenance"), tree("Maintenance"));
  store.insertTree(TreeID("b.xml", "Sub/Main"), tree("Sub/Main"));
  struct Case
  {
    QString pattern;
    size_t count;
  };
  for (const Case& c : {Case{"*", 4}, Case{"MAIN", 2}, Case{"Main*", 3}, Case{"M?in", 2}, Case{"*Main", 2},
                        Case{"Sub/*", 1}, Case{"[m]ain", 2}, Case{"nothing", 0}}) {
    // none.xml holds no trees and has no includes, so the search falls through to all stored
    // files.
    EXPECT_EQ(store.findTreeAllFiles(TreeID("none.xml", c.pattern), true).size(), c.count) << c.pattern.toStdString();
  }
}

TEST_F(ProjectDataTest, IncludesAreResolvedAgainstTheFileFolderAndCyclesEnd)
{
  // "b.xml" and "./sub/../b.xml" both resolve to /p/b.xml, so four includes give three paths. The
  // absolute /q/c.xml is kept as it is.
  store.setFileIncludes("/p/a.xml", {"b.xml", "./sub/../b.xml", "/q/c.xml", "sub/d.xml"});
  EXPECT_EQ(store.getFileIncludesAbsolute("/p/a.xml"), (std::set<QString>{"/p/b.xml", "/p/sub/d.xml", "/q/c.xml"}));
  EXPECT_TRUE(store.getFileIncludesAbsolute("/p/none.xml").empty());

  // a -> b -> c -> a, and b includes itself.
  store.setFileIncludes("/p/a.xml", {"b.xml"});
  store.setFileIncludes("/p/b.xml", {"c.xml", "b.xml"});
  store.setFileIncludes("/p/c.xml", {"a.xml"});
  // Looking for a name that does not exist has to walk the whole cycle, so this call returns only
  // if files already visited are not entered again.
  EXPECT_TRUE(store.findTreeInFile(TreeID("/p/a.xml", "Missing")).empty());
  store.insertTree(TreeID("/p/c.xml", "Deep"), tree("Deep"));
  const auto found = store.findTreeInFile(TreeID("/p/a.xml", "Deep"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->first, TreeID("/p/c.xml", "Deep"));
}

// "link" is a symbolic link to the folder "real": an include of link/lib.xml
// means the file loaded as real/lib.xml, even when another file has a tree of
// the same name.
TEST_F(ProjectDataTest, AnIncludeFindsTheLoadedFileItReachesThroughALink)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QDir dir(folder.path());
  ASSERT_TRUE(dir.mkdir("real"));
  // The files can stay empty because the trees are put into the store by hand, but they must exist
  // on disk for a path through the link to be resolved to them.
  for (const char* file : {"real/lib.xml", "main.xml", "other.xml"}) {
    QFile touched(dir.filePath(file));
    ASSERT_TRUE(touched.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("link")));

  const QString lib = dir.filePath("real/lib.xml");
  const QString main = dir.filePath("main.xml");
  store.insertTree(TreeID(lib, "Lib"), tree("Lib"));
  store.setFileIncludes(lib, {});
  // This second Lib makes a search by name over all files ambiguous, so the single result below
  // can only come from following the include.
  store.insertTree(TreeID(dir.filePath("other.xml"), "Lib"), tree("Lib"));
  store.insertTree(TreeID(main, "Main"), tree("Main"));
  store.setFileIncludes(main, {"link/lib.xml"});

  const auto found = store.findTreeAllFiles(TreeID(main, "Lib"), true);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->first, TreeID(lib, "Lib"));
}

TEST_F(ProjectDataTest, StatusesAreAppliedByTheLow16BitsAndNeverToUidZero)
{
  auto t = tree("Main");
  t->nodes[0]->uid = 0;
  // 65541 is 65536 + 5, so the status sent for uid 5 belongs to this node.
  t->nodes[1]->uid = 65541;  // low 16 bits: 5
  t->nodes[2]->uid = 7;
  store.insertTree(TreeID("a.xml", "Main"), t);
  // Uid 0 is sent a FAILURE that the root, whose uid is 0, must not take. Uid 7 gets no entry and
  // stays IDLE.
  store.onStatusChange({{0, BT::NodeStatus::FAILURE}, {5, BT::NodeStatus::RUNNING}});
  EXPECT_EQ(t->nodes[0]->state, BT::NodeStatus::IDLE);
  EXPECT_EQ(t->nodes[1]->state, BT::NodeStatus::RUNNING);
  EXPECT_EQ(t->nodes[2]->state, BT::NodeStatus::IDLE);
}

TEST_F(ProjectDataTest, ModelsAreAddedOnceAndRemovedByTypeAndOption)
{
  const auto original = store.findModel(QString("Move"));
  ASSERT_TRUE(original);
  // A name that is taken refuses the new model even when its type differs, and the stored model
  // stays as it was.
  EXPECT_FALSE(store.addModel(MakeModel("Move", BT::NodeType::CONDITION)));
  EXPECT_EQ(*store.findModel(std::string("Move")), *original);
  EXPECT_EQ(store.findModel(QString("Nope")).error(), "Model not found.");

  auto builtin = MakeModel("Builtin", BT::NodeType::DECORATOR);
  builtin->setOption(NodeModel::Builtin, true);
  ASSERT_TRUE(store.addModel(builtin));
  // The builtin model is left out of loadedModels() but counted in allModels(), hence 3 and 4.
  EXPECT_EQ(store.loadedModels().size(), 3);
  EXPECT_EQ(store.allModels().size(), 4);

  struct Case
  {
    QString name;
    QString type;
    bool force;
    bool removed;
    QString typeAfter;
  };
  // The rows run in order on one store. A wrong type or a builtin without force is refused and
  // leaves the type text alone, while a successful removal with an empty type fills in the type of
  // the removed model, "Action" for Move.
  for (const Case& c : {Case{"Nope", "", true, false, ""}, Case{"Move", "Control", false, false, "Control"},
                        Case{"Builtin", "", false, false, ""}, Case{"Move", "", false, true, "Action"},
                        Case{"Builtin", "Decorator", true, true, "Decorator"}}) {
    // removeModel writes to its type argument, so it gets a copy rather than the field of the
    // constant row.
    QString type = c.type;
    EXPECT_EQ(store.removeModel(c.name, type, c.force), c.removed) << c.name.toStdString();
    EXPECT_EQ(type, c.typeAfter) << c.name.toStdString();
  }
  EXPECT_EQ(store.modelType("Move"), BT::NodeType::UNDEFINED);
  EXPECT_EQ(store.modelType("Seq"), BT::NodeType::CONTROL);
}

TEST_F(ProjectDataTest, TreeQueriesFollowIdentifierOrder)
{
  const auto second = tree("B");
  store.insertTree(TreeID("b.xml", "B"), second);
  store.insertTree(TreeID("a.xml", "Z"), tree("Z"));
  store.insertTree(TreeID("a.xml", "A"), tree("A"));
  store.insertTree(TreeID("a.xml", "A"), tree("A", "replaced"));  // replaces

  EXPECT_EQ(store.trees().size(), 3u);
  EXPECT_EQ(store.getTreenamesByFile("a.xml"), (QStringList{"A", "Z"}));
  EXPECT_EQ(store.filesHavingTree("B"), (std::set<QString>{"b.xml"}));
  EXPECT_EQ(store.findKeyByValue(second), TreeID("b.xml", "B"));
  // The reverse lookup compares the tree instance and not its contents: a freshly parsed tree with
  // the same name and nodes is not found.
  EXPECT_FALSE(store.findKeyByValue(tree("B")));

  // Each of the three trees has one Move node, and they are listed as a.xml/A, a.xml/Z, b.xml/B
  // although b.xml was inserted first.
  const auto users = store.getNodesUsingModel("Move");
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].first, TreeID("a.xml", "A"));
  EXPECT_EQ(users[0].second.front()->instance_name, "replaced");
  EXPECT_EQ(users[2].first, TreeID("b.xml", "B"));

  store.removeTreesByFilename("a.xml");
  // Removing an identifier that is not stored changes nothing, so only the tree of b.xml is left.
  store.removeTree(TreeID("none.xml", "x"));
  EXPECT_EQ(store.trees().size(), 1u);

  store.setFileIncludes("b.xml", {"c.xml"});
  // Clearing drops the trees and include lists but keeps the three models.
  store.clear();
  EXPECT_TRUE(store.trees().empty());
  EXPECT_TRUE(store.getFileIncludes("b.xml").isEmpty());
  EXPECT_EQ(store.allModels().size(), 3);
}

TEST_F(ProjectDataTest, PotentialSubtreesAreTreeNamesAndSubtreeModels)
{
  // Child has no tree of its own here and is known only through the SubTree tag.
  store.insertTree(TreeID("a.xml", "Main"),
                   ParseTree(store.model_library(),
                             "<BehaviorTree ID='Main'><Seq><SubTree ID='Child'/><Wait/></Seq></BehaviorTree>"));
  EXPECT_EQ(store.getAllPotentialSubtrees(), (std::set<QString>{"Child", "Main"}));
}

TEST_F(ProjectDataTest, MoveInstanceRenamesOnlyWhenTheTreeNameChanges)
{
  const auto t = tree("Main");
  const uint64_t hash = t->hash;
  store.insertTree(TreeID("a.xml", "Main"), t);

  // Moving to another file keeps the tree's name and therefore its hash. The second move changes
  // the name, and the hash with it.
  EXPECT_EQ(store.moveInstance(TreeID("a.xml", "Main"), TreeID("b.xml", "Main")), t);
  EXPECT_EQ(t->hash, hash);
  EXPECT_EQ(store.moveInstance(TreeID("b.xml", "Main"), TreeID("b.xml", "Renamed")), t);
  EXPECT_EQ(t->tree_name, "Renamed");
  EXPECT_NE(t->hash, hash);
  EXPECT_EQ(store.trees().size(), 1u);
  EXPECT_EQ(store.findTree(TreeID("b.xml", "Renamed"), true), t);

  try {
    // Nothing is stored under x.xml, so the move must throw before it touches the store, which the
    // count after the catch confirms.
    store.moveInstance(TreeID("x.xml", "Main"), TreeID("y.xml", "Main"));
    ADD_FAILURE() << "no exception";
  }
  catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "ProjectData::moveInstance failed");
  }
  EXPECT_EQ(store.trees().size(), 1u);
}

TEST_F(ProjectDataTest, NodeNameCacheIsEmptiedWhenTreesChange)
{
  auto t = tree("Main", "first");
  t->nodes[1]->uid = 65541;
  store.insertTree(TreeID("a.xml", "Main"), t);
  EXPECT_EQ(store.getNodeNameWithUID(65541), "first");
  // Uids that differ only above bit 15 share one entry.
  EXPECT_EQ(store.getNodeNameWithUID(5), "first");

  // Replaced, moved or removed trees: the names are looked up afresh.
  auto replaced = tree("Main", "second");
  replaced->nodes[1]->uid = 65541;
  store.insertTree(TreeID("a.xml", "Main"), replaced);
  EXPECT_EQ(store.getNodeNameWithUID(65541), "second");
  // The name is edited behind the store's back, so it is the move that follows which has to empty
  // the cache. Otherwise the next lookup would still answer "second".
  replaced->nodes[1]->instance_name = "third";
  store.moveInstance(TreeID("a.xml", "Main"), TreeID("b.xml", "Main"));
  EXPECT_EQ(store.getNodeNameWithUID(65541), "third");
  store.removeTree(TreeID("b.xml", "Main"));
  EXPECT_EQ(store.getNodeNameWithUID(65541), "-");
}

TEST_F(ProjectDataTest, NodeNamesCanBeReadFromSeveralThreadsAtOnce)
{
  // The uids run from 20000 to 20499, which fit in 16 bits, so no two nodes share a cache entry.
  auto t = ParseTree(store.model_library(), [] {
    std::string xml = "<BehaviorTree ID='Big'><Seq>";
    for (int i = 0; i < 500; i++) {
      xml += "<Wait name='n" + std::to_string(i) + "' _uid='" + std::to_string(20000 + i) + "'/>";
    }
    return xml + "</Seq></BehaviorTree>";
  }());
  store.insertTree(TreeID("a.xml", "Big"), t);

  std::atomic<int> wrong = 0;
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; r++) {
    readers.emplace_back([&, r] {
      for (int i = 0; i < 500; i++) {
        // 7 and 500 have no common factor, so each reader asks for all 500 names once, starting
        // 131 apart and thus in a different phase. With r = 2 and i = 1 this is (7 + 262) % 500 =
        // 269.
        const int n = (i * 7 + r * 131) % 500;
        if (store.getNodeNameWithUID(20000 + n) != QString("n%1").arg(n)) {
          wrong++;
        }
      }
    });
  }
  // All readers must have ended before the counter is read and before the tree and the store go
  // away.
  for (auto& reader : readers) {
    reader.join();
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
