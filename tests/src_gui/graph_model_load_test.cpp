// Loading a stored tree into a graph model: the "Root" node, one node per
// instance, the connections the rules allow, the layout, validity, the
// progress dialog of large trees, and the requests that wait for a load.
#include <set>

#include <QApplication>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTimer>

#include <bt_graphics/BtConnectionItem.h>

#include "graph_model_fixture.h"
#include "message_capture.h"

namespace {

class GraphModelLoadTest : public GraphModelTest
{
protected:
  // Adds the result of each comparison as 0 or 1. Scene items of other types are passed over.
  int itemsOfType(int type) const
  {
    int count = 0;
    for (QGraphicsItem* item : scene.items()) {
      count += item->type() == type;
    }
    return count;
  }

  // Keeps the model's order of the children, so comparing the result checks their sequence as well
  // as their membership.
  std::vector<NodeId> childIds(NodeId id) const
  {
    std::vector<NodeId> ids;
    for (const auto& [child, pos] : model->getOrderedChildrenNodes(id, false)) {
      ids.push_back(child);
    }
    return ids;
  }

  // The last validity the model announced.
  static bool lastValidity(const QSignalSpy& spy) { return spy.last().at(0).toBool(); }
};

TEST_F(GraphModelLoadTest, AStoredTreeBecomesRootNodesConnectionsAndALayout)
{
  const TreeID id = store(
      "<BehaviorTree ID='Main'><Seq name='top'><Act name='a'/><Inv name='inv'><Check name='c'/></Inv>"
      "<Act name='b'/></Seq></BehaviorTree>");
  // Connected before the load, because the validity is announced while the tree is being built.
  QSignalSpy validity(model.get(), &Model::treeValidityChanged);
  load(id);

  EXPECT_EQ(model->loadedTree(), id);
  // Five instances plus the Root node make six, and a tree of six nodes has five connections.
  EXPECT_EQ(model->allNodeIds().size(), 6u);
  EXPECT_EQ(itemsOfType(BtGraphics::BtNodeItem::Type), 6);
  EXPECT_EQ(itemsOfType(BtGraphics::BtConnectionItem::Type), 5);
  EXPECT_EQ(model->ConnectionIdsOrdered().size(), 5u);
  EXPECT_EQ(model->undoStack().count(), 0);
  // Checked first because lastValidity() reads the last entry, which an empty spy does not have.
  ASSERT_FALSE(validity.isEmpty());
  EXPECT_TRUE(lastValidity(validity));
  EXPECT_TRUE(model->isTreeStateValid());

  const NodeId root = rootNode();
  const NodeId top = node("top");
  EXPECT_EQ(childIds(root), std::vector<NodeId>{top});
  EXPECT_EQ(childIds(top), (std::vector<NodeId>{node("a"), node("inv"), node("b")}));
  EXPECT_EQ(childIds(node("inv")), std::vector<NodeId>{node("c")});
  EXPECT_FALSE(item(root)->hasInputPort());
  EXPECT_EQ(model->nodePosition(root), QPointF(0, 0));

  // horizontal: each level further right, siblings top to bottom without overlap
  EXPECT_GT(model->nodePosition(top).x(), model->nodePosition(root).x());
  EXPECT_GT(model->nodePosition(node("a")).x(), model->nodePosition(top).x());
  EXPECT_GT(model->nodePosition(node("c")).x(), model->nodePosition(node("inv")).x());
  // y grows downwards, so the lower edge is y plus the height. It may touch the next sibling but
  // not reach into it.
  const double a_bottom = model->nodePosition(node("a")).y() + model->nodeSize(node("a")).height();
  EXPECT_LE(a_bottom, model->nodePosition(node("inv")).y());
  EXPECT_LT(model->nodePosition(node("inv")).y(), model->nodePosition(node("b")).y());
  // The model and the scene each hold a position, and the two must agree for all nodes after the
  // layout.
  for (NodeId node_id : sortedIds()) {
    EXPECT_EQ(item(node_id)->pos(), model->nodePosition(node_id));
  }

  // the graph holds its own copies
  const auto stored = data.findTree(id, true);
  const auto* info = model->getNodeInfo(top);
  // The UID is the link between the graph and the stored tree: it is equal on both sides although
  // the instances are different objects. The copy has no children because the graph keeps the
  // structure in its connections.
  EXPECT_EQ(info->uid(), stored->nodes.front()->uid);
  EXPECT_NE(info->instance, stored->nodes.front());
  EXPECT_TRUE(info->instance->children.empty());
  EXPECT_EQ(info->source_path, "/trees/main.xml");
}

TEST_F(GraphModelLoadTest, LoadingAnnouncesTheValidityItFound)
{
  // A decorator without a child. The fixture's wide child range lets the reader pass it, so the
  // graph model has to find the fault itself, and the tree still counts as loaded.
  const TreeID id = store("<BehaviorTree ID='Main'><Seq name='top'><Inv name='empty'/></Seq></BehaviorTree>");
  QSignalSpy validity(model.get(), &Model::treeValidityChanged);
  load(id);
  ASSERT_FALSE(validity.isEmpty());
  EXPECT_FALSE(lastValidity(validity));
  EXPECT_FALSE(model->isTreeStateValid());
  EXPECT_EQ(model->loadedTree(), id);
}

TEST_F(GraphModelLoadTest, AMissingTreeLeavesOnlyTheRootNode)
{
  MessageCapture warnings;
  QSignalSpy validity(model.get(), &Model::treeValidityChanged);
  load(TreeID("/trees/none.xml", "Nothing"));
  EXPECT_EQ(model->allNodeIds().size(), 1u);
  EXPECT_EQ(model->getNodeInfo(rootNode())->model()->name, "Root");
  // A failed load leaves the default TreeID, so the requested one is not mistaken for a loaded
  // tree.
  EXPECT_EQ(model->loadedTree(), TreeID());
  ASSERT_FALSE(validity.isEmpty());
  EXPECT_FALSE(lastValidity(validity));
  EXPECT_EQ(model->undoStack().count(), 0);
  EXPECT_TRUE(warnings.texts().join("\n").contains("Can't find tree with file [/trees/none.xml] and name [Nothing]"));

  // Appending a missing tree directly throws, whereas the load above reported it as a message and
  // went on.
  EXPECT_THROW(model->appendTree(rootNode(), TreeID("/trees/none.xml", "Nothing"), false), std::runtime_error);
}

TEST_F(GraphModelLoadTest, ADecoratorKeepsOnlyItsFirstChild)
{
  const TreeID id = store("<BehaviorTree ID='Main'><Inv name='inv'><Act name='first'/><Act name='second'/></Inv>"
                          "</BehaviorTree>");
  load(id);
  EXPECT_EQ(childIds(node("inv")), std::vector<NodeId>{node("first")});
  // The second child is kept as a node without a parent rather than dropped, which makes the tree
  // invalid.
  EXPECT_TRUE(model->connections(node("second"), PortType::In).empty());
  EXPECT_FALSE(model->isTreeStateValid());
  // it stays where the load put it: the fourth step of the diagonal
  EXPECT_EQ(model->nodePosition(node("second")), QPointF(300, 450));
}

TEST_F(GraphModelLoadTest, ArrangingFromADeepNodeArrangesTheWholeTree)
{
  load(store("<BehaviorTree ID='Main'><Seq name='top'><Inv name='inv'><Act name='deep'/></Inv>"
             "<Act name='b'/></Seq></BehaviorTree>"));
  // The positions from the load's own layout serve as the expected result.
  std::map<NodeId, QPointF> arranged;
  for (NodeId id : sortedIds()) {
    arranged[id] = model->nodePosition(id);
  }
  model->setNodePosition(node("top"), QPointF(900, 900));
  model->setNodePosition(node("b"), QPointF(-50, 7));
  // Starts from a leaf, yet b lies outside the branch of that leaf. It returns to its place only
  // if the layout first climbs to the top of the tree.
  model->autoArrangeTree(node("deep"));
  for (NodeId id : sortedIds()) {
    EXPECT_EQ(model->nodePosition(id), arranged[id]) << id;
  }
}

TEST_F(GraphModelLoadTest, AFragmentIsArrangedBelowItsOwnTopInPlace)
{
  load(storeFlat(1));
  const NodeId fragment = model->addNode(QString("Seq"));
  const NodeId child = model->addNode(QString("Act"));
  ASSERT_TRUE(model->addConnection({fragment, child}));
  model->setNodePosition(fragment, QPointF(500, 500));
  // The fragment is not connected to Root. Its top keeps the position (500, 500) and the child is
  // placed to the right of it.
  model->autoArrangeTree(child);
  EXPECT_EQ(model->nodePosition(fragment), QPointF(500, 500));
  EXPECT_GT(model->nodePosition(child).x(), 500);
}

TEST_F(GraphModelLoadTest, ClearingForgetsTheGraphButLeavesTheScene)
{
  load(storeFlat(3));
  const int items = static_cast<int>(scene.items().size());
  model->clearModel();
  EXPECT_TRUE(model->allNodeIds().empty());
  EXPECT_TRUE(model->ConnectionIdsOrdered().empty());
  // The items stay because the scene has to be cleared separately, as the fixture's load() does
  // just before it clears the model.
  EXPECT_EQ(static_cast<int>(scene.items().size()), items);
}

TEST_F(GraphModelLoadTest, APortLayoutSwitchReshapesTheItemsButMovesNothing)
{
  load(storeFlat(2));
  std::map<NodeId, QPointF> before;
  for (NodeId id : sortedIds()) {
    before[id] = model->nodePosition(id);
  }
  model->setPortLayout(BtGraphics::PortLayout::Vertical);
  EXPECT_EQ(scene.portLayout(), BtGraphics::PortLayout::Vertical);
  for (NodeId id : sortedIds()) {
    EXPECT_EQ(item(id)->geometry().layout(), BtGraphics::PortLayout::Vertical);
    // The model's size must follow the reshaped item, while the positions taken before the switch
    // still hold.
    EXPECT_EQ(model->nodeSize(id), QSizeF(item(id)->geometry().size()));
    EXPECT_EQ(model->nodePosition(id), before[id]);
  }
}

// Records the value of the progress dialog each time the event loop runs
// during a load.
class ProgressRecorder
{
public:
  ProgressRecorder()
  {
    // The dialog is not handed out by the model, so it is searched for among the top-level windows
    // on each tick.
    QObject::connect(&_timer, &QTimer::timeout, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QProgressDialog*>(widget);
        if (dialog && dialog->isVisible()) {
          label = dialog->labelText();
          modality = dialog->windowModality();
          // A value seen on several ticks is stored once, so the result does not depend on how
          // often the timer fires.
          values.insert(dialog->value());
        }
      }
    });
    // With an interval of 0 the timer fires whenever the event loop runs, including the runs
    // inside a load.
    _timer.start(0);
  }

  std::set<int> values;
  QString label;
  Qt::WindowModality modality = Qt::NonModal;

