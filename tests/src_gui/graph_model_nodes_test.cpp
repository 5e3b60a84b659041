// The graph model's nodes and connections: the rules, the index, the items on
// the scene and the signals of each change.
#include <QCompleter>
#include <QSignalSpy>

#include <bt_graphics/BtConnectionItem.h>

#include "flags_lock_helper.h"
#include "graph_model_fixture.h"
#include "graph_node_face.h"

namespace {

using BtGraphics::ConnectionPolicy;
using BtGraphics::InvalidNodeId;

// Each test edits a graph model that draws on a real scene, then compares three views of the
// result: the return value with the model's queries, the items on the scene, and the signals
// caught by spies or lambdas. The fixture loads a tree with the single control "top", so a test
// starts with the connection Root -> top already present and adds its own nodes by model name. New
// nodes are unconnected until a test links them. Some effects arrive through the event loop, and
// those tests run it before they look at the outcome.
class GraphModelNodesTest : public GraphModelTest
{
protected:
  GraphModelNodesTest() { load(store("<BehaviorTree ID='Empty'><Seq name='top'/></BehaviorTree>")); }

  NodeId add(const QString& modelName) { return model->addNode(modelName); }

  // Both halves of the index agree for every connection.
  void expectIndexConsistent()
  {
    // Both directions are walked because each loop finds only one kind of error: the first an Out
    // entry with no In partner, the second an In entry left behind after its Out partner went.
    for (NodeId id : sortedIds()) {
      for (const ConnectionId& c : model->connections(id, PortType::Out)) {
        EXPECT_TRUE(model->connections(c.inNodeId, PortType::In).contains(c));
      }
      for (const ConnectionId& c : model->connections(id, PortType::In)) {
        EXPECT_TRUE(model->connections(c.outNodeId, PortType::Out).contains(c));
      }
    }
  }

