// Writing the graph back into the stored tree: what is written, when, and
// when nothing is.
#include <QSignalSpy>

#include "graph_model_fixture.h"
#include "widgets/node_face.h"

namespace {

// These tests load a three-node tree into a graph model, edit the graph and compare the stored
// tree with what it was before. An edit reaches the store either within the call, as with
// deleteNode and updateTree, or later from the event loop, as with moves and widget changes, so
// tests of the second kind wait. The treeUpdated signal is counted to tell a write that changed
// the tree from one that did not. Node pointers matter throughout: whether a test holds a shared
// pointer decides whether a write-back replaces that node object or overwrites it.
class GraphModelWriteBackTest : public GraphModelTest
{
protected:
  GraphModelWriteBackTest()
  {
    model->setPortLayout(BtGraphics::PortLayout::Vertical);
    id = store("<BehaviorTree ID='Main'><Seq name='top'><Act name='a' goal='1'/><Act name='b'/></Seq>"
               "</BehaviorTree>");
    load(id);
  }

  // Looks the tree up anew on each call, so a check after an edit reads the present state of the
  // store.
  virelle::TreeInstance::Ptr stored() const { return data.findTree(id, true); }

  // Waits until a write-back replaced the stored node objects.
  bool waitForWriteBack()
  {
    // The shared pointer copy is what makes the wait work: a held node gets a new object on
    // write-back, while an unheld one is overwritten in place and would compare equal forever. The
    // tree must have at least one node.
    const auto before = stored()->nodes.front();
    return waitFor([&] { return stored()->nodes.front() != before; });
  }

  TreeID id;
};

TEST_F(GraphModelWriteBackTest, DraggingAChildPastItsSiblingReordersTheTreeOnce)
{
  const uint64_t hash = stored()->hash;
  // a tree whose nodes link to their parents, the old top still held
  const auto old_top = stored()->nodes.front();
  for (const auto& child : old_top->children) {
    child.ptr.lock()->parent.ptr = old_top;
  }
  load(id);
  // Created after the load, so signals from loading are not counted.
  QSignalSpy updated(model.get(), &Model::treeUpdated);
  // Read once before the moves. In the vertical layout children are ordered by x, so the first
  // step, one unit right of b, already swaps the two; the other 49 keep that order.
  const QPointF b = model->nodePosition(node("b"));
  // a burst of moves: the write-back follows the first one after the delay
  for (int step = 1; step <= 50; ++step) {
    model->setNodePosition(node("a"), b + QPointF(step, 0));
  }
  // No event loop has run since the moves, so the store must still have the old order.
  EXPECT_EQ(updated.size(), 0);
  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "a", "b"}));

  ASSERT_TRUE(waitFor([&] { return updated.size() == 1; }));
  EXPECT_EQ(updated[0][0].value<TreeID>(), id);
  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "b", "a"}));
  EXPECT_NE(stored()->hash, hash);
  // Hashing a copy leaves the stored tree alone; equality shows that the stored hash matches the
  // stored content.
  virelle::TreeInstance rehashed = *stored();
  EXPECT_EQ(rehashed.updateHash(), stored()->hash);

  // the stored nodes are fresh copies, linked to each other by uid
  const auto& nodes = stored()->nodes;
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->uid, model->getNodeInfo(node("top"))->uid());
  ASSERT_EQ(nodes[0]->children.size(), 2u);
  EXPECT_EQ(nodes[0]->children[0].uid, nodes[1]->uid);
  EXPECT_EQ(nodes[0]->children[0].ptr.lock(), nodes[1]);
  EXPECT_EQ(nodes[1]->parent.uid, nodes[0]->uid);
  EXPECT_EQ(stored()->find(nodes[1]->parent), nodes[0]);
  EXPECT_NE(nodes[0], old_top);
  EXPECT_EQ(nodes[2]->port_values, std::vector<std::string>{"1"});
  // The store must not share objects with the graph, or an edit in the graph would show in the
  // store before any write-back.
  EXPECT_NE(nodes[2], model->getNodeInfo(node("a"))->instance);

  // Gives a second write-back that is already due the chance to run, so that fifty moves are known
  // to give one signal.
  QCoreApplication::processEvents();
  EXPECT_EQ(updated.size(), 1);
}

