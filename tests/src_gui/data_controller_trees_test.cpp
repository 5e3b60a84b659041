/*
 * Follows a DataController from XML text to stored trees, and then through the queries and checks
 * that run on that store. The loading tests parse XML into a map of trees by key and look at the
 * keys, the messages and the caller's map. The store tests put trees under a TreeID of file and
 * tree name and watch the signals that changes send out. The node search tests load the same two
 * files before each test, and the uids written in that XML are the expected results. The hierarchy
 * tests need no controller: they build flattened trees by hand for the static buildTreeHierarchy.
 */
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "data_controller_fixture.h"
#include "document_test_support.h"

namespace {

// With VIRELLE_TEST_DATA unset or empty, the folder is derived from this source file:
// tests/src_gui is left by one step and data is entered, which gives tests/data/data_controller. A
// relative __FILE__ makes that path depend on the working directory.
QString FixturePath(const char* name)
{
  const QByteArray root = qgetenv("VIRELLE_TEST_DATA");
  const std::filesystem::path folder =
      root.isEmpty() ? std::filesystem::path(__FILE__).parent_path().parent_path() / "data" : std::filesystem::path(root.toStdString());
  return QString::fromStdString((folder / "data_controller" / name).string());
}

QStringList Keys(const DataController::TreesByKey& trees)
{
  // Callers write their expected lists in ascending key order, which need not be the order of the
  // trees in the XML.
  return trees.keys();
}

TEST_F(DataControllerTest, AFileBecomesTreesInTheStore)
{
  const QString path = FixturePath("patrol.xml");
  // A spy records only what is emitted after it is made, so both have to exist before the file is
  // loaded.
  QSignalSpy inserted(&controller, &DataController::treeInserted);
  QSignalSpy added(&controller, &DataController::modelAdded);
  tinyxml2::XMLDocument doc;
  auto* root = controller.openXMLFile(path, doc);
  ASSERT_NE(root, nullptr);
  // The models go in before the trees are read, because a tree that uses an unknown model is
  // refused.
  ASSERT_TRUE(controller.loadModelFromXML(root->FirstChildElement("TreeNodesModel"), false, true));
  EXPECT_EQ(Strings(added), (QStringList{"IsClear", "MoveTo"}));
  DataController::TreesByKey trees;
  // This fills only the local map. The store changes in the loop below, through insertTree.
  ASSERT_TRUE(controller.getTreesFromXml(root, trees));
  EXPECT_EQ(Keys(trees), (QStringList{"Inspect", "Patrol"}));
  for (auto it = trees.begin(); it != trees.end(); ++it) {
    controller.insertTree(TreeID(path, it.key()), it.value());
  }
  // One signal for each inserted tree. The spy was already listening during the parsing, so a
  // signal from there would push the count above 2.
  EXPECT_EQ(inserted.count(), 2);

  const auto patrol = controller.findTree(TreeID(path, "Patrol"), true);
  ASSERT_NE(patrol, nullptr);
  // Stops the test here on a short list, since the lines below index up to nodes[2].
  ASSERT_EQ(patrol->nodes.size(), 4u);
  EXPECT_EQ(patrol->nodes[1]->instance_name, "go_a");
  EXPECT_EQ(patrol->nodes[1]->port_values, std::vector<std::string>{"1;2"});
  EXPECT_EQ(patrol->nodes[2]->model->type, BT::NodeType::SUBTREE);
  EXPECT_EQ(patrol->models_library, controller.modelLibrary());
  EXPECT_EQ(controller.getTreenamesByFile(path), (QStringList{"Inspect", "Patrol"}));
  EXPECT_EQ(controller.getAllPotentialSubtrees(), (std::set<QString>{"Inspect", "Patrol"}));
}

TEST_F(DataControllerTest, TreesOfOneTextGetKeysThatDoNotCollide)
{
  struct Case
  {
    QByteArray trees;
    QStringList keys;
  };
  // A tree is keyed by its _fullpath, or by its ID if it has none. Where two trees would share a
  // key, the uid of the tree's node is appended: Main/Sub with uid 41 becomes Main/Sub::41. In the
  // third case the tree with only an ID keeps the plain key Main, and the one whose path is Main
  // gives way as Main::43.
  const std::vector<Case> cases = {
      {"<BehaviorTree ID=\"A\" _fullpath=\"Main/Sub\"><AlwaysSuccess _uid=\"41\"/></BehaviorTree>"
       "<BehaviorTree ID=\"B\" _fullpath=\"Main/Sub\"><AlwaysSuccess _uid=\"42\"/></BehaviorTree>",
       {"Main/Sub::41", "Main/Sub::42"}},
      // A full path that already ends in a number is kept, even twice.
      {"<BehaviorTree ID=\"A\" _fullpath=\"Sub::7\"><AlwaysSuccess/></BehaviorTree>"
       "<BehaviorTree ID=\"B\" _fullpath=\"Sub::7\"><AlwaysSuccess/></BehaviorTree>",
       {"Sub::7"}},
      {"<BehaviorTree ID=\"Main\"><AlwaysSuccess/></BehaviorTree>"
       "<BehaviorTree ID=\"X\" _fullpath=\"Main\"><AlwaysSuccess _uid=\"43\"/></BehaviorTree>",
       {"Main", "Main::43"}},
      {"<BehaviorTree ID=\"A\" _fullpath=\"Main/A\"><AlwaysSuccess/></BehaviorTree>"
       "<BehaviorTree ID=\"B\"><AlwaysSuccess/></BehaviorTree>",
       {"B", "Main/A"}},
  };
  for (const Case& c : cases) {
    const auto trees = treesOf(V4(c.trees));
    ASSERT_TRUE(trees) << c.trees.toStdString();
    // The whole list is compared, so the Sub::7 case also says that two input trees leave a single
    // entry in the map.
    EXPECT_EQ(Keys(*trees), c.keys) << c.trees.toStdString();
  }
}

TEST_F(DataControllerTest, TwoTreesOfOneNameAreRefused)
{
  tinyxml2::XMLDocument doc;
  // The text is well-formed XML, so parsing succeeds and the refusal has to come from
  // getTreesFromXml.
  auto* root = controller.parseXMLData(V4("<BehaviorTree ID=\"Main\"><AlwaysSuccess/></BehaviorTree>"
                                          "<BehaviorTree ID=\"Main\"><AlwaysFailure/></BehaviorTree>"),
                                       doc);
  ASSERT_NE(root, nullptr);
  // The entry with a null tree is a marker. If it is still the only key after the failed call, the
  // map was neither cleared nor partly filled.
  DataController::TreesByKey trees{{"Old", nullptr}};
  MessageCapture capture;
  EXPECT_FALSE(controller.getTreesFromXml(root, trees));
  EXPECT_EQ(Keys(trees), QStringList{"Old"});
  EXPECT_TRUE(OneMessageWith(capture, {"Error parsing <BehaviorTree>", "[Main]"}));
}

TEST_F(DataControllerTest, TreesThatCannotBeBuiltLeaveTheCallersMapAlone)
{
  struct Case
  {
    QByteArray trees;
    QString message;  // empty: no message at all
  };
  const std::vector<Case> cases = {
      {"<BehaviorTree ID=\"Main\"><Inverter><AlwaysSuccess/><AlwaysSuccess/></Inverter></BehaviorTree>",
       "A Decorator node must have exactly 1 child"},
      {"<BehaviorTree ID=\"Main\"><AlwaysSuccess speed=\"1\"/></BehaviorTree>", "contains port 'speed'"},
      // A missing model in a headless run: no importer, no message.
      {"<BehaviorTree ID=\"Main\"><Sequence><AlwaysSuccess/><Unknown/></Sequence></BehaviorTree>", ""},
  };
  for (const Case& c : cases) {
    tinyxml2::XMLDocument doc;
    // The valid tree Fine stands before the faulty one, so each failure comes when one tree could
    // already have been built. The caller's map must show no trace of it.
    auto* root = controller.parseXMLData(V4("<BehaviorTree ID=\"Fine\"><AlwaysSuccess/></BehaviorTree>" + c.trees),
                                         doc);
    ASSERT_NE(root, nullptr);
    DataController::TreesByKey trees{{"Old", nullptr}};
    // Spy and capture are made anew for each case, so nothing from an earlier case is counted.
    QSignalSpy added(&controller, &DataController::modelAdded);
    MessageCapture capture;
    EXPECT_FALSE(controller.getTreesFromXml(root, trees)) << c.trees.toStdString();
    EXPECT_EQ(Keys(trees), QStringList{"Old"});
    // A failed read leaves the models as they were too, even when the failure is a node without a
    // model.
    EXPECT_EQ(added.count(), 0);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(capture.messages().empty()) << capture.texts().join("\n").toStdString();
      continue;
    }
    EXPECT_TRUE(OneMessageWith(capture, {"Error parsing <BehaviorTree>", c.message}));
  }
}