  int connectionItems() const
  {
    int count = 0;
    for (QGraphicsItem* item : scene.items()) {
      // The comparison adds 1 for a connection and 0 for any other item, so node items on the
      // scene do not count.
      count += item->type() == BtGraphics::BtConnectionItem::Type;
    }
    return count;
  }
};

TEST_F(GraphModelNodesTest, ConnectionRulesDecideWhatIsAdded)
{
  const NodeId top = node("top");
  const NodeId inv = add("Inv");
  const NodeId a = add("Act");
  const NodeId b = add("Act");
  const NodeId c = add("Act");
  const NodeId upper = add("Seq");
  const NodeId lower = add("Seq");

  struct Case
  {
    ConnectionId connection;
    bool added;
    const char* why;
  };
  // The cases share one model and run in this order, and the refusals depend on earlier successes.
  // inv -> c fails because inv -> b was added, top -> b fails because b already hangs under inv,
  // and lower -> upper fails because upper -> lower exists. Reordering them changes the expected
  // results.
  const std::vector<Case> cases = {
      {{top, inv}, true, "a control takes a child"},
      {{top, a}, true, "a control takes many children"},
      {{inv, b}, true, "a decorator takes its child"},
      {{inv, c}, false, "a decorator refuses a second child"},
      {{top, b}, false, "a node with a parent refuses a second one"},
      {{upper, lower}, true, "a free node takes a parent"},
      {{lower, upper}, false, "a link to an ancestor closes a loop"},
      {{top, top}, false, "no link to itself"},
      {{top, 0xFFFFFF00u}, false, "both nodes must exist"},
  };
  QSignalSpy created(model.get(), &Model::connectionCreated);
  for (const Case& test : cases) {
    // A spy keeps collecting, so it is emptied before each case to make the count below 0 or 1 for
    // that case alone.
    created.clear();
    EXPECT_EQ(model->addConnection(test.connection), test.added) << test.why;
    EXPECT_EQ(model->connectionExists(test.connection), test.added) << test.why;
    EXPECT_EQ(created.size(), test.added ? 1 : 0) << test.why;
  }
  expectIndexConsistent();
  // Root -> top, top -> inv, top -> a, inv -> b, upper -> lower
  EXPECT_EQ(connectionItems(), 5);
  // The ordered list also holds upper -> lower, although that pair is not reachable from Root.
  EXPECT_EQ(model->ConnectionIdsOrdered().size(), 5u);
}

TEST_F(GraphModelNodesTest, ConnectionPolicyIsManyOnlyOnTheOutPortOfControls)
{
  const NodeId top = node("top");
  const NodeId inv = add("Inv");
  const NodeId act = add("Act");
  EXPECT_EQ(model->connectionPolicy(top, PortType::Out), ConnectionPolicy::Many);
  // The root node has no input port, yet it answers One here like the others, so a caller need not
  // treat it apart.
  for (NodeId id : {top, inv, act, rootNode()}) {
    EXPECT_EQ(model->connectionPolicy(id, PortType::In), ConnectionPolicy::One);
  }
  EXPECT_EQ(model->connectionPolicy(inv, PortType::Out), ConnectionPolicy::One);
  EXPECT_EQ(model->connectionPolicy(act, PortType::Out), ConnectionPolicy::One);
  // An id without a node falls back to One, the stricter of the two policies.
  EXPECT_EQ(model->connectionPolicy(InvalidNodeId, PortType::Out), ConnectionPolicy::One);
}

// The deleted node sits in the middle of a chain, so a connection on its input side and one on its
// output side both have to go with it.
TEST_F(GraphModelNodesTest, DeletingANodeRemovesItsConnectionsThenAnnouncesIt)
{
  const NodeId top = node("top");
  const NodeId inv = add("Inv");
  const NodeId act = add("Act");
  ASSERT_TRUE(model->addConnection({top, inv}));
  ASSERT_TRUE(model->addConnection({inv, act}));
  // The uid is read now because getNodeInfo returns null once the node is deleted.
  const virelle::UID uid = model->getNodeInfo(inv)->uid();

  std::vector<QString> events;
  QObject context;  // ends the connections below with the test
  QObject::connect(model.get(), &Model::connectionDeleted, &context, [&](ConnectionId c) {
    events.push_back(QString("connection %1-%2").arg(c.outNodeId).arg(c.inNodeId));
  });
  QObject::connect(model.get(), &Model::nodeDeleted, &context, [&](NodeId id) { events.push_back(QString("node %1").arg(id)); });
  QObject::connect(model.get(), &Model::nodeDeletedWithUID, &context, [&](virelle::UID deleted, BT::NodeType type) {
    EXPECT_EQ(deleted, uid);
    EXPECT_EQ(type, BT::NodeType::DECORATOR);
    events.push_back("uid");
  });

  // The item is fetched before the deletion, since its id leads nowhere afterwards. It has to
  // leave the scene at once but is freed later from the event loop, which is why no events may be
  // processed before the pointer is used below.
  BtGraphics::BtNodeItem* inv_item = item(inv);
  EXPECT_TRUE(model->deleteNode(inv));
  ASSERT_EQ(events.size(), 4u);
  // Which of the two connections goes first is left open; the rule is that both are reported
  // before the node.
  EXPECT_TRUE(events[0].startsWith("connection") && events[1].startsWith("connection"));
  EXPECT_EQ(events[2], QString("node %1").arg(inv));
  EXPECT_EQ(events[3], "uid");

  EXPECT_FALSE(model->nodeExists(inv));
  EXPECT_EQ(model->getNodeInfo(inv), nullptr);
  EXPECT_EQ(inv_item->scene(), nullptr);
  EXPECT_TRUE(model->allConnectionIds(act).empty());
  EXPECT_TRUE(model->connections(top, PortType::Out).empty());
  EXPECT_EQ(connectionItems(), 1);  // Root -> top
  expectIndexConsistent();

  // A second deletion of the same id must return false and emit nothing, so listeners hear of each
  // removal once.
  events.clear();
  EXPECT_FALSE(model->deleteNode(inv));
  EXPECT_TRUE(events.empty());
}

TEST_F(GraphModelNodesTest, ANodeWithoutUidIsDeletedWithoutItsUidSignal)
{
  // The instance is built by hand because its uid has to be cleared before addNode takes it over.
  // Listeners that work by uid then have nothing to be told, while nodeDeleted still goes out with
  // the node id.
  virelle::NodeInstance instance(data.model_library()->at("Act"));
  instance.uid = virelle::InvalidUID;
  const NodeId id = model->addNode(instance);
  QSignalSpy withUid(model.get(), &Model::nodeDeletedWithUID);
  QSignalSpy deleted(model.get(), &Model::nodeDeleted);
  EXPECT_TRUE(model->deleteNode(id));
  EXPECT_EQ(deleted.size(), 1);
  EXPECT_EQ(withUid.size(), 0);
}

TEST_F(GraphModelNodesTest, RemovingAnAbsentConnectionReportsNothing)
{
  const NodeId a = add("Act");
  QSignalSpy deleted(model.get(), &Model::connectionDeleted);
  // Both nodes exist here and only the link between them is absent, so the refusal comes from the
  // connection and not from an unknown id.
  EXPECT_FALSE(model->deleteConnection({node("top"), a}));
  EXPECT_EQ(deleted.size(), 0);

  ASSERT_TRUE(model->addConnection({node("top"), a}));
  EXPECT_TRUE(model->deleteConnection({node("top"), a}));
  EXPECT_EQ(deleted.size(), 1);
  EXPECT_FALSE(model->connectionExists({node("top"), a}));
  // The one item left is Root -> top, which the removal must not touch.
  EXPECT_EQ(connectionItems(), 1);
  expectIndexConsistent();
}

TEST_F(GraphModelNodesTest, NewNodesCopyTheirInstanceAndGetPortsByType)
{
  QSignalSpy created(model.get(), &Model::nodeCreated);
  // A name that is not in the library yields the invalid id and no nodeCreated, so the three
  // additions below are the only ones counted.
  EXPECT_EQ(add("Missing"), InvalidNodeId);
  EXPECT_EQ(created.size(), 0);

  const NodeId act = add("Act");
  const NodeId seq = add("Seq");
  const NodeId sub = add("Sub");
  ASSERT_EQ(created.size(), 3);
  EXPECT_EQ(created[0][0].value<NodeId>(), act);

  struct Case
  {
    NodeId id;
    bool in;
    bool out;
  };
  // An action and a subtree node take a parent but offer no output, a control has both ports, and
  // the root has only an output.
  for (const Case& test : {Case{act, true, false}, Case{seq, true, true}, Case{sub, true, false},
                           Case{rootNode(), false, true}}) {
    EXPECT_EQ(item(test.id)->hasInputPort(), test.in) << test.id;
    EXPECT_EQ(item(test.id)->hasOutputPort(), test.out) << test.id;
    EXPECT_EQ(item(test.id)->scene(), &scene);
  }
  EXPECT_TRUE(item(rootNode())->isRoot());

  const auto* info = model->getNodeInfo(act);
  EXPECT_EQ(info->instance->instance_name, "Act");
  EXPECT_EQ(model->nodePosition(act), QPointF(0, 0));
  EXPECT_EQ(model->nodeSize(act), QSizeF(item(act)->geometry().size()));
  // An unknown id gives the size -1 x -1, which Qt regards as invalid, so it cannot be mistaken
  // for an empty node.
  EXPECT_EQ(model->nodeSize(InvalidNodeId), QSizeF(-1, -1));
  // a SubTree node owns its model
  EXPECT_NE(model->getNodeInfo(sub)->model(), data.model_library()->at("Sub"));
  EXPECT_TRUE(model->hasNodesWithModel("Sub"));
  // "Inv" is in the library, but no node here uses it: the question is about nodes, not about
  // known models.
  EXPECT_FALSE(model->hasNodesWithModel("Inv"));

  const auto found = model->nodeIdWithUID(info->uid());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, act);
  // A failed search returns an error text in place of an id, so the result has to be tested before
  // it is dereferenced.
  const auto missing = model->nodeIdWithUID(12);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Node with the uid not found.");
}

