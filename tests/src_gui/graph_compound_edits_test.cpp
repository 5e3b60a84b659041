// Edits that combine several node and connection operations.
#include <functional>

#include <QSignalSpy>

#include "graph_model_fixture.h"
#include "widgets/node_face.h"

namespace {

// Starts each test from one loaded tree: Root holds top, top holds inv and b, and inv holds a,
// whose port goal is "1". Act2 is a second action that a node of Act can be switched to.
class CompoundEditsTest : public GraphModelTest
{
protected:
  CompoundEditsTest()
  {
    auto& models = *data.model_library();
    models["Act2"] = MakeModel("Act2", BT::NodeType::ACTION);
    model->setPortLayout(BtGraphics::PortLayout::Vertical);
    id = store("<BehaviorTree ID='Main'><Seq name='top'><Inv name='inv'><Act name='a' goal='1'/></Inv>"
               "<Act name='b'/></Seq></BehaviorTree>");
    load(id);
  }

  // True for a direct connection alone, with the parent first; a grandparent does not count.
  bool linked(NodeId parent, NodeId child) const { return model->connectionExists(ConnectionId{parent, child}); }

  TreeID id;
};

TEST_F(CompoundEditsTest, DeletingANodeHangsItsChildrenOnItsParent)
{
  const NodeId loose = model->addNode(QString("Seq"));
  EXPECT_FALSE(model->deleteNodeKeepConnection(loose));       // no parent
  EXPECT_FALSE(model->deleteNodeKeepConnection(node("b")));   // no child
  EXPECT_FALSE(model->deleteNodeKeepConnection(12345678));    // unknown
  EXPECT_TRUE(model->nodeExists(loose));
  EXPECT_TRUE(model->nodeExists(node("b")));

  const NodeId top = node("top");
  const NodeId a = node("a");
  // inv has the single child a, so a moves up beside b and top ends with two children.
  ASSERT_TRUE(model->deleteNodeKeepConnection(node("inv")));
  EXPECT_TRUE(linked(top, a));
  EXPECT_TRUE(linked(top, node("b")));

  // the Root node takes one child: the one it loses comes back through it
  ASSERT_TRUE(model->deleteNodeKeepConnection(top));
  const NodeId root = rootNode();
  // The bools add up to the number of children linked to Root. Either child may be the one, but
  // not both and not neither.
  EXPECT_EQ(linked(root, a) + linked(root, node("b")), 1);
}

TEST_F(CompoundEditsTest, ReplacingTheModelKeepsThePlaceOnly)
{
  const NodeId a = node("a");
  const NodeId inv = node("inv");
  const QPointF pos = model->nodePosition(a);
  // Kept by value before the replacement, because the node gets a new UID and the signal reports
  // the old one.
  const virelle::UID old_uid = model->getNodeInfo(a)->uid();
  EXPECT_FALSE(model->replaceNodeModel(a, "Seq"));    // another node type
  EXPECT_FALSE(model->replaceNodeModel(a, "Nothing"));
  EXPECT_EQ(model->getNodeInfo(a)->model()->name, "Act");

  QSignalSpy deleted(model.get(), &Model::nodeDeletedWithUID);
  ASSERT_TRUE(model->replaceNodeModel(a, "Act2"));
  const auto* info = model->getNodeInfo(a);
  EXPECT_EQ(info->model()->name, "Act2");
  // The instance name "a" is not carried over; the node takes the name of its new model. Its graph
  // id stays the same, so a can still be used for lookups.
  EXPECT_EQ(info->instance->instance_name, "Act2");
  EXPECT_NE(info->uid(), old_uid);
  EXPECT_EQ(model->nodePosition(a), pos);
  EXPECT_TRUE(linked(inv, a));
  ASSERT_EQ(deleted.size(), 1);
  EXPECT_EQ(deleted[0][0].value<virelle::UID>(), old_uid);
}

TEST_F(CompoundEditsTest, DroppingAndInsertingNodes)
{
  const auto before = model->allNodeIds();
  model->dropNode("Check", QPointF(300, 400), BtGraphics::InvalidNodeId);
  model->dropNode("Nothing", QPointF(0, 0), BtGraphics::InvalidNodeId);
  // Two drops but one new node: the unknown model name adds nothing.
  ASSERT_EQ(model->allNodeIds().size(), before.size() + 1);
  NodeId dropped = BtGraphics::InvalidNodeId;
  // The dropped node is found as the id that was not there before.
  for (NodeId nodeId : model->allNodeIds()) {
    if (!before.contains(nodeId)) {
      dropped = nodeId;
    }
  }
  EXPECT_EQ(model->nodePosition(dropped), QPointF(300, 400));
  EXPECT_TRUE(model->connections(dropped, PortType::In).empty());
  // The refused drop must not leave a step either, so there is one entry for two calls.
  ASSERT_EQ(model->undoStack().count(), 1);
  EXPECT_EQ(model->undoStack().text(0), "Add node");
  // Takes the extra node away again, so that the insertion below works on the tree as it was
  // loaded.
  model->deleteNode(dropped);

  // top → b becomes top → new → b, written back once
  const NodeId top = node("top");
  const NodeId b = node("b");
  QSignalSpy updated(model.get(), &Model::treeUpdated);
  model->insertNodeInConnection(ConnectionId{top, b}, "Inv");
  EXPECT_FALSE(linked(top, b));
  const auto parents = model->connections(b, PortType::In);
  // Checked before begin() is dereferenced below. A single parent also shows that the old
  // connection did not survive beside the new one.
  ASSERT_EQ(parents.size(), 1u);
  const NodeId inserted = parents.begin()->outNodeId;
  EXPECT_TRUE(linked(top, inserted));
  // The new node is placed slightly up and left of b: with b at (100, 80) it would be at (95, 75).
  EXPECT_EQ(model->nodePosition(inserted), model->nodePosition(b) - QPointF(5, 5));
  EXPECT_EQ(updated.size(), 1);
  const auto names = storedNames(id);
  // Looks at the stored tree rather than the graph. The inserted node is named after its model,
  // "Inv", and the comparison is case-sensitive, so the existing "inv" is not counted.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Inv"), 1);
}

TEST_F(CompoundEditsTest, DeletingWithChildrenRemovesTheWholeBranch)
{
  const NodeId b = node("b");
  QSignalSpy updated(model.get(), &Model::treeUpdated);
  model->deleteNodeAndChildren(node("inv"));
  // The branch is inv and its child a, which leaves three of the five nodes.
  EXPECT_EQ(model->allNodeIds(), (std::unordered_set<NodeId>{rootNode(), node("top"), b}));
  // written back once, when the branch is gone
  EXPECT_EQ(updated.size(), 1);
  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "b"}));
  // An unknown id changes nothing.
  model->deleteNodeAndChildren(12345678);
  EXPECT_EQ(model->allNodeIds().size(), 3u);
}