private:
  QTimer _timer;
};

TEST_F(GraphModelLoadTest, LargeTreesShowTheirProgress)
{
  struct Case
  {
    int nodes;
    int step;  // 0: no dialog
  };
  // For 101 nodes the values are 25, 50, 75 and 100; for 2600 they run from 26 to 2600 in steps of
  // 26. At 100 nodes there is no dialog.
  for (const Case& test : {Case{100, 0}, Case{101, 25}, Case{2600, 26}}) {
    const TreeID id = storeFlat(test.nodes - 1, "Flat" + std::to_string(test.nodes));
    // the dialog of the previous load goes once the event loop is back
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProgressRecorder progress;
    load(id);
    // storeFlat() counts its Seq, so nodes - 1 leaves give the wanted number; the Root node adds
    // one more.
    EXPECT_EQ(model->allNodeIds().size(), static_cast<size_t>(test.nodes + 1));
    std::set<int> expected;
    // The check on step also ends the loop for step 0, which would otherwise never advance.
    for (int value = test.step; test.step > 0 && value <= test.nodes; value += test.step) {
      expected.insert(value);
    }
    EXPECT_EQ(progress.values, expected) << test.nodes;
    if (test.step > 0) {
      EXPECT_EQ(progress.label, "Building the Tree");
      EXPECT_EQ(progress.modality, Qt::WindowModal);
    }
  }
}