TEST_F(GraphModelNodesTest, TheCopyLeavesTheSourceAndItsChildrenAlone)
{
  auto source = std::make_shared<virelle::NodeInstance>(data.model_library()->at("Seq"));
  // The child entry belongs to the source's tree. The new node must start without children, as its
  // links come from connections made in this model, and the source must keep its one entry.
  source->children.push_back({4242, {}});
  // The path has a character outside ASCII, so the test notices if its UTF-8 bytes are turned into
  // a QString with another encoding.
  source->attributes[virelle::NodeAttribute::sub_fullpath] = "dir/ä.xml";
  const NodeId id = model->addNode(*source);
  const auto* info = model->getNodeInfo(id);
  EXPECT_NE(info->instance, source);
  EXPECT_EQ(info->uid(), source->uid);
  EXPECT_TRUE(info->instance->children.empty());
  EXPECT_EQ(source->children.size(), 1u);
  EXPECT_EQ(info->subtree_fullname, QString::fromUtf8("dir/ä.xml"));
}

TEST_F(GraphModelNodesTest, NodeIdsComeFromOneCounterForAllModels)
{
  const NodeId first = Model::newNodeId();
  // The second model is made before the next node, so the exact offsets below also show that
  // creating a model takes no id. If first were 7, a would be 8 and b, in the other model, 9.
  auto second_tab = makeModel();
  const NodeId a = model->addNode(QString("Act"));
  const NodeId b = second_tab->addNode(virelle::NodeInstance(data.model_library()->at("Act")));
  EXPECT_EQ(a, first + 1);
  EXPECT_EQ(b, first + 2);
}

