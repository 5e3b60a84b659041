// SubTree nodes of a tab: references, renames and replacing a branch.
#include <set>
#include <string>

#include "graph_model_fixture.h"

namespace {

class SubtreeNodesTest : public GraphModelTest
{
protected:
  SubtreeNodesTest()
  {
    data.model_library()->emplace("Other", MakeModel("Other", BT::NodeType::SUBTREE));
    id = store("<BehaviorTree ID='Main'><Seq name='top'><Sub name='s'/><Inv name='inv'><Act name='a'/></Inv>"
               "</Seq></BehaviorTree>");
    load(id);
  }

  // Model names of the SubTree nodes, in the graph and in the stored tree.
  std::multiset<std::string> subtreeModels() const
  {
    std::multiset<std::string> names;
    for (NodeId nodeId : model->allNodeIds()) {
      const auto& type = model->getNodeInfo(nodeId)->model();
      if (type->type == BT::NodeType::SUBTREE) {
        names.insert("graph:" + type->name);
      }
    }
    for (const auto& instance : data.findTree(id, true)->nodes) {
      if (instance->model->type == BT::NodeType::SUBTREE) {
        names.insert("stored:" + instance->model->name);
      }
    }
    return names;
  }

  void editGoal(const std::string& name, const std::string& goal)
  {
    const NodeId nodeId = node(name);
    model->getNodeInfo(nodeId)->instance->port_values.at(0) = goal;
    model->onNodeInstanceUpdated(nodeId);
  }

  TreeID id;
};

TEST_F(SubtreeNodesTest, RenameFollowsOnlyToAKnownModel)
{
  EXPECT_EQ(model->getSubtreeReferences(), virelle::TreeNameSet{"Sub"});
  model->renameSubtreeNodes("Sub", "Missing");
  EXPECT_EQ(model->getNodeInfo(node("s"))->model()->name, "Sub");

  model->renameSubtreeNodes("Sub", "Other");
  EXPECT_EQ(model->getNodeInfo(node("s"))->model()->name, "Other");
  EXPECT_EQ(model->getSubtreeReferences(), virelle::TreeNameSet{"Other"});
  EXPECT_EQ(model->undoStack().count(), 0);
}

TEST_F(SubtreeNodesTest, NoUndoOrRedoBringsBackANameARenameReplaced)
{
  // a SubTree node without an instance name, the usual case, beside the named one
  id = store("<BehaviorTree ID='Main'><Seq name='top'><Sub/><Sub name='s'/><Act name='a'/></Seq></BehaviorTree>");
  load(id);
  const NodeId a = node("a");
  model->setNodePosition(a, model->nodePosition(a) + QPointF(0, 40));
  model->saveUndoState(MOVE_NODE, QVariant::fromValue(a));
  editGoal("a", "{first}");
  editGoal("a", "{second}");
  model->undoStack().undo();
  ASSERT_TRUE(model->undoStack().canUndo() && model->undoStack().canRedo());

  model->renameSubtreeNodes("Sub", "Other");
  const std::multiset<std::string> renamed{"graph:Other", "graph:Other", "stored:Other", "stored:Other"};
  EXPECT_EQ(subtreeModels(), renamed);
  EXPECT_FALSE(model->undoStack().canUndo());
  EXPECT_FALSE(model->undoStack().canRedo());

  // the history starts again at the rename: the edit after it is undone and
  // redone over the new name
  editGoal("a", "{third}");
  model->undoStack().undo();
  EXPECT_EQ(subtreeModels(), renamed);
  EXPECT_EQ(model->getNodeInfo(a)->instance->port_values.at(0), "{first}");
  EXPECT_FALSE(model->undoStack().canUndo());
  ASSERT_TRUE(model->undoStack().canRedo());
  model->undoStack().redo();
  EXPECT_EQ(subtreeModels(), renamed);
  EXPECT_EQ(model->getNodeInfo(a)->instance->port_values.at(0), "{third}");
}

TEST_F(SubtreeNodesTest, ABranchReplacedByASubtreeIsNotUndoneWithTheNextEdit)
{
  editGoal("a", "{before}");
  model->replaceNodeWithSubtree(node("inv"), "Other");
  EXPECT_FALSE(model->undoStack().canUndo());

  // the stored tree no longer holds the branch; no undo puts it back inline
  const QPointF pos = model->nodePosition(node("s"));
  model->setNodePosition(node("s"), pos + QPointF(0, 40));
  model->saveUndoState(MOVE_NODE, QVariant::fromValue(node("s")));
  model->undoStack().undo();
  EXPECT_EQ(model->nodePosition(node("s")), pos);
  EXPECT_FALSE(model->undoStack().canUndo());
  ASSERT_TRUE(waitFor([&] { return storedNames(id).size() == 3; }));
  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "s", "Other"}));
  EXPECT_EQ(subtreeModels(),
            (std::multiset<std::string>{"graph:Other", "graph:Sub", "stored:Other", "stored:Sub"}));
}

TEST_F(SubtreeNodesTest, BranchIsReplacedByOneSubTreeNode)
{
  const NodeId top = node("top");
  const QPointF pos = model->nodePosition(node("inv"));
  model->replaceNodeWithSubtree(node("inv"), "Other");
  ASSERT_EQ(model->allNodeIds().size(), 4u);  // Root, top, s and the new one
  const auto children = model->getOrderedChildrenNodes(top, false);
  ASSERT_EQ(children.size(), 2u);
  const NodeId added = children.back().first == node("s") ? children.front().first : children.back().first;
  EXPECT_EQ(model->getNodeInfo(added)->model()->name, "Other");
  EXPECT_EQ(model->nodePosition(added), pos);

  // without a parent the new node stays unconnected where the old one was
  const NodeId loose = model->addNode(QString("Seq"));
  model->setNodePosition(loose, QPointF(-300, 70));
  const auto before = model->allNodeIds();
  model->replaceNodeWithSubtree(loose, "Other");
  EXPECT_FALSE(model->nodeExists(loose));
  for (NodeId nodeId : model->allNodeIds()) {
    if (!before.contains(nodeId)) {
      EXPECT_EQ(model->nodePosition(nodeId), QPointF(-300, 70));
      EXPECT_TRUE(model->allConnectionIds(nodeId).empty());
    }
  }
}

}  // namespace
