// Undo steps of a tab: recording, undo and redo, and the merging of moves and
// rearrangements.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "graph_model_fixture.h"
#include "undocommands.h"

namespace {

class UndoCommandsTest : public GraphModelTest
{
protected:
  UndoCommandsTest()
  {
    model->setPortLayout(BtGraphics::PortLayout::Vertical);
    id = store("<BehaviorTree ID='Main'><Seq name='top'><Act name='a'/><Act name='b'/></Seq></BehaviorTree>");
    load(id);
  }

  void move(NodeId nodeId, QPointF delta)
  {
    model->setNodePosition(nodeId, model->nodePosition(nodeId) + delta);
    model->saveUndoState(MOVE_NODE, QVariant::fromValue(nodeId));
  }

  QUndoStack& stack() { return model->undoStack(); }

  TreeID id;
};

TEST_F(UndoCommandsTest, MovesOfOneNodeMergeIntoOneStep)
{
  const NodeId a = node("a");
  const NodeId b = node("b");
  const QPointF a_start = model->nodePosition(a);
  const QPointF b_start = model->nodePosition(b);
  move(a, {10, 0});
  move(a, {10, 0});
  move(b, {0, 30});
  ASSERT_EQ(stack().count(), 2);
  EXPECT_EQ(stack().text(0), "Move node");
  EXPECT_EQ(stack().text(1), "Move node");

  stack().undo();
  EXPECT_EQ(model->nodePosition(b), b_start);
  EXPECT_EQ(model->nodePosition(a), a_start + QPointF(20, 0));
  stack().undo();
  EXPECT_EQ(model->nodePosition(a), a_start);

  stack().redo();
  EXPECT_EQ(model->nodePosition(a), a_start + QPointF(20, 0));
  EXPECT_EQ(model->nodePosition(b), b_start);

  // a new step drops what could still be redone
  move(b, {5, 5});
  EXPECT_FALSE(stack().canRedo());
  EXPECT_EQ(stack().count(), 2);
}

TEST_F(UndoCommandsTest, ReordersMergeAndVanishWhenTheyEndWhereTheyBegan)
{
  // a rearrangement that changes nothing is not recorded
  const auto state = model->saveCurrentState();
  model->saveUndoState(REORDER, {});
  EXPECT_EQ(stack().count(), 0);

  move(node("b"), {0, 50});
  const QPointF a_start = model->nodePosition(node("a"));
  model->setNodePosition(node("a"), a_start + QPointF(100, 0));
  model->saveUndoState(REORDER, {});
  model->setNodePosition(node("a"), a_start);
  model->saveUndoState(REORDER, {});
  ASSERT_EQ(stack().count(), 1);
  EXPECT_EQ(stack().text(0), "Move node");

  stack().undo();
  EXPECT_EQ(model->saveCurrentState(), state);
}

TEST_F(UndoCommandsTest, TheFirstRedoLeavesTheGraphAlone)
{
  // a change the stack does not know about is not reverted by the push
  const NodeId a = node("a");
  model->setNodePosition(a, {400, 400});
  model->saveUndoState(EDIT_NODE, QVariant::fromValue(a));
  model->setNodePosition(a, {500, 500});  // not recorded
  model->saveUndoState(static_cast<UndoType>(42), {});
  EXPECT_EQ(stack().count(), 1);
  EXPECT_EQ(model->nodePosition(a), QPointF(500, 500));

  stack().undo();
  stack().redo();
  EXPECT_EQ(model->nodePosition(a), QPointF(400, 400));
}

TEST_F(UndoCommandsTest, UndoingAPasteRemovesAllPastedNodes)
{
  const auto before = model->allNodeIds();
  QJsonObject copy = model->saveNodesAndConnections({node("top"), node("a"), node("b")},
                                                    model->ConnectionIdsOrdered(), false);
  model->pasteNodes(copy, QPointF(0, 800));
  ASSERT_EQ(model->allNodeIds().size(), before.size() + 3);
  ASSERT_EQ(stack().count(), 1);

  stack().undo();
  EXPECT_EQ(model->allNodeIds(), before);
  stack().redo();
  EXPECT_EQ(model->allNodeIds().size(), before.size() + 3);
}

TEST_F(UndoCommandsTest, UndoingAPortEditRestoresTheNodeInPlace)
{
  // The node and its connections keep their items, so that the view repaints
  // that node alone; what the tree holds and what the node shows go back.
  const NodeId a = node("a");
  const Model::NodeInfo* info = model->getNodeInfo(a);
  const auto stored = [&] {
    for (const auto& instance : data.findTree(id, false)->nodes) {
      if (instance->instance_name == "a") {
        return instance->port_values.at(0);
      }
    }
    return std::string("none");
  };
  BtGraphics::BtNodeItem* item = info->item;
  const auto* link = item->findConnection(PortType::In);
  ASSERT_NE(link, nullptr);
  const auto before = model->saveCurrentState();

  info->instance->port_values.at(0) = "{target}";
  model->onNodeInstanceUpdated(a);
  ASSERT_EQ(stack().count(), 1);
  QCoreApplication::processEvents();
  ASSERT_EQ(stored(), "{target}");

  stack().undo();
  QCoreApplication::processEvents();
  EXPECT_EQ(model->saveCurrentState(), before);
  ASSERT_EQ(model->getNodeInfo(a), info);
  EXPECT_EQ(info->item, item);
  EXPECT_EQ(item->findConnection(PortType::In), link);
  EXPECT_EQ(info->instance->port_values.at(0), "");
  EXPECT_EQ(stored(), "");

  stack().redo();
  QCoreApplication::processEvents();
  EXPECT_EQ(model->getNodeInfo(a)->item, item);
  EXPECT_EQ(model->getNodeInfo(a)->instance->port_values.at(0), "{target}");
  EXPECT_EQ(stored(), "{target}");
}

TEST_F(UndoCommandsTest, UndoAndRedoRestoreEachKindOfNodeData)
{
  // Each edit must be told from the node's recorded data, or the node would
  // keep it through the undo.
  using Edit = std::function<void(virelle::NodeInstance&)>;
  const std::vector<std::pair<const char*, Edit>> edits = {
      {"name", [](auto& node) { node.instance_name = "renamed"; }},
      {"new attribute", [](auto& node) { node.attributes[virelle::NodeAttribute::pre_skipIf] = "x > 1"; }},
      {"attribute text", [](auto& node) { node.attributes[virelle::NodeAttribute::comment] = "later"; }},
      {"port value", [](auto& node) { node.port_values.at(0) = "{target}"; }},
  };
  const NodeId a = node("a");
  virelle::NodeInstance& instance = *model->getNodeInfo(a)->instance;
  instance.attributes[virelle::NodeAttribute::comment] = "first";
  model->onNodeInstanceUpdated(a);
  stack().clear();
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    const auto before = model->saveCurrentState();
    edit(instance);
    model->onNodeInstanceUpdated(a);
    const auto after = model->saveCurrentState();
    ASSERT_NE(after, before);

    stack().undo();
    EXPECT_EQ(model->saveCurrentState(), before);
    EXPECT_EQ(model->getNodeInfo(a)->instance.get(), &instance);
    stack().redo();
    EXPECT_EQ(model->saveCurrentState(), after);
    stack().undo();
  }
}