// Every node links to its parent and children within the stored list.
void ExpectLinked(const virelle::TreeInstance& tree)
{
  for (const auto& node : tree.nodes) {
    for (const auto& child : node->children) {
      const auto linked = child.ptr.lock();
      // Guards the dereferences below. It leaves only this helper, so the calling test goes on
      // after a failure.
      ASSERT_TRUE(linked);
      EXPECT_EQ(linked->uid, child.uid);
      // Compares pointers rather than uids, so a link to an earlier version of the same node
      // fails.
      EXPECT_NE(std::ranges::find(tree.nodes, linked), tree.nodes.end());
      EXPECT_EQ(linked->parent.uid, node->uid);
      EXPECT_EQ(linked->parent.ptr.lock(), node);
    }
  }
}

TEST_F(GraphModelWriteBackTest, HeldNodesKeepTheirVersionAndTheOthersAreOverwritten)
{
  // Raw pointers on purpose: they do not count as holders, so these two nodes may be overwritten
  // in place. They are only compared, never dereferenced.
  const virelle::NodeInstance* unheld_top = stored()->nodes[0].get();
  const virelle::NodeInstance* unheld_b = stored()->nodes[2].get();
  const auto held_a = stored()->nodes[1];
  const NodeId a = node("a");
  const NodeId b = node("b");
  // Writing straight into the instances bypasses the model, hence the explicit updateTree below.
  model->getNodeInfo(a)->instance->port_values[0] = "2";
  model->getNodeInfo(b)->instance->instance_name = "b2";
  model->updateTree();

  const auto& nodes = stored()->nodes;
  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "a", "b2"}));
  // a holder of the previous version still sees it; the list has a new one
  EXPECT_NE(nodes[1], held_a);
  EXPECT_EQ(held_a->port_values, std::vector<std::string>{"1"});
  EXPECT_EQ(nodes[1]->port_values, std::vector<std::string>{"2"});
  // nobody else held these: the same objects now hold the graph's values
  EXPECT_EQ(nodes[0].get(), unheld_top);
  EXPECT_EQ(nodes[2].get(), unheld_b);
  ExpectLinked(*stored());
  EXPECT_EQ(virelle::TreeInstance(*stored()).updateHash(), stored()->hash);

  // a reorder puts other uids at the places: those nodes are fresh, linked anew
  model->setNodePosition(a, model->nodePosition(b) + QPointF(50, 0));
  model->updateTree();
  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "b2", "a"}));
  // top keeps both its place and its uid, so its object is reused even though its children changed
  // order.
  EXPECT_EQ(stored()->nodes[0].get(), unheld_top);
  ExpectLinked(*stored());
}

TEST_F(GraphModelWriteBackTest, AMoveThatKeepsTheOrderChangesNoHash)
{
  QSignalSpy updated(model.get(), &Model::treeUpdated);
  // Moving down leaves x alone, so a stays left of b.
  model->setNodePosition(node("a"), model->nodePosition(node("a")) + QPointF(0, 40));
  // Waiting for the write first gives the zero count below its meaning: the nodes were written,
  // yet no change was announced.
  ASSERT_TRUE(waitForWriteBack());
  EXPECT_EQ(updated.size(), 0);
}

TEST_F(GraphModelWriteBackTest, ADeletionIsWrittenAtOnce)
{
  QSignalSpy updated(model.get(), &Model::treeUpdated);
  model->deleteNode(node("b"));
  // Checked without a turn of the event loop, which proves the write happened inside deleteNode.
  EXPECT_EQ(updated.size(), 1);
  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "a"}));
}

TEST_F(GraphModelWriteBackTest, ANewChildIsWrittenOnceTheGraphIsValidAgain)
{
  QSignalSpy updated(model.get(), &Model::treeUpdated);
  const NodeId c = model->addNode(QString("Check"));  // unconnected: invalid
  model->getNodeInfo(c)->instance->instance_name = "c";
  // Far right of b, so that c becomes the last child.
  model->setNodePosition(c, model->nodePosition(node("b")) + QPointF(500, 0));
  ASSERT_TRUE(model->addConnection({node("top"), c}));
  // written at once only with the validity of that moment
  EXPECT_EQ(updated.size(), 0);
  ASSERT_TRUE(waitFor([&] { return updated.size() == 1; }));
  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "a", "b", "c"}));
}