TEST_F(GraphModelNodesTest, PositionsMoveItemsAndAnnounceOnlyChanges)
{
  const NodeId a = add("Act");
  QSignalSpy moved(model.get(), &Model::nodePositionUpdated);
  // A new node already lies at the origin, so this is no move; the next call names no node and is
  // ignored.
  model->setNodePosition(a, QPointF(0, 0));
  model->setNodePosition(InvalidNodeId, QPointF(4, 4));
  EXPECT_EQ(moved.size(), 0);

  model->setNodePosition(a, QPointF(30, 40));
  ASSERT_EQ(moved.size(), 1);
  EXPECT_EQ(item(a)->pos(), QPointF(30, 40));
  // 40 + 1e-14 is a different double from 40, but QPointF compares fuzzily and takes the two as
  // equal, so rounding noise causes no signal.
  model->setNodePosition(a, QPointF(30, 40 + 1e-14));
  EXPECT_EQ(moved.size(), 1);

  // a drag on the canvas: the item is there already, the model follows
  item(a)->setPos(70, 80);
  emit item(a)->moved(a, QPointF(70, 80));
  EXPECT_EQ(moved.size(), 2);
  EXPECT_EQ(model->nodePosition(a), QPointF(70, 80));
}

TEST_F(GraphModelNodesTest, WidgetAndItemRequestsAreRelayed)
{
  const NodeId a = add("Act");
  // Half units are used so that the rounding of the completer's rectangle shows below.
  model->setNodePosition(a, QPointF(10.5, -2.5));
  GraphNodeFace* widget = model->getNodeInfo(a)->face;

  QSignalSpy completer(model.get(), &Model::showCompleter);
  emit widget->showCompleter(nullptr, QRect(1, 2, 30, 40));
  ASSERT_EQ(completer.size(), 1);
  // The widget's rectangle is moved by the node's position and keeps its size: 1 + 10.5 ends as 12
  // and 2 - 2.5 as -1.
  EXPECT_EQ(completer[0][1].toRect(), QRect(12, -1, 30, 40));  // halves round away from zero

  QSignalSpy select(model.get(), &Model::selectNodeRequested);
  // The widget sends only the flag; the model adds the id of the node it belongs to.
  emit widget->selectNodeRequested(true);
  ASSERT_EQ(select.size(), 1);
  EXPECT_EQ(select[0][0].value<NodeId>(), a);
  EXPECT_TRUE(select[0][1].toBool());

  // These two requests of the item come out as signals of the scene, not of the model.
  QSignalSpy menu(&scene, &BtGraphics::BtGraphicsScene::nodeContextMenu);
  QSignalSpy selected(&scene, &BtGraphics::BtGraphicsScene::nodeSelected);
  emit item(a)->contextMenuRequested(a, QPointF(3, 4));
  emit item(a)->selected(a);
  EXPECT_EQ(menu.size(), 1);
  EXPECT_EQ(selected.size(), 1);

  // widget changes arrive after the event that caused them
  QCoreApplication::processEvents();
  QSignalSpy updated(model.get(), &Model::nodeUpdated);
  emit widget->changed();
  emit widget->sizeChanged();
  EXPECT_EQ(updated.size(), 0);
  // Updates of other nodes may arrive in the same stretch, so only those that carry this id are
  // counted.
  const auto updatesOfA = [&] {
    return std::count_if(updated.begin(), updated.end(), [&](const QList<QVariant>& args) { return args[0].value<NodeId>() == a; });
  };
  // At least two are awaited, one for each widget signal; more are accepted because a change may
  // lead to further updates.
  EXPECT_TRUE(waitFor([&] { return updatesOfA() >= 2; }));
}

