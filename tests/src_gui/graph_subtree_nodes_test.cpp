// SubTree nodes of a tab: references, renames and replacing a branch.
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