TEST_F(GraphModelWriteBackTest, AnInvalidGraphIsNeverWritten)
{
  // Copying the list holds every node, so any write-back would have to put new objects in it and
  // the pointer comparison would notice.
  const auto before = stored()->nodes;
  QSignalSpy updated(model.get(), &Model::treeUpdated);
  ASSERT_TRUE(model->deleteConnection({rootNode(), node("top")}));
  model->setNodePosition(node("a"), QPointF(9000, 0));
  // the delayed check finds the graph invalid: the proxy fired, nothing was written
  ASSERT_TRUE(waitFor([&] { return !model->isTreeStateValid(); }));
  EXPECT_FALSE(waitFor([&] { return stored()->nodes != before; }, 300));
  EXPECT_EQ(updated.size(), 0);

  // Reconnecting makes the graph valid, and the move made meanwhile is written too: a at x 9000
  // now comes after b.
  ASSERT_TRUE(model->addConnection({rootNode(), node("top")}));
  ASSERT_TRUE(waitFor([&] { return updated.size() == 1; }));
  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "b", "a"}));
}

TEST_F(GraphModelWriteBackTest, ModesWithoutUndoNeverWriteBack)
{
  view.flags = ModeFlags(AllLocked | AllNormalStyle | AllConfigable | ReorderOnStyle);
  const auto before = stored()->nodes;
  // Tries both immediate routes, a deletion and an explicit update.
  model->deleteNode(node("b"));
  model->updateTree();
  EXPECT_EQ(stored()->nodes, before);
}

TEST_F(GraphModelWriteBackTest, SwitchingSyncOnTwiceAndOffOnceLeavesItOff)
{
  // Sync is a plain state, not a count: a single switch-off must win over repeated switch-ons.
  model->setTreeSyncEnabled(true);
  model->setTreeSyncEnabled(false);
  const auto before = stored()->nodes;
  // The deletion covers the immediate route and the move the delayed one; neither may write.
  model->deleteNode(node("b"));
  model->setNodePosition(node("a"), QPointF(-500, 0));
  EXPECT_FALSE(waitFor([&] { return stored()->nodes != before; }, 300));
}

TEST_F(GraphModelWriteBackTest, AnEditInsideANodeWidgetIsWrittenFromTheEventLoop)
{
  QSignalSpy updated(model.get(), &Model::treeUpdated);
  const auto* info = model->getNodeInfo(node("b"));
  info->instance->port_values[0] = "{target}";
  // The value was set behind the model's back; this signal is what tells it to write.
  emit info->face->changed();
  EXPECT_EQ(updated.size(), 0);
  ASSERT_TRUE(waitFor([&] { return updated.size() == 1; }));
  EXPECT_EQ(stored()->nodes.back()->port_values, std::vector<std::string>{"{target}"});
}

TEST_F(GraphModelWriteBackTest, ExpandedSubtreeContentStaysOutOfTheTree)
{
  const TreeID inner = store("<BehaviorTree ID='Inner'><Act name='inside'/></BehaviorTree>", "/trees/inner.xml");
  const NodeId sub = model->addNode(QString("Sub"));
  model->getNodeInfo(sub)->instance->instance_name = "sub";
  model->setNodePosition(sub, model->nodePosition(node("b")) + QPointF(500, 0));
  model->appendTree(sub, inner, true);
  ASSERT_TRUE(model->addConnection({node("top"), sub}));
  ASSERT_TRUE(waitForWriteBack());

  EXPECT_EQ(storedNames(id), (std::vector<std::string>{"top", "a", "b", "sub"}));
  EXPECT_TRUE(stored()->nodes.back()->children.empty());
}

TEST_F(GraphModelWriteBackTest, ChildrenOrderFollowsTheLayoutAxis)
{
  const NodeId top = node("top");
  // vertical: left to right
  model->setNodePosition(node("a"), QPointF(300, 0));
  // The positions give opposite orders on the two axes: by x, b (100) precedes a (300); by y, a
  // (0) precedes b (900).
  model->setNodePosition(node("b"), QPointF(100, 900));
  auto order = [&] {
    std::vector<NodeId> ids;
    for (const auto& [child, pos] : model->getOrderedChildrenNodes(top, true)) {
      ids.push_back(child);
    }
    return ids;
  };
  EXPECT_EQ(order(), (std::vector<NodeId>{node("b"), node("a")}));
  // horizontal: top to bottom
  model->setPortLayout(BtGraphics::PortLayout::Horizontal);
  EXPECT_EQ(order(), (std::vector<NodeId>{node("a"), node("b")}));
  // An unknown node throws instead of giving an empty list.
  EXPECT_THROW(model->getOrderedChildrenNodes(BtGraphics::InvalidNodeId, true), std::out_of_range);
}

}  // namespace