TEST_F(GraphModelLoadTest, RequestsDuringALoadWaitForItsEnd)
{
  // 121 stored nodes are enough for the load to show progress and run the event loop, which is
  // what lets the timer below act in the middle of it.
  const TreeID id = storeFlat(120);
  const TreeID other = storeFlat(2, "Other");
  const virelle::UID last_uid = data.findTree(id, true)->nodes.back()->uid;

  std::vector<std::string> order;
  bool asked = false;
  QTimer during;
  QObject::connect(&during, &QTimer::timeout, [&] {
    // Ticks outside the load are ignored, and asked limits the requests to a single round.
    if (asked || !model->isLoading()) {
      return;
    }
    asked = true;
    // a status update for a node the load has not reached yet
    model->setNodeStatus({{static_cast<uint16_t>(last_uid & 0xFFFF), BT::NodeStatus::RUNNING}});
    // True means the callback was taken over for later. It is queued before the reload and "last"
    // after it, so the order of the waiting requests can be checked.
    EXPECT_TRUE(model->deferWhileLoading([&] { order.push_back("first"); }));
    // a reload: clear, then load another tree
    model->clearModel();
    model->initializeTree(other);
    EXPECT_TRUE(model->deferWhileLoading([&] { order.push_back("last"); }));
  });
  during.start(0);

  load(id);
  during.stop();
  ASSERT_TRUE(asked);
  // the load ran to its end undisturbed
  EXPECT_EQ(model->loadedTree(), id);
  // 120 leaves, the Seq and Root. Neither the clear nor the second tree has touched the graph yet.
  EXPECT_EQ(model->allNodeIds().size(), 122u);
  // The waiting requests do not run inside load(); they need the event loop, which waitFor() runs
  // below.
  EXPECT_TRUE(order.empty());

  EXPECT_TRUE(waitFor([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(model->loadedTree(), other);
  // The reload has now taken place: two leaves, the Seq and Root.
  EXPECT_EQ(model->allNodeIds().size(), 4u);
  // With no load running, the call returns false and leaves it to the caller to do the work.
  EXPECT_FALSE(model->deferWhileLoading([] {}));
}

TEST_F(GraphModelLoadTest, StatusesDeliveredDuringALoadReachNodesAddedLater)
{
  const TreeID id = storeFlat(120);
  const virelle::UID last_uid = data.findTree(id, true)->nodes.back()->uid;
  QTimer during;
  QObject::connect(&during, &QTimer::timeout, [&] {
    if (model->isLoading()) {
      // A status is addressed by the low 16 bits of the UID. The last stored node is chosen
      // because the load reaches it late.
      model->setNodeStatus({{static_cast<uint16_t>(last_uid & 0xFFFF), BT::NodeStatus::FAILURE}});
      during.stop();
    }
  });
  during.start(0);
  load(id);
  const auto last = model->nodeIdWithUID(last_uid);
  // The lookup may find nothing, so it is checked before it is dereferenced.
  ASSERT_TRUE(last);
  // The status may be applied after load() has returned, so the test runs the event loop until it
  // arrives or the time is up.
  EXPECT_TRUE(waitFor([&] { return model->getNodeInfo(*last)->instance->state == BT::NodeStatus::FAILURE; }));
}

}  // namespace