TEST_F(CompoundEditsTest, EditedModelReachesItsNodesWithoutAnUndoStep)
{
  auto edited = MakeModel("Act", BT::NodeType::ACTION, {InputPort("goal"), InputPort("speed")});
  model->editNodesWithModel("Act", edited);
  // Both nodes use the model "Act", so one call must reach them both, in the instance's model and
  // in the ports its face saves.
  for (NodeId nodeId : {node("a"), node("b")}) {
    const auto* info = model->getNodeInfo(nodeId);
    EXPECT_EQ(info->model()->ports.size(), 2u);
    EXPECT_TRUE(info->face->saveState().value("_ports").toObject().contains("speed"));
  }
  EXPECT_EQ(model->undoStack().count(), 0);
  // the edit is the new starting point: a rearrangement that moves nothing
  // afterwards records nothing
  model->saveUndoState(REORDER, {});
  EXPECT_EQ(model->undoStack().count(), 0);
}

TEST_F(CompoundEditsTest, StepsRecordedBeforeAModelEditKeepItsModelWhenUndoneOrRedone)
{
  // the nodes the steps did not touch are shared between their snapshots:
  // none may bring back the model they had
  const NodeId a = node("a");
  // Index 0 is the port goal. Writing the value directly records nothing; the call that follows
  // makes the undo step from "1" to "2".
  model->getNodeInfo(a)->instance->port_values.at(0) = "2";
  model->onNodeInstanceUpdated(a);
  auto edited = MakeModel("Act", BT::NodeType::ACTION, {InputPort("goal"), InputPort("speed")});
  (*data.model_library())["Act"] = edited;
  model->editNodesWithModel("Act", edited);

  // The nodes are looked up by name after each step, and both must show the edited model whichever
  // way the history moves.
  for (const auto& step : {std::function<void()>([&] { model->undoStack().undo(); }),
                           std::function<void()>([&] { model->undoStack().redo(); })}) {
    step();
    for (NodeId nodeId : {node("a"), node("b")}) {
      const auto* info = model->getNodeInfo(nodeId);
      EXPECT_EQ(info->model(), edited);
      EXPECT_TRUE(info->face->saveState().value("_ports").toObject().contains("speed"));
    }
  }
  // Undo and redo still restore port values: "2" after the redo, then "1" after one more undo,
  // while the model stays the edited one.
  EXPECT_EQ(model->getNodeInfo(node("a"))->instance->port_values.at(0), "2");
  model->undoStack().undo();
  EXPECT_EQ(model->getNodeInfo(node("a"))->instance->port_values.at(0), "1");
}

TEST_F(CompoundEditsTest, AModelRenameEndsTheHistoryAndNoStepBringsBackTheOldName)
{
  const NodeId a = node("a");
  model->getNodeInfo(a)->instance->port_values.at(0) = "2";
  model->onNodeInstanceUpdated(a);
  ASSERT_TRUE(model->undoStack().canUndo());
  auto renamed = MakeModel("Drive", BT::NodeType::ACTION, {InputPort("goal")});
  auto& library = *data.model_library();
  library.erase("Act");
  library["Drive"] = renamed;
  // Would catch a request for a missing model, as could happen if a step restored a node that
  // still refers to "Act".
  QSignalSpy needed(model.get(), &Model::nodeModelNeeded);
  model->editNodesWithModel("Act", renamed);
  EXPECT_FALSE(model->undoStack().canUndo());

  // a step after the rename, then an undo past it: the nodes keep the new name
  model->getNodeInfo(a)->instance->port_values.at(0) = "3";
  model->onNodeInstanceUpdated(a);
  model->undoStack().undo();
  // The first undo takes the value from "3" to "2". This one finds no earlier step, because the
  // rename emptied the history, so the value does not go back to "1".
  model->undoStack().undo();
  for (NodeId nodeId : {node("a"), node("b")}) {
    EXPECT_EQ(model->getNodeInfo(nodeId)->model(), renamed);
  }
  EXPECT_EQ(model->getNodeInfo(node("a"))->instance->port_values.at(0), "2");
  EXPECT_TRUE(needed.isEmpty());
  EXPECT_FALSE(library.contains("Act"));
}

}  // namespace