TEST_F(UndoCommandsTest, EachFieldANodeIsSavedWithFollowsUndoAndRedo)
{
  // A step shares a node's saved object with the step before when the node
  // looks unchanged: a field missed by that judgement would be undone and
  // redone stale. One row per field a node is saved with, besides its id.
  (*data.model_library())["Act2"] = MakeModel("Act2", BT::NodeType::ACTION, {InputPort("goal"), InputPort("speed")});
  const NodeId a = node("a");
  const auto info = [&] { return model->getNodeInfo(a); };
  using Change = std::function<void()>;
  const std::vector<std::pair<QStringList, Change>> fields = {
      // the model's text goes with its name: a replaced library model is the
      // one every step takes
      {{"node-model", "node-model-backup"}, [&] { ASSERT_TRUE(model->replaceNodeModel(a, "Act2")); }},
      {{"uid"}, [&] { info()->instance->uid = 4242; }},
      {{"status"}, [&] { info()->instance->state = BT::NodeStatus::RUNNING; }},
      // set from the node's path when it is made; nothing else writes it
      {{"fullName"}, [&] { const_cast<Model::NodeInfo*>(info())->subtree_fullname = "Main/a"; }},
      {{"internal-data"}, [&] { info()->instance->port_values.at(0) = "{target}"; }},
      {{"position"}, [&] { model->setNodePosition(a, model->nodePosition(a) + QPointF(0, 40)); }},

  };
  QStringList covered{"id"};
  for (const auto& [keys, change] : fields) {
    covered << keys;
  }
  covered.sort();
  EXPECT_EQ(QStringList(model->saveNode(a).keys()), covered);

  const auto values = [&](const QStringList& keys) {
    const QJsonObject saved = model->saveNode(a);
    QJsonObject picked;
    for (const QString& key : keys) {
      picked[key] = saved.value(key);
    }
    return picked;
  };
  for (const auto& [keys, change] : fields) {
    SCOPED_TRACE(keys.join(", ").toStdString());
    const QJsonObject before = values(keys);
    change();
    model->saveUndoState(EDIT_NODE, QVariant::fromValue(a));
    const QJsonObject after = values(keys);
    for (const QString& key : keys) {
      ASSERT_NE(after.value(key), before.value(key)) << key.toStdString();
    }

    stack().undo();
    EXPECT_EQ(values(keys), before);
    stack().redo();
    EXPECT_EQ(values(keys), after);
  }
}