TEST_F(DataControllerTest, TreeChangesAreAnnounced)
{
  // B stands before A in the text, while the removals at the end are expected in name order.
  ASSERT_TRUE(load(V4("<BehaviorTree ID=\"B\"><AlwaysSuccess/></BehaviorTree>"
                      "<BehaviorTree ID=\"A\"><AlwaysSuccess/></BehaviorTree>"),
                   "f.xml"));
  QSignalSpy removed(&controller, &DataController::treeRemoved);
  QSignalSpy moved(&controller, &DataController::treeMoved);

  // Removing a tree that is not in the store is no error and is still announced with the id that
  // was asked for. This signal is the first of the three counted at the end.
  controller.removeTree(TreeID("nowhere.xml", "X"));
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0].at(0).value<TreeID>(), TreeID("nowhere.xml", "X"));

  // A move can change both file and name. The returned tree already carries the new name.
  const auto tree = controller.moveInstance(TreeID("f.xml", "B"), TreeID("g.xml", "C"));
  EXPECT_EQ(tree->tree_name, "C");
  ASSERT_EQ(moved.count(), 1);
  // The second argument of treeMoved is the destination.
  EXPECT_EQ(moved[0].at(1).value<TreeID>(), TreeID("g.xml", "C"));
  // The first move took B out of f.xml, so this source no longer exists. The call throws, and the
  // next line checks that no signal was sent.
  EXPECT_THROW(controller.moveInstance(TreeID("f.xml", "B"), TreeID("h.xml", "B")), std::runtime_error);
  EXPECT_EQ(moved.count(), 1);

  // Brings C back, so that f.xml holds A and C and g.xml holds nothing when the trees are removed
  // by file.
  controller.moveInstance(TreeID("g.xml", "C"), TreeID("f.xml", "C"));
  controller.removeTreesByFilename("f.xml");
  // One signal from the unknown tree plus one each for A and C. The moves add none, so a move is
  // not reported as a removal.
  ASSERT_EQ(removed.count(), 3);
  EXPECT_EQ(removed[1].at(0).value<TreeID>(), TreeID("f.xml", "A"));
  EXPECT_EQ(removed[2].at(0).value<TreeID>(), TreeID("f.xml", "C"));
  EXPECT_TRUE(controller.trees().empty());
}

