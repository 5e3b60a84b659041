/*
 * Drives tree editing through the signals that the project panel and the tree views emit, then
 * checks the result from several sides: the trees in the data controller, the panel's lists, the
 * model library, the palette and the change marks. The fixture loads two files, one defining and
 * using Child, the other merely using it, so effects across files show up. Refusals are recognised
 * by the logged message, followed by checks that the project stayed as it was.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "../message_capture.h"
#include "editor_mode_fixture.h"

namespace {

const QString kA = "/p/a.xml";
const QString kB = "/p/b.xml";

// Main (a.xml) uses Child twice, with a port value the renamed model keeps.
const QByteArray kFileA = TreeFile(
    "<BehaviorTree ID=\"Main\"><Sequence><SubTree ID=\"Child\" goal=\"{target}\"/><SubTree ID=\"Child\"/>"
    "</Sequence></BehaviorTree>"
    "<BehaviorTree ID=\"Child\"><AlwaysSuccess/></BehaviorTree>");
// Back refers to Child without defining it, so a change to Child in a.xml has to reach into this
// file.
const QByteArray kFileB = TreeFile("<BehaviorTree ID=\"Back\"><SubTree ID=\"Child\"/></BehaviorTree>");

class TreeManagementTest : public EditorModeTest
{
protected:
  // The file that defines Child goes in before the file that refers to it.
  void SetUp() override
  {
    EditorModeTest::SetUp();
    loadFile(kA, kFileA);
    loadFile(kB, kFileB);
  }

  // Reads the mark from the item in the project tree, unlike project().isTreeChanged(), which asks
  // the bookkeeping directly.
  bool fileMarked(const QString& path) { return Mark(fileItem(path), ProjectTreeModel::CHANGED_STATE); }
  bool treeMarked(const TreeID& id) { return Mark(treeItem(id), ProjectTreeModel::CHANGED_STATE); }

  // Lists the model names of the SubTree nodes in node order and keeps duplicates, so Main yields
  // {"Child", "Child"} at the start. The tree must exist, since the result of findTree is
  // dereferenced unchecked.
  std::vector<std::string> subtreeModels(const TreeID& id)
  {
    std::vector<std::string> names;
    for (const auto& node : data->findTree(id, true)->nodes) {
      if (node->model->type == BT::NodeType::SUBTREE) {
        names.push_back(node->model->name);
      }
    }
    return names;
  }
};

TEST_F(TreeManagementTest, ANewTreeHoldsOneAlwaysSuccessNodeAndMarksOnlyItsFile)
{
  // Establishes that the mark is off first, so the later one must come from the added tree.
  EXPECT_FALSE(fileMarked(kB));
  emit panel()->treeAddRequested(TreeID(kB, "Fresh"));

  auto tree = data->findTree(TreeID(kB, "Fresh"), true);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->nodes.size(), 1u);
  EXPECT_EQ(tree->nodes[0]->model->name, "AlwaysSuccess");
  EXPECT_EQ(tree->nodes[0]->instance_name, "AlwaysSuccess");
  // Compares the library handles, not their contents: the new tree has to share the controller's
  // library.
  EXPECT_EQ(tree->models_library, data->modelLibrary());
  EXPECT_EQ(panelTrees(kB), (QStringList{"Back", "Fresh"}));
  EXPECT_TRUE(fileMarked(kB));
  // The file gained a tree and differs from its saved state, while the tree itself has had no edit
  // since it was inserted.
  EXPECT_FALSE(treeMarked(TreeID(kB, "Fresh")));
  EXPECT_TRUE(paletteModels("SubTree").contains("Fresh"));

  // The same name again is refused by the controller's check.
  MessageCapture log;
  emit panel()->treeAddRequested(TreeID(kB, "Fresh"));
  EXPECT_TRUE(log.texts().join("\n").contains("Duplicated Behavior Tree"));
  // A single "Fresh" shows that the refused request added no second entry.
  EXPECT_EQ(panelTrees(kB), (QStringList{"Back", "Fresh"}));
}

TEST_F(TreeManagementTest, RenamingATreeOfOneFileRenamesItsModelAndTheReferences)
{
  // Only a.xml defines Child; b.xml merely uses it.
  emit panel()->treeRenameRequested(kA, "Child", "Kid");

  // A TreeID is made of path and name, so after the rename the old id finds nothing and the tree
  // answers to the new one.
  EXPECT_EQ(data->findTree(TreeID(kA, "Child"), true), nullptr);
  ASSERT_NE(data->findTree(TreeID(kA, "Kid"), true), nullptr);
  EXPECT_EQ(panelTrees(kA), (QStringList{"Kid", "Main"}));
  EXPECT_FALSE(libraryHas("Child"));
  ASSERT_TRUE(libraryHas("Kid"));
  EXPECT_EQ(data->modelLibrary()->at("Kid")->type, BT::NodeType::SUBTREE);
  EXPECT_TRUE(paletteModels("SubTree").contains("Kid"));
  EXPECT_FALSE(paletteModels("SubTree").contains("Child"));
  // Both references follow, the one with a port value as well as the one without.
  EXPECT_EQ(subtreeModels(TreeID(kA, "Main")), (std::vector<std::string>{"Kid", "Kid"}));
  EXPECT_EQ(subtreeModels(TreeID(kB, "Back")), (std::vector<std::string>{"Kid"}));

  EXPECT_TRUE(fileMarked(kA));
}

TEST_F(TreeManagementTest, ANameThatAnotherFileStillHoldsKeepsItsModelThere)
{
  // Child now has two definitions, one in a.xml and one in c.xml, and just the first is renamed.
  loadFile("/p/c.xml", TreeFile("<BehaviorTree ID=\"Child\"><AlwaysFailure/></BehaviorTree>"
                                "<BehaviorTree ID=\"User\"><SubTree ID=\"Child\"/></BehaviorTree>"));
  emit panel()->treeRenameRequested(kA, "Child", "Kid");

  // The old model has to stay because the tree in c.xml still goes by that name.
  EXPECT_TRUE(libraryHas("Child"));
  EXPECT_TRUE(libraryHas("Kid"));
  EXPECT_EQ(subtreeModels(TreeID(kA, "Main")), (std::vector<std::string>{"Kid", "Kid"}));
  // b.xml defines no Child of its own, so its reference follows the rename; User sits beside the
  // Child of c.xml and keeps the old name.
  EXPECT_EQ(subtreeModels(TreeID(kB, "Back")), (std::vector<std::string>{"Kid"}));
  EXPECT_EQ(subtreeModels(TreeID("/p/c.xml", "User")), (std::vector<std::string>{"Child"}));
}

TEST_F(TreeManagementTest, RenamingOntoAnActionModelIsRefused)
{
  MessageCapture log;
  emit panel()->treeRenameRequested(kA, "Child", "AlwaysSuccess");
  EXPECT_TRUE(log.texts().join("\n").contains("A model with the same name exists."));
  EXPECT_NE(data->findTree(TreeID(kA, "Child"), true), nullptr);
  EXPECT_EQ(panelTrees(kA), (QStringList{"Child", "Main"}));
  // The type shows that the library entry was not overwritten by a SUBTREE model of the same name.
  EXPECT_EQ(data->modelLibrary()->at("AlwaysSuccess")->type, BT::NodeType::ACTION);
}

TEST_F(TreeManagementTest, ANameTheModelEditorRefusesNamesNoNewOrRenamedTree)
{
  for (const QString& name : {QString("Root"), QString("Go-Home")}) {
    SCOPED_TRACE(name.toStdString());
    MessageCapture log;
    emit panel()->treeAddRequested(TreeID(kB, name));
    emit panel()->treeRenameRequested(kA, "Child", name);
    // One message from the add and one from the rename make 2; the log is created anew for each
    // name, so counts don't carry over.
    EXPECT_EQ(log.texts().join("\n").count("Invalid tree name"), 2);
    EXPECT_EQ(panelTrees(kA).join(", ").toStdString(), "Child, Main");
    EXPECT_EQ(panelTrees(kB).join(", ").toStdString(), "Back");
    EXPECT_EQ(data->findTree(TreeID(kB, name), true), nullptr);
    EXPECT_EQ(subtreeModels(TreeID(kA, "Main")), (std::vector<std::string>{"Child", "Child"}));
    EXPECT_FALSE(libraryHas(name.toStdString()));
    EXPECT_FALSE(fileMarked(kA));
    EXPECT_FALSE(fileMarked(kB));
  }
}

// A SubTree node names its tree whichever file holds it: a second tree of the
// same name anywhere in the project, or one named after a model, would be
// read back as another tree or none.
TEST_F(TreeManagementTest, ANameTheProjectHoldsNamesNoNewOrRenamedTree)
{
  const QString kC = "/p/c.xml";
  // c.xml holds the name that "Create subtree here" proposes
  loadFile(kC, TreeFile("<BehaviorTree ID=\"Subtree\"><AlwaysFailure/></BehaviorTree>"));
  auto main = data->findTree(TreeID(kA, "Main"), true);
  const size_t mainNodes = main->nodes.size();
  // Run after a refused request. The lookup in a.xml must fail for names such as "Back" too, as
  // that tree exists in b.xml alone.
  const auto unchanged = [&](const QString& name) {
    EXPECT_EQ(panelTrees(kA).join(", ").toStdString(), "Child, Main");
    EXPECT_EQ(panelTrees(kB).join(", ").toStdString(), "Back");
    EXPECT_EQ(data->findTree(TreeID(kA, name), true), nullptr);
    EXPECT_EQ(main->nodes.size(), mainNodes);
    EXPECT_EQ(subtreeModels(TreeID(kA, "Main")), (std::vector<std::string>{"Child", "Child"}));
    EXPECT_EQ(subtreeModels(TreeID(kB, "Back")), (std::vector<std::string>{"Child"}));
    EXPECT_FALSE(fileMarked(kA));
    EXPECT_FALSE(fileMarked(kB));
  };

  struct Case
  {
    QString name;
    QString message;
  };
  // "Subtree" is a tree in c.xml and "SubTree" a model; they differ by the case of one letter yet
  // must give different messages.
  for (const Case& c : {Case{"Back", "already used in /p/b.xml"}, Case{"Subtree", "already used in /p/c.xml"},
                        Case{"SubTree", "A model with the same name exists."}}) {
    SCOPED_TRACE(c.name.toStdString());
    MessageCapture log;
    emit panel()->treeAddRequested(TreeID(kA, c.name));
    emit panel()->treeRenameRequested(kA, "Child", c.name);
    EXPECT_EQ(log.texts().join("\n").count(c.message), 2) << log.texts().join("\n").toStdString();
    unchanged(c.name);
  }

  // headless, "Create subtree here" takes the proposed name
  MessageCapture log;
  // This request takes another route than the panel's add and rename, but must meet the same check
  // on names across the project.
  emit views->createSubtreeRequested(TreeID(kA, "Main"), 3, {main->nodes[1]});
  EXPECT_TRUE(log.texts().join("\n").contains("already used in /p/c.xml")) << log.texts().join("\n").toStdString();
  unchanged("Subtree");
}

TEST_F(TreeManagementTest, MovingATreeMarksBothFiles)
{
  emit panel()->treeMovedBetweenFiles(kA, kB, "Child");
  EXPECT_EQ(data->findTree(TreeID(kA, "Child"), true), nullptr);
  ASSERT_NE(data->findTree(TreeID(kB, "Child"), true), nullptr);
  // The move marks the two files, as one lost a tree and the other gained it, but not the tree,
  // whose content is the same.
  EXPECT_FALSE(project().isTreeChanged(TreeID(kB, "Child")));
  EXPECT_TRUE(fileMarked(kA));
  EXPECT_TRUE(fileMarked(kB));

  // A tree that is not there moves nothing and is no error for the event loop.
  emit panel()->treeMovedBetweenFiles(kA, kB, "Ghost");
  EXPECT_EQ(data->findTree(TreeID(kB, "Ghost"), true), nullptr);
}

TEST_F(TreeManagementTest, RemovingATreeMarksItsFile)
{
  emit panel()->treeRemoved(TreeID(kA, "Child"));
  EXPECT_EQ(data->findTree(TreeID(kA, "Child"), true), nullptr);
  EXPECT_TRUE(fileMarked(kA));
  // Back in b.xml still refers to the removed Child, yet its file is not marked: removal counts as
  // a change of the owning file alone.
  EXPECT_FALSE(fileMarked(kB));
}

TEST_F(TreeManagementTest, ASelectionBecomesASubtreeOfTheDefaultName)
{
  auto main = data->findTree(TreeID(kA, "Main"), true);
  // Holds the node itself, so that it can be compared with the one that ends up in the new tree.
  const std::vector<virelle::NodeInstance::Ptr> branch{main->nodes[1]};

  // Headless, the name question takes its default answer.
  emit views->createSubtreeRequested(TreeID(kA, "Main"), 3, branch);
  auto subtree = data->findTree(TreeID(kA, "Subtree"), true);
  ASSERT_NE(subtree, nullptr);
  ASSERT_EQ(subtree->nodes.size(), 1u);
  // Pointer equality: the selected node is carried over to the new tree rather than copied.
  EXPECT_EQ(subtree->nodes[0], branch[0]);
  EXPECT_EQ(panelTrees(kA), (QStringList{"Child", "Main", "Subtree"}));
  EXPECT_TRUE(libraryHas("Subtree"));
  EXPECT_TRUE(fileMarked(kA));

  MessageCapture log;
  // The default name is now taken within a.xml itself, which gives the duplicate message instead
  // of the "already used in" one for a name held by another file.
  emit views->createSubtreeRequested(TreeID(kA, "Main"), 3, branch);
  EXPECT_TRUE(log.texts().join("\n").contains("Duplicated Behavior Tree"));
  EXPECT_EQ(panelTrees(kA), (QStringList{"Child", "Main", "Subtree"}));
}

}  // namespace
