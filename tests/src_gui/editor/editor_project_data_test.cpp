/*
 * Checks how saved state is compared with the live trees, files and project to tell what has been
 * modified. The controller holds the trees and models, while EditorProjectData keeps the recorded
 * hashes, so a test that changes the controller has to report it to the other object as well.
 * Trees are recorded first, then their file, and the project last, because a later addition counts
 * as a change. The last test covers reference errors between the trees of one file.
 */
#include <functional>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "../data_controller_fixture.h"
#include "../document_test_support.h"
#include "editor/editor_project_data.h"

namespace {

// Main has two nodes, which rename() relies on, as it edits the one at index 1.
const QByteArray kMainFile = V4(
    "<BehaviorTree ID=\"Main\"><Sequence name=\"seq\"><AlwaysSuccess name=\"ok\"/></Sequence></BehaviorTree>");

// The Editor's bookkeeping around a data controller: a file's trees are
// stored and recorded as saved, then the file.
class EditorProjectDataTest : public DataControllerTest
{
protected:
  // Passing false for initialize leaves the file listed as uninitialized. A failed ASSERT_TRUE
  // leaves this helper alone; the calling test goes on.
  void loadFile(const QString& path, const QByteArray& xml = kMainFile, bool initialize = true)
  {
    ASSERT_TRUE(load(xml, path));
    for (const QString& name : controller.getTreenamesByFile(path)) {
      const TreeID id(path, name);
      data.onTreeInserted(id, controller.findTree(id, true));
    }
    // Comes after the trees, since a tree inserted once the file is recorded marks the file as
    // changed.
    data.onFileLoaded(path, initialize);
  }

  // A user edit as the graph model writes it back: the data and the live hash
  // change. Returns the name it replaced.
  std::string rename(const TreeID& id, const std::string& nodeName)
  {
    const auto tree = controller.findTree(id, true);
    // The returned old name lets a test undo the edit by passing it back in.
    std::string old = std::exchange(tree->nodes.at(1)->instance_name, nodeName);
    // Without this the live hash would still describe the old name and the edit would go
    // unnoticed.
    tree->updateHash();
    return old;
  }