TEST_F(GraphModelNodesTest, ConfigurationOfLockedSubtreeNodesNeedsTheModeFlag)
{
  const TreeID inner = store("<BehaviorTree ID='Inner'><Act name='inner'/></BehaviorTree>", "/trees/inner.xml");
  const NodeId sub = add("Sub");
  // The inner tree is expanded below the subtree node, and that makes its nodes locked while "top"
  // stays editable.
  model->appendTree(sub, inner, true);
  const NodeId locked = node("inner");
  const NodeId free = node("top");

  QSignalSpy config(model.get(), &Model::nodeConfigRequested);
  // The request is delivered through the event loop, so without the processing here the zero
  // expected for the locked node would prove nothing.
  auto request = [&](NodeId id) {
    emit model->getNodeInfo(id)->face->configRequested(BtGraphics::ClickedArea::kDescription, 2);
    QCoreApplication::processEvents();
  };
  request(locked);
  EXPECT_EQ(config.size(), 0);
  request(free);
  ASSERT_EQ(config.size(), 1);
  EXPECT_EQ(config[0][1].value<NodeId>(), free);
  EXPECT_EQ(config[0][4].toInt(), 2);

  // The flag is set after the nodes were made, so the mode must be looked up when a request comes
  // in, not when a node is created.
  view.flags |= AllConfigable;
  request(locked);
  EXPECT_EQ(config.size(), 2);
}

TEST_F(GraphModelNodesTest, ConnectionsOfLockedNodesAreLocked)
{
  const TreeID inner = store("<BehaviorTree ID='Inner'><Inv name='i'><Act name='leaf'/></Inv></BehaviorTree>",
                             "/trees/inner.xml");
  const NodeId sub = add("Sub");
  model->appendTree(sub, inner, true);
  EXPECT_EQ(model->getNodeInfo(node("leaf"))->source_path, "/trees/inner.xml");
  EXPECT_TRUE(model->getNodeInfo(node("leaf"))->is_subtree_child);
  EXPECT_TRUE(item(node("leaf"))->isLocked());
  EXPECT_FALSE(item(node("top"))->isLocked());
  // content of an expanded subtree is no part of the tree's own connections
  EXPECT_FALSE(model->ConnectionIdsOrdered().contains({node("i"), node("leaf")}));
  const auto own = model->thisTreeNodeIds();
  EXPECT_EQ(std::count(own.begin(), own.end(), node("leaf")), 0);
  // The subtree node itself has no parent here and still belongs to the tree; only its expanded
  // content and the root are left out.
  EXPECT_EQ(std::count(own.begin(), own.end(), sub), 1);
  EXPECT_EQ(std::count(own.begin(), own.end(), rootNode()), 0);
}

TEST_F(GraphModelNodesTest, FlagsLockHelperRestoresOnlyWhatItSwitchedOff)
{
  // Undo is switched off first, so the outer lock finds it off and must leave it off when it ends.
  model->setUndoStackEnabled(false);
  {
    FlagsLockHelper outer(model.get(), true, true);
    EXPECT_FALSE(model->treeSyncEnabled());
    {
      FlagsLockHelper inner(model.get(), true, true);
      EXPECT_FALSE(model->treeSyncEnabled());
    }
    EXPECT_FALSE(model->treeSyncEnabled());  // the inner lock found it off
  }
  EXPECT_TRUE(model->treeSyncEnabled());
  EXPECT_FALSE(model->undoStackEnabled());  // it was off before

  model->setUndoStackEnabled(true);
  {
    // The first argument covers the undo stack and the second the tree sync, so with false the
    // undo stack stays as it was.
    FlagsLockHelper syncOnly(model.get(), false, true);
    EXPECT_TRUE(model->undoStackEnabled());
    EXPECT_FALSE(model->treeSyncEnabled());
  }
  EXPECT_TRUE(model->treeSyncEnabled());
}

}  // namespace