TEST_F(DataControllerTest, ATreeNeedsAValidModelNameOfItsOwnInTheProjectAndAmongTheModels)
{
  ASSERT_TRUE(load(V4("<BehaviorTree ID=\"Main\"><AlwaysSuccess/></BehaviorTree>"), "a.xml"));
  // a SubTree model without a tree: a new tree may take it over
  ASSERT_TRUE(load(V4("<BehaviorTree ID=\"Helper\"><AlwaysSuccess/></BehaviorTree>"
                      "<TreeNodesModel><SubTree ID=\"Declared\"/></TreeNodesModel>"),
                   "b.xml"));
  // Confirms the starting point of the Declared case: the name is taken by a SubTree model, though
  // no tree has it.
  ASSERT_EQ((*controller.findModel("Declared"))->type, BT::NodeType::SUBTREE);
  struct Case
  {
    TreeID id;
    bool possible;
    QString title;
  };
  // The file in the id decides which message appears: Main is a duplicate in a.xml, while for
  // b.xml the message says that a.xml uses it. Nothing was loaded as c.xml, yet Helper is refused
  // there, because the check spans the project. Upper and lower case count as different here, so
  // main is allowed beside Main.
  for (const Case& c : {Case{TreeID("a.xml", "Main"), false, "Duplicated Behavior Tree"},
                        // a tree of another file of the project
                        Case{TreeID("b.xml", "Main"), false, "already used in a.xml"},
                        Case{TreeID("c.xml", "Helper"), false, "already used in b.xml"},
                        Case{TreeID("a.xml", "AlwaysSuccess"), false, "A model with the same name exists."},
                        // the built-in SubTree node
                        Case{TreeID("a.xml", "SubTree"), false, "A model with the same name exists."},
                        Case{TreeID("a.xml", "Declared"), true, ""}, Case{TreeID("a.xml", "main"), true, ""},
                        Case{TreeID("a.xml", "Fresh"), true, ""},
                        // the model editor's check, with its message
                        Case{TreeID("a.xml", "Root"), false, "The name 'Root' is forbidden"},
                        Case{TreeID("a.xml", "Go Home"), false,
                             "Invalid model name: use only letters, digits and underscores."}}) {
    MessageCapture capture;
    EXPECT_EQ(controller.isAddingTreePossible(c.id), c.possible) << c.id.treeName.toStdString();
    // An accepted name must pass without a message, and a refused one must give its reason.
    if (c.title.isEmpty()) {
      EXPECT_TRUE(capture.messages().empty());
    }
    else {
      EXPECT_TRUE(OneMessageWith(capture, {c.title}));
    }
  }
}