TEST_F(UndoCommandsTest, AnUndoInPlaceKeepsTheSelection)
{
  // no item comes or goes, so nothing the user selected is lost
  const NodeId a = node("a");
  item(a)->setSelected(true);
  model->getNodeInfo(a)->instance->port_values.at(0) = "{target}";
  model->onNodeInstanceUpdated(a);

  stack().undo();
  EXPECT_TRUE(item(a)->isSelected());
  EXPECT_EQ(model->getNodeInfo(a)->instance->port_values.at(0), "");
}

TEST_F(UndoCommandsTest, PastItsBudgetTheHistoryDropsItsOldestStepsAndTheRestUndoExactly)
{
  const NodeId a = node("a");
  const auto port = [&]() -> std::string& { return model->getNodeInfo(a)->instance->port_values.at(0); };
  const auto edit = [&](int value) {
    port() = std::to_string(value);
    model->onNodeInstanceUpdated(a);
  };
  edit(0);
  const size_t step = static_cast<const UndoadbleCommand*>(stack().command(0))->bytes();
  ASSERT_GT(step, 0u);

  // room for four steps and a half: from the fifth on, the oldest go
  model->setHistoryBudget(step * 9 / 2);
  for (int value = 1; value < 10; ++value) {
    edit(value);
  }
  const int kept = stack().count();
  EXPECT_GE(kept, 3);
  EXPECT_LE(kept, 4);
  for (int value = 9; value > 9 - kept; --value) {
    ASSERT_EQ(port(), std::to_string(value));
    stack().undo();
  }
  EXPECT_EQ(port(), std::to_string(9 - kept));
  EXPECT_FALSE(stack().canUndo());
  for (int value = 10 - kept; value < 10; ++value) {
    stack().redo();
    EXPECT_EQ(port(), std::to_string(value));
  }

  // the latest step stays, whatever the budget
  model->setHistoryBudget(0);
  edit(42);
  ASSERT_EQ(stack().count(), 1);
  stack().undo();
  EXPECT_EQ(port(), "9");
}

TEST_F(UndoCommandsTest, NothingIsRecordedWhileRecordingIsOff)
{
  model->setUndoStackEnabled(false);
  move(node("a"), {10, 10});
  EXPECT_EQ(stack().count(), 0);
}

}  // namespace