  // The controller belongs to the base class, so it is built before this member takes its address
  // and destroyed after it.
  EditorProjectData data{&controller};
};

TEST_F(EditorProjectDataTest, AnEditMarksTreeAndFileUntilUndoneOrSaved)
{
  const TreeID main("/p/a.xml", "Main");
  loadFile(main.filePath);
  EXPECT_FALSE(data.isTreeChanged(main));
  EXPECT_FALSE(data.isFileChanged(main.filePath));
  EXPECT_FALSE(data.isAnyChanged());

  const std::string original = rename(main, "edited");
  EXPECT_TRUE(data.isTreeChanged(main));
  EXPECT_TRUE(data.isFileChanged(main.filePath));
  EXPECT_TRUE(data.isAnyChanged());
  EXPECT_EQ(data.projectFiles(), (std::set<std::pair<QString, bool>>{{main.filePath, true}}));

  // Restoring the name is enough to clear the marks, because hashes are compared; a flag set by
  // the edit would stay on.
  rename(main, original);  // undone
  EXPECT_FALSE(data.isTreeChanged(main));
  EXPECT_FALSE(data.isFileChanged(main.filePath));

  rename(main, "edited");
  // An in-place save passes the same path twice, and the load call after it records the edited
  // state as the saved one.
  data.onFileSaved(main.filePath, main.filePath);
  data.onFileLoaded(main.filePath, true);
  EXPECT_FALSE(data.isTreeChanged(main));
  EXPECT_FALSE(data.isFileChanged(main.filePath));
  EXPECT_FALSE(data.isAnyChanged());
}

TEST_F(EditorProjectDataTest, AnUntitledFileIsModifiedAndUninitializedUntilSavedToDisk)
{
  const QString untitled = ":/resources/untitled_1.xml";
  loadFile(untitled, kMainFile, false);
  data.setFileIncludes(untitled, {"inc.xml"});
  EXPECT_EQ(data.uninitializedFiles(), std::set<QString>{untitled});
  EXPECT_TRUE(data.isFileChanged(untitled));
  // The file counts as modified although its tree still matches the hash recorded for it.
  EXPECT_FALSE(data.isTreeChanged(TreeID(untitled, "Main")));

  // Saving elsewhere: the Editor moves the trees, then records the new file.
  const TreeID saved("/p/saved.xml", "Main");
  // The controller moves the tree and the next call moves its stored hash; the two objects don't
  // update each other here.
  controller.moveInstance(TreeID(untitled, "Main"), saved);
  data.onTreeMoved(TreeID(untitled, "Main"), saved);
  data.onFileSaved(untitled, saved.filePath);
  data.onFileLoaded(saved.filePath, true);
  EXPECT_TRUE(data.uninitializedFiles().empty());
  // The save replaces the old path with the new one, and the includes kept under the old path go
  // with it.
  EXPECT_EQ(data.filePaths(), std::set<QString>{saved.filePath});
  EXPECT_FALSE(data.isFileChanged(saved.filePath));
  EXPECT_FALSE(data.isTreeChanged(saved));
  EXPECT_TRUE(data.getFileIncludes(untitled).isEmpty());
}

TEST_F(EditorProjectDataTest, ANewTreeMarksItsFileButNotItself)
{
  loadFile("/p/a.xml");
  const TreeID added("/p/a.xml", "Added");
  const auto tree = treesOf(V4("<BehaviorTree ID=\"Added\"><AlwaysSuccess/></BehaviorTree>"))->first();
  controller.insertTree(added, tree);
  data.onTreeInserted(added, tree);
  // Inserting the tree records its hash, so it matches itself, while the file's record dates from
  // before it was added.
  EXPECT_FALSE(data.isTreeChanged(added));
  EXPECT_TRUE(data.isFileChanged("/p/a.xml"));
}

TEST_F(EditorProjectDataTest, IncludesBelongToTheFileHash)
{
  loadFile("/p/trees/main.xml");
  data.setFileIncludes("/p/trees/main.xml", {"sub/a.xml", "../x/../b.xml"});
  EXPECT_TRUE(data.isFileChanged("/p/trees/main.xml"));
  // Includes resolve against the folder of the including file and are normalised: from /p/trees,
  // "../x/../b.xml" goes up to /p, into x and back out, giving /p/b.xml.
  EXPECT_EQ(data.getFileIncludesAbsolute("/p/trees/main.xml"),
            (std::set<QString>{"/p/trees/sub/a.xml", "/p/b.xml"}));
  data.onFileLoaded("/p/trees/main.xml", true);
  EXPECT_FALSE(data.isFileChanged("/p/trees/main.xml"));
  // The same two includes as before, merely swapped.
  data.setFileIncludes("/p/trees/main.xml", {"../x/../b.xml", "sub/a.xml"});
  EXPECT_TRUE(data.isFileChanged("/p/trees/main.xml")) << "the order of the includes counts";
}

TEST_F(EditorProjectDataTest, WhatMarksTheProjectModified)
{
  const auto custom = [](const std::string& name) { return MakeModel(name, BT::NodeType::ACTION); };
  // The change is stored as a function so that it runs after the project has been set up afresh;
  // modified is the expected answer for the project itself, not for its files.
  struct Case
  {
    const char* change;
    std::function<void()> apply;
    bool modified;
  };
  // Name, file list and models count towards the project, and a change inside a tree does not. The
  // last two cases remove something and put it back, which must leave the project unmodified.
  const std::vector<Case> cases = {
      {"rename", [&] { data.setProjectName("Other"); }, true},
      {"add a file", [&] { loadFile("/p/b.xml"); }, true},
      {"remove a file", [&] { data.onFileRemoved("/p/a.xml"); }, true},
      {"add a model", [&] { controller.addModel(custom("Extra")); }, true},
      {"change a model",
       [&] { (*controller.findModel("Mine"))->ports.push_back(InputPort("speed")); }, true},
      {"remove a model",
       [&] {
         QString type;
         controller.removeModel("Mine", type);
       },
       true},
      {"edit a tree", [&] { rename(TreeID("/p/a.xml", "Main"), "edited"); }, false},
      {"remove a file and load it again",
       [&] {
         data.onFileRemoved("/p/a.xml");
         controller.removeTreesByFilename("/p/a.xml");
         loadFile("/p/a.xml");
       },
       false},
      {"remove a model and add it again",
       [&] {
         QString type;
         const auto mine = *controller.findModel("Mine");
         // The model is held in a local first, so the same one can go back in after its removal.
         controller.removeModel("Mine", type);
         controller.addModel(mine);
       },
       false},
  };
  for (const Case& c : cases) {
    // Both objects are emptied, or the leftovers of one case would change the starting point of
    // the next.
    controller.clear(false);
    data.clear();
    loadFile("/p/a.xml");
    // With several models, putting "Mine" back changes the order of adding to Yours, Theirs, Ours,
    // Mine, and the project must still count as unchanged.
    for (const char* name : {"Mine", "Yours", "Theirs", "Ours"}) {
      controller.addModel(custom(name));
    }
    // Comes after the file and the models, so that they are part of the recorded state.
    data.onProjectLoaded("Demo", "/p/demo.btproj");
    ASSERT_FALSE(data.isProjectChanged()) << c.change;
    c.apply();
    EXPECT_EQ(data.isProjectChanged(), c.modified) << c.change;
    // An edited tree leaves the project unmodified but still counts as a change somewhere. The
    // std::string makes the comparison look at the characters; two char pointers would be compared
    // by address.
    EXPECT_EQ(data.isAnyChanged(), c.modified || c.change == std::string("edit a tree")) << c.change;
  }
}

TEST_F(EditorProjectDataTest, AClearLeavesCustomModelsOutOfTheStoredHash)
{
  loadFile("/p/a.xml");
  controller.addModel(MakeModel("Mine", BT::NodeType::ACTION));
  data.onProjectLoaded("Demo", "/p/demo.btproj");
  data.clear();
  EXPECT_EQ(data.projectName(), "Project");
  EXPECT_TRUE(data.projectPath().isEmpty());
  EXPECT_TRUE(data.filePaths().empty());
  // Only the bookkeeping was cleared: the controller still holds "Mine", which the stored hash
  // leaves out, so the two differ.
  EXPECT_TRUE(data.isProjectChanged());
  EXPECT_FALSE(data.isAnyChanged()) << "a project without a path is never asked about";
}

TEST_F(EditorProjectDataTest, UnknownFilesAndTreesCountAsChanged)
{
  loadFile("/p/a.xml");
  const TreeID main("/p/a.xml", "Main");
  EXPECT_TRUE(data.isFileChanged("/p/other.xml"));
  EXPECT_TRUE(data.isTreeChanged(TreeID("/p/a.xml", "Nothing")));
  controller.removeTree(main);
  EXPECT_TRUE(data.isTreeChanged(main)) << "the hash is kept, the tree is gone";
  data.onTreeRemoved(main);
  EXPECT_TRUE(data.isTreeChanged(main));
}

TEST_F(EditorProjectDataTest, AMovedHashDoesNotReplaceOneStoredAtTheTarget)
{
  loadFile("/p/a.xml");
  loadFile("/p/b.xml", V4("<BehaviorTree ID=\"Main\"><AlwaysFailure/></BehaviorTree>"));
  const TreeID a("/p/a.xml", "Main");
  const TreeID b("/p/b.xml", "Main");
  // Just the record is moved; the controller keeps both trees where they are.
  data.onTreeMoved(a, b);
  EXPECT_FALSE(data.isTreeChanged(b)) << "b keeps its own saved hash";
  // The tree in a.xml is untouched, but its stored hash is gone, so it counts as changed.
  EXPECT_TRUE(data.isTreeChanged(a));

  const TreeID renamed("/p/b.xml", "Renamed");
  controller.moveInstance(b, renamed);
  data.onTreeMoved(b, renamed);
  EXPECT_TRUE(data.isTreeChanged(renamed)) << "the tree's name is part of its hash";
}

TEST_F(EditorProjectDataTest, HierarchyErrorsPerFile)
{
  // A and B refer to each other, Self refers to itself, and User refers to a tree that neither
  // file defines.
  loadFile("/p/a.xml", V4("<BehaviorTree ID=\"A\"><SubTree ID=\"B\"/></BehaviorTree>"
                          "<BehaviorTree ID=\"B\"><SubTree ID=\"A\"/></BehaviorTree>"
                          "<BehaviorTree ID=\"Self\"><SubTree ID=\"Self\"/></BehaviorTree>"
                          "<BehaviorTree ID=\"User\"><SubTree ID=\"Other\"/></BehaviorTree>"));
  loadFile("/p/b.xml", V4("<BehaviorTree ID=\"A\"><AlwaysSuccess/></BehaviorTree>"));
  data.updateHierarchyAnalysis("/p/a.xml");
  data.updateHierarchyAnalysis("/p/b.xml");

  using Errors = std::set<TreeError>;
  EXPECT_EQ(data.getTreeHierarchyErrors(TreeID("/p/a.xml", "A")), Errors{CIRCULAR_DEPENDENCY});
  EXPECT_EQ(data.getTreeHierarchyErrors(TreeID("/p/a.xml", "B")), Errors{CIRCULAR_DEPENDENCY});
  EXPECT_EQ(data.getTreeHierarchyErrors(TreeID("/p/a.xml", "Self")), Errors{SELF_REFERENCE});
  // A reference to an undefined tree is not a hierarchy error.
  EXPECT_TRUE(data.getTreeHierarchyErrors(TreeID("/p/a.xml", "User")).empty());
  // The tree A in b.xml has no references, and the cycle around its namesake in a.xml must not rub
  // off on it.
  EXPECT_TRUE(data.getTreeHierarchyErrors(TreeID("/p/b.xml", "A")).empty());

  // The debounced form: references as the open tabs show them.
  data.updateHierarchyAnalysis("/p/a.xml", {{"A", {"B"}}, {"B", {}}, {"Self", {"Self", "A"}}});
  // B now has no references, so A to B no longer leads back. Self also refers to A, but A never
  // returns to Self, which leaves the self-reference and no cycle.
  EXPECT_TRUE(data.getTreeHierarchyErrors(TreeID("/p/a.xml", "A")).empty());
  EXPECT_TRUE(data.isTreeSelfReferencing(TreeID("/p/a.xml", "Self")));
  EXPECT_FALSE(data.isTreeInCircularDependency(TreeID("/p/a.xml", "Self")));
  // An empty set of references clears the errors found earlier for this file.
  data.updateHierarchyAnalysis("/p/a.xml", {});
  EXPECT_FALSE(data.isTreeSelfReferencing(TreeID("/p/a.xml", "Self")));
}

}  // namespace