class NodeSearchTest : public DataControllerTest
{
protected:
  void SetUp() override
  {
    // GoogleTest calls only the most derived SetUp, so the fixture's own has to be called from
    // here.
    DataControllerTest::SetUp();
    // The names are chosen to collide: two nodes are called go and one Go, and this file's tree
    // Main differs from main in b.xml only by case. The SubTree node has no _uid, so tests that
    // need its uid read it from the loaded tree.
    ASSERT_TRUE(load(V4("<TreeNodesModel><Action ID=\"MoveTo\"><input_port name=\"goal\"/>"
                        "<input_port name=\"speed\"/></Action></TreeNodesModel>"
                        "<BehaviorTree ID=\"Main\"><Sequence name=\"seq\" _uid=\"12\">"
                        "<MoveTo name=\"go\" _uid=\"13\"/><Script name=\"Go\" code=\"x:=1\" _uid=\"14\"/>"
                        "<SubTree ID=\"Child\"/></Sequence></BehaviorTree>"
                        "<BehaviorTree ID=\"Child\"><MoveTo name=\"go\" _uid=\"16\"/></BehaviorTree>"),
                     "a.xml"));
    // Uid 18 comes before its child 17, which shows whether results follow the order of the nodes
    // or that of the numbers. The node with the empty name is there for the search with empty
    // text.
    ASSERT_TRUE(load(V4("<BehaviorTree ID=\"main\"><Sequence name=\"root\" _uid=\"18\">"
                        "<AlwaysSuccess name=\"done\" _uid=\"17\"/><AlwaysFailure name=\"\" _uid=\"19\"/>"
                        "</Sequence></BehaviorTree>"),
                     "b.xml"));
  }

  // Keeps the order of the search result, so a comparison checks the order as well as the matches.
  static std::vector<unsigned> Uids(const ProjectData::NodesVector& nodes)
  {
    std::vector<unsigned> uids;
    for (const auto& node : nodes) {
      uids.push_back(node->uid);
    }
    return uids;
  }
};

TEST_F(NodeSearchTest, ByNameWithATreePart)
{
  struct Case
  {
    QString path;
    std::vector<unsigned> uids;
  };
  // Index 3 is the SubTree node, after the Sequence, MoveTo and Script.
  const unsigned subtree = controller.findTree(TreeID("a.xml", "Main"), true)->nodes[3]->uid;
  // Trees in identifier order: a.xml/Child, a.xml/Main, b.xml/main.
  for (const Case& c : {Case{"Main/*", {12, 13, 14, subtree, 18, 17, 19}}, Case{"go", {16, 13, 14}},
                        Case{"", {19}}, Case{"Ch?ld/G*", {16}}, Case{"*/go", {16, 13, 14}},
                        Case{"MAIN/DONE", {17}}, Case{"Nothing/*", {}}}) {
    EXPECT_EQ(Uids(controller.findInstanceByName(c.path)), c.uids) << c.path.toStdString();
  }
}

TEST_F(NodeSearchTest, ByModelAndByPortName)
{
  EXPECT_EQ(Uids(controller.findInstanceByModel("moveto")), (std::vector<unsigned>{16, 13}));
  // One node in Child, four in Main and three in main.
  EXPECT_EQ(Uids(controller.findInstanceByModel("*")).size(), 8u);
  // A SubTree node's model carries the name of the tree it stands for.
  EXPECT_EQ(Uids(controller.findInstanceByModel("S*")), (std::vector<unsigned>{12, 14, 18}));
  EXPECT_EQ(controller.findInstanceByModel("child").size(), 1u);
  // Nodes without ports are never found by port name.
  EXPECT_EQ(Uids(controller.findInstanceByPortName("*")), (std::vector<unsigned>{16, 13, 14}));
  // The MoveTo nodes set no port in the XML, so they are found by the ports their model declares.
  // Script has no port that fits the pattern.
  EXPECT_EQ(Uids(controller.findInstanceByPortName("SP?ED")), (std::vector<unsigned>{16, 13}));
}

TEST_F(NodeSearchTest, ByNameAndUid)
{
  struct Case
  {
    QString text;
    std::vector<unsigned> uids;
    std::string error;
  };
  // With name::uid the name must match exactly: Go::13 fails, although a search by name alone
  // would take Go for go. The uid must be a number and nothing may follow it. Text without :: is
  // searched as a plain name and can give several nodes.
  for (const Case& c : {Case{"go::13", {13}, ""}, Case{"Go::13", {}, "Name mismatch"},
                        Case{"go::x", {}, "wrong format!"}, Case{"go::13::1", {}, "wrong format!"},
                        Case{"go::99999", {}, "No tree contains a node with the uid."},
                        Case{"go", {16, 13, 14}, ""}}) {
    const auto found = controller.findInstanceByUID(c.text);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the assertion fails, so error() is not called on
      // a result that holds nodes.
      ASSERT_TRUE(found) << c.text.toStdString() << ": " << found.error();
      EXPECT_EQ(Uids(*found), c.uids) << c.text.toStdString();
    }
    else {
      ASSERT_FALSE(found) << c.text.toStdString();
      EXPECT_EQ(found.error(), c.error);
    }
  }

  const auto node = controller.getNodeWithUID(16);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->first, TreeID("a.xml", "Child"));
  EXPECT_EQ(node->second, "go");
  // For an unknown uid this lookup returns an error, while getNodeNameWithUID returns the text
  // "-".
  EXPECT_EQ(controller.getNodeWithUID(4242).error(), "No tree contains a node with the uid.");
  EXPECT_EQ(controller.getNodeNameWithUID(17), "done");
  EXPECT_EQ(controller.getNodeNameWithUID(4242), "-");
}

// The names of the transitions table with full names on.
TEST_F(NodeSearchTest, FullNamesByFormat)
{
  EXPECT_EQ(controller.getNodeFullName(16), "Child/go");
  EXPECT_EQ(controller.getNodeFullName(4242), "");
  // The format is a global that is consulted on each call, so the same uid changes from tree/name
  // to name::uid without reloading anything.
  virelle::BTFormat = BT::ARBRX_3;
  EXPECT_EQ(controller.getNodeFullName(16), "go::16");
  EXPECT_EQ(controller.getNodeFullName(4242), "");
}

// ---------------------------------------------------------------------------
// Tree hierarchy

// A flattened tree whose SubTree nodes name the given full paths.
virelle::TreeInstance::Ptr Flat(const std::string& name, const std::string& fullpath,
                                const std::vector<std::string>& subtrees = {})
{
  auto tree = std::make_shared<virelle::TreeInstance>();
  tree->tree_name = name;
  tree->tree_fullpath = fullpath;
  // The Sequence comes first and the SubTree nodes follow it. No links between the nodes are set.
  tree->nodes.push_back(std::make_shared<virelle::NodeInstance>(MakeModel("Sequence", BT::NodeType::CONTROL)));
  for (const auto& path : subtrees) {
    // The SubTree nodes all get the model name Sub, so only the path in the attribute tells which
    // tree each one means.
    auto node = std::make_shared<virelle::NodeInstance>(virelle::createSubTreeModel("Sub", nullptr));
    node->attributes[virelle::NodeAttribute::sub_fullpath] = path;
    tree->nodes.push_back(node);
  }
  return tree;
}

// Rows as "name<parent key".
QStringList Rows(const TreeHierarchyResult& result)
{
  // The part after < is the parent's key, not its name, and it is empty for a top row. P<3 is tree
  // P under the tree stored with key 3.
  QStringList rows;
  for (const auto& row : result.trees) {
    rows << row.displayName + "<" + row.parentKey;
  }
  return rows;
}

TEST(TreeHierarchy, ListsParentsBeforeTheirSubtrees)
{
  struct Case
  {
    const char* what;
    DataController::TreesByKey trees;
    QString mainTreeKey;
    QStringList rows;
  };
  // A tree hangs under the one whose SubTree node names its full path; the map keys play no part
  // in the match. In the third case T (key 3) names T/P, so P goes under 3, and P (key 2) names
  // T/P/G, so G goes under 2. A is listed before B although M names B first. Where several top
  // rows remain, the first one is the main tree.
  const std::vector<Case> cases = {
      {"one tree", {{"k", Flat("M", "", {"M/A"})}}, "k", {"M<"}},
      {"a main tree and two subtrees",
       {{"M", Flat("M", "", {"M/B", "M/A"})}, {"kB", Flat("B", "M/B")}, {"kA", Flat("A", "M/A")}},
       "M",
       {"M<", "A<M", "B<M"}},
      {"a subtree of a subtree, keys in reverse",
       {{"1", Flat("G", "T/P/G")}, {"2", Flat("P", "T/P", {"T/P/G"})}, {"3", Flat("T", "", {"T/P"})}},
       "3",
       {"T<", "P<3", "G<2"}},
      {"a subtree node naming no input tree", {{"M", Flat("M", "", {"Missing"})}, {"X", Flat("X", "")}}, "M",
       {"M<", "X<"}},
      {"two unrelated trees", {{"b", Flat("B", "")}, {"a", Flat("A", "")}}, "a", {"A<", "B<"}},
      {"a subtree whose parent is not in the input", {{"S", Flat("S", "Outer/S")}, {"Y", Flat("Y", "")}}, "S",
       {"S<", "Y<"}},
  };
  for (const Case& c : cases) {
    const TreeHierarchyResult result = DataController::buildTreeHierarchy(c.trees);
    EXPECT_EQ(result.mainTreeKey, c.mainTreeKey) << c.what;
    EXPECT_EQ(Rows(result), c.rows) << c.what;
  }
  EXPECT_TRUE(DataController::buildTreeHierarchy({}).trees.isEmpty());
  EXPECT_TRUE(DataController::buildTreeHierarchy({}).mainTreeKey.isEmpty());
}

TEST(TreeHierarchy, LoopsOfSubtreeReferencesEnd)
{
  // In the first and third sets each tree is named by another, so none stands out as a top tree.
  // In the second, A names only itself and C is unrelated.
  for (const DataController::TreesByKey& trees :
       {DataController::TreesByKey{{"A", Flat("A", "A", {"B"})}, {"B", Flat("B", "B", {"A"})}},
        DataController::TreesByKey{{"A", Flat("A", "A", {"A"})}, {"C", Flat("C", "C")}},
        DataController::TreesByKey{
            {"A", Flat("A", "A", {"B"})}, {"B", Flat("B", "B", {"C"})}, {"C", Flat("C", "C", {"A"})}}}) {
    const TreeHierarchyResult result = DataController::buildTreeHierarchy(trees);
    // Which tree of a loop becomes the main one is left open; there only has to be one.
    EXPECT_FALSE(result.mainTreeKey.isEmpty());
    QStringList listed;
    for (const auto& row : result.trees) {
      // A parent is listed before its child.
      EXPECT_TRUE(row.parentKey.isEmpty() || listed.contains(row.parentKey)) << row.treeKey.toStdString();
      // Added after the check, so a row that names itself as its parent fails.
      listed << row.treeKey;
    }
    listed.sort();
    // The keys are compared as sorted lists, so a tree that is missing or listed twice fails.
    EXPECT_EQ(listed, trees.keys());
  }
}

}  // namespace
