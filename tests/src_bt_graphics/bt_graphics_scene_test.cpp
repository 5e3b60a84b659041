/*
 * Sends synthetic mouse and drag-and-drop events to a scene and checks which signals it emits and
 * which items it keeps. The fixture builds three nodes and one link afresh for each of its tests,
 * and the mouse tests run through press, drag and release, with the dragged draft found as the
 * mouse grabber. The scene asks for changes through signals and does not edit the tree itself, so
 * a link stays in place after its disconnect request. Disconnects and attempts arrive through the
 * event loop while insertions arrive during the release, which is why some checks first spin the
 * loop. The batch guard tests and the last test build scenes of their own.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "bt_graphics/BtConnectionItem.h"
#include "bt_graphics/BtGraphicsScene.h"
#include "bt_graphics/BtNodeItem.h"
#include "bt_graphics/BtSceneBatchGuard.h"
#include "canvas_test_support.h"

using namespace BtGraphics;
using namespace CanvasTest;

namespace {

// Root 0 above its child 1 (connected); node 2 alone to the right.
class SceneTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    root = addNode(scene, 0, {0, 0});
    child = addNode(scene, 1, {0, 200});
    other = addNode(scene, 2, {300, 200});
    link = addLink(scene, root, child);
  }

  // The draft being dragged: it holds the mouse.
  BtConnectionItem* draft() const
  {
    // The cast gives null both when nothing holds the mouse and when the grabber is another kind
    // of item. The isDraft() check then rules out a finished link that happens to hold it.
    auto* connection = qgraphicsitem_cast<BtConnectionItem*>(scene.mouseGrabberItem());
    return connection && connection->isDraft() ? connection : nullptr;
  }

  static QPointF in(const BtNodeItem* node) { return node->portScenePosition(PortType::In); }
  static QPointF out(const BtNodeItem* node) { return node->portScenePosition(PortType::Out); }

  BtGraphicsScene scene;
  // Plain pointers to items that live in the scene. They dangle once a test deletes the item or
  // clears the scene, so nothing may read them after that.
  BtNodeItem* root = nullptr;
  BtNodeItem* child = nullptr;
  BtNodeItem* other = nullptr;
  BtConnectionItem* link = nullptr;
};

}  // namespace

// Follows one whole gesture: the press creates a draft with its out end fixed at node 1 and its in
// end open, the move drags the open end, and the release near node 2 turns it into an attempt from
// 1 to 2. Both press and release are a few units off the port centres, so the scene has to accept
// near hits.
TEST_F(SceneTest, DragFromOutPortToInPortAttemptsConnectionAfterTheRelease)
{
  QSignalSpy attempted(&scene, &BtGraphicsScene::connectionAttempted);
  QSignalSpy insert(&scene, &BtGraphicsScene::nodeInsertRequested);

  press(scene, out(child) + QPointF(3, 3));
  BtConnectionItem* current = draft();
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->isDraft());
  EXPECT_EQ(current->connectionId(), (ConnectionId{1, InvalidNodeId}));
  EXPECT_FALSE(child->isSelected());

  drag(scene, {250, 120});
  EXPECT_EQ(current->mapToScene(current->inPoint()), QPointF(250, 120));
  EXPECT_EQ(current->mapToScene(current->outPoint()), out(child));

  // a listener connected directly sees the attempt only once the event loop runs
  release(scene, in(other) + QPointF(-5, 10));
  EXPECT_EQ(attempted.count(), 0);
  // wait() runs the event loop until the signal comes or five seconds pass. Reading the arguments
  // before that would index an empty spy.
  ASSERT_TRUE(attempted.wait(5000));
  EXPECT_EQ(attempted.at(0).at(0).value<NodeId>(), 1u);
  EXPECT_EQ(attempted.at(0).at(1).value<NodeId>(), 2u);
  EXPECT_EQ(insert.count(), 0);
  EXPECT_EQ(scene.mouseGrabberItem(), nullptr);
  // Objects passed to deleteLater() go away when their DeferredDelete event is handled. Flushing
  // those events here makes the item count below independent of when the loop would get to them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(scene.items().size(), 7);  // three nodes, their proxies and the link: the draft is gone
}

TEST_F(SceneTest, ReleaseAwayFromAnyInPortRequestsAnInsertion)
{
  QSignalSpy attempted(&scene, &BtGraphicsScene::connectionAttempted);
  QSignalSpy insert(&scene, &BtGraphicsScene::nodeInsertRequested);
  const QPointF targets[] = {
      {700, 700},                                  // empty canvas
      other->scenePos() + QPointF(5, 25),          // the body, far from its In port
      other->scenePos() + QPointF(50, 30),         // over the embedded widget, far from the port
  };
  for(const QPointF target : targets)
  {
    // Cleared in each round so that the count of one and index 0 refer to this target and not to
    // an earlier one.
    insert.clear();
    press(scene, out(child));
    drag(scene, target);
    release(scene, target);
    ASSERT_EQ(insert.count(), 1);
    EXPECT_EQ(insert.at(0).at(0).toPointF(), target);
    EXPECT_EQ(insert.at(0).at(1).value<NodeId>(), 1u);
  }
  // An attempt would be delivered late, so the loop has to run before a count of zero proves
  // anything.
  QCoreApplication::processEvents();
  EXPECT_EQ(attempted.count(), 0);
}

// A node may be dropped on itself: the scene reports 2 as both ends and does not filter the pair,
// which leaves the decision to whoever handles the signal.
TEST_F(SceneTest, ReleaseOnItsOwnInPortStillAttempts)
{
  QSignalSpy attempted(&scene, &BtGraphicsScene::connectionAttempted);
  press(scene, out(other));
  release(scene, in(other));
  ASSERT_TRUE(attempted.wait(5000));
  EXPECT_EQ(attempted.at(0).at(0).value<NodeId>(), 2u);
  EXPECT_EQ(attempted.at(0).at(1).value<NodeId>(), 2u);
}

TEST_F(SceneTest, PullingAnEdgeOffAChildDisconnectsThenOffersItElsewhere)
{
  QSignalSpy disconnected(&scene, &BtGraphicsScene::disconnectRequested);
  QSignalSpy attempted(&scene, &BtGraphicsScene::connectionAttempted);
  QSignalSpy insert(&scene, &BtGraphicsScene::nodeInsertRequested);
  // Two separate spies cannot tell which signal came first. These lambdas have no receiver object,
  // so they run directly at each emission and append to one shared list, which gives the order
  // across both signals.
  QList<QString> order;
  QObject::connect(&scene, &BtGraphicsScene::disconnectRequested, [&] { order << "disconnect"; });
  QObject::connect(&scene, &BtGraphicsScene::connectionAttempted, [&] { order << "attempt"; });

  // Pressing the In port of node 1 picks up the edge from 0 to 1 by its lower end. The draft
  // exists at once, while the disconnect request is still waiting in the event loop.
  press(scene, in(child));
  EXPECT_EQ(disconnected.count(), 0);  // queued
  ASSERT_NE(draft(), nullptr);
  EXPECT_EQ(draft()->connectionId().outNodeId, 0u);  // the edge now hangs from the old parent
  EXPECT_EQ(draft()->mapToScene(draft()->outPoint()), out(root));
  EXPECT_FALSE(child->isSelected());
  QCoreApplication::processEvents();
  ASSERT_EQ(disconnected.count(), 1);
  EXPECT_EQ(disconnected.at(0).at(0).value<NodeId>(), 1u);
  EXPECT_EQ(disconnected.at(0).at(1).value<PortType>(), PortType::In);

  drag(scene, in(other));
  release(scene, in(other));
  ASSERT_TRUE(attempted.wait(5000));
  EXPECT_EQ(attempted.at(0).at(0).value<NodeId>(), 0u);
  EXPECT_EQ(attempted.at(0).at(1).value<NodeId>(), 2u);
  EXPECT_EQ(order, (QList<QString>{"disconnect", "attempt"}));

  // dropped on empty canvas, the old parent is offered a new child
  press(scene, in(child));
  // Nothing here acts on the first disconnect request, so the link from 0 to 1 is still there and
  // the same port can be pulled a second time. That gives the second disconnect counted below.
  QCoreApplication::processEvents();
  release(scene, {800, 800});
  ASSERT_EQ(insert.count(), 1);
  EXPECT_EQ(insert.at(0).at(1).value<NodeId>(), 0u);
  EXPECT_EQ(disconnected.count(), 2);
}

// Covers a node marked as root and one that merely has no incoming link. The press starts no drag
// and selects nothing, and the unchanged item count shows that no draft was left behind.
TEST_F(SceneTest, InPortWithoutParentStartsNothing)
{
  QSignalSpy disconnected(&scene, &BtGraphicsScene::disconnectRequested);
  root->setRoot(true);
  for(BtNodeItem* node : {root, other})
  {
    press(scene, in(node) + QPointF(0, 4));
    EXPECT_EQ(scene.mouseGrabberItem(), nullptr);
    EXPECT_FALSE(node->isSelected());
    release(scene, in(node) + QPointF(0, 4));
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(disconnected.count(), 0);
  EXPECT_EQ(scene.items().size(), 7);
}

// A draft needs the parent's item to hang from. With that item deleted no draft appears, yet the
// disconnect is still requested, so the stale edge can be dropped.
TEST_F(SceneTest, InPortWhoseParentItemIsGoneOnlyDisconnects)
{
  QSignalSpy disconnected(&scene, &BtGraphicsScene::disconnectRequested);
  delete root;
  press(scene, in(child));
  EXPECT_EQ(draft(), nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(disconnected.count(), 1);
}

TEST_F(SceneTest, FindsNodesByPositionAndId)
{
  EXPECT_EQ(scene.nodeAtPosition(other->scenePos() + QPointF(50, 30)), other);  // over its widget
  // The link runs down from node 0 to node 1 and passes near this point. A hit on a link must not
  // count as a node.
  EXPECT_EQ(scene.nodeAtPosition({20, 150}), nullptr);  // on the link only
  EXPECT_EQ(scene.nodeAtPosition({-500, -500}), nullptr);

  // Items with equal Z stack in insertion order, the newest on top. Raising the older node makes Z
  // decide instead, and raising the new one to 2 then reverses the answer at the same point.
  other->setZValue(1);
  BtNodeItem* below = addNode(scene, 7, other->scenePos());
  EXPECT_EQ(scene.nodeAtPosition(other->scenePos() + QPointF(5, 5)), other);
  below->setZValue(2);
  EXPECT_EQ(scene.nodeAtPosition(other->scenePos() + QPointF(5, 5)), below);
}

TEST_F(SceneTest, SelectionQueriesAndChanges)
{
  child->setSelected(true);
  other->setSelected(true);
  link->setSelected(true);
  EXPECT_EQ(scene.selectedNodes().size(), 2u);
  ASSERT_EQ(scene.selectedConnections().size(), 1u);
  EXPECT_EQ(scene.selectedConnections().front(), link);
  // Sorted because the check is about which ids are selected, not about the order they are
  // returned in.
  auto ids = scene.selectedNodeIds();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<NodeId>{1, 2}));

  // kept: it is selected and the selection is to be kept
  scene.selectNode(1, true);
  EXPECT_EQ(scene.selectedItems().size(), 3);
  // one of three selected: only it stays
  scene.selectNode(1, false);
  EXPECT_EQ(scene.selectedNodeIds(), (std::vector<NodeId>{1}));
  EXPECT_EQ(scene.selectedItems().size(), 1);
  // Node 2 is not selected at this point. With the keep flag set it joins node 1 instead of
  // replacing it, so two items are selected.
  scene.selectNode(2, true);
  EXPECT_EQ(scene.selectedItems().size(), 2);
  scene.selectNode(99, false);  // unknown: nothing
  EXPECT_EQ(scene.selectedItems().size(), 2);

  // Unlike selectNode, this changes one node and leaves the others alone: removing 1 leaves 2, and
  // adding 0 then makes two.
  scene.setNodeSelected(1, false);
  EXPECT_EQ(scene.selectedNodeIds(), (std::vector<NodeId>{2}));
  scene.setNodeSelected(0, true);
  EXPECT_EQ(scene.selectedItems().size(), 2);
}

TEST_F(SceneTest, PaletteDropsCarryTheModelName)
{
  QSignalSpy dropped(&scene, &BtGraphicsScene::nodeDropRequested);
  // Delivers one drag event synchronously and returns whether the scene accepted it. The event
  // only points at the mime data, which therefore has to outlive the call.
  const auto send = [&](QEvent::Type type, const QMimeData& data) {
    QGraphicsSceneDragDropEvent event(type);
    event.setMimeData(&data);
    event.setScenePos({40, 60});
    event.setPossibleActions(Qt::CopyAction);
    event.setProposedAction(Qt::CopyAction);
    // Starting from not accepted means that a true result can only come from the scene's own
    // handling.
    event.setAccepted(false);
    QApplication::sendEvent(&scene, &event);
    return event.isAccepted();
  };
  QMimeData model;
  model.setData("ModelNameID", QString("Ébauche_ß").toUtf8());
  // Holds the same name as plain text. Its rejection shows that the mime format decides, not the
  // content.
  QMimeData text;
  text.setText("Ébauche_ß");

  EXPECT_TRUE(send(QEvent::GraphicsSceneDragEnter, model));
  EXPECT_TRUE(send(QEvent::GraphicsSceneDragMove, model));
  EXPECT_FALSE(send(QEvent::GraphicsSceneDragEnter, text));
  EXPECT_FALSE(send(QEvent::GraphicsSceneDragMove, text));
  EXPECT_FALSE(send(QEvent::GraphicsSceneDrop, text));
  EXPECT_EQ(dropped.count(), 0);

  EXPECT_TRUE(send(QEvent::GraphicsSceneDrop, model));
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped.at(0).at(0).toString(), QString("Ébauche_ß"));
  EXPECT_EQ(dropped.at(0).at(1).toPointF(), QPointF(40, 60));
}

TEST_F(SceneTest, ClearSceneEndsADrag)
{
  press(scene, out(child));
  ASSERT_NE(draft(), nullptr);
  scene.clearScene();
  EXPECT_TRUE(scene.items().isEmpty());
  // Both this call and the release come after the draft was destroyed with the other items, so the
  // scene must no longer hold a pointer to it.
  scene.resetDraftConnection();  // no draft left: nothing
  release(scene, {0, 0});
}

// The outer guard drops selection and focus and turns the item index off. The inner one changes
// nothing at either end, and the index returns when the outer one is destroyed.
TEST(BtSceneBatchGuard, OutermostGuardSwitchesIndexingOffAndBackOnce)
{
  BtGraphicsScene scene;
  auto* a = scene.addRect(0, 0, 10, 10);
  a->setFlag(QGraphicsItem::ItemIsSelectable);
  a->setFlag(QGraphicsItem::ItemIsFocusable);
  a->setSelected(true);
  // a scene has focus only while a view shows it active
  QGraphicsView view(&scene);
  view.show();
  QApplication::setActiveWindow(&view);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  a->setFocus();
  ASSERT_EQ(scene.focusItem(), a);
  // Takes four samples: inside the outer guard, inside the inner one, after the inner one ended
  // and after the outer one ended. Just the last may show the BSP index again.
  QList<QGraphicsScene::ItemIndexMethod> seen;
  {
    BtSceneBatchGuard outer(&scene);
    seen << scene.itemIndexMethod();
    EXPECT_TRUE(scene.selectedItems().isEmpty());
    EXPECT_EQ(scene.focusItem(), nullptr);
    // Selected again inside the batch so that an inner guard that cleared the selection would be
    // noticed.
    a->setSelected(true);
    {
      BtSceneBatchGuard inner(&scene);
      EXPECT_TRUE(a->isSelected());  // only the outermost guard clears the selection
      seen << scene.itemIndexMethod();
    }
    seen << scene.itemIndexMethod();
  }
  seen << scene.itemIndexMethod();
  EXPECT_EQ(seen, (QList<QGraphicsScene::ItemIndexMethod>{QGraphicsScene::NoIndex, QGraphicsScene::NoIndex,
                                                          QGraphicsScene::NoIndex, QGraphicsScene::BspTreeIndex}));

  scene.setItemIndexMethod(QGraphicsScene::NoIndex);
  {
    BtSceneBatchGuard guard(&scene);
  }
  EXPECT_EQ(scene.itemIndexMethod(), QGraphicsScene::NoIndex);  // the saved method comes back
}

TEST(BtSceneBatchGuard, GuardOutlivingItsSceneOrWithoutSceneDoesNothing)
{
  BtSceneBatchGuard none(nullptr);
  auto scene = std::make_unique<BtGraphicsScene>();
  // Held by pointer so that the test picks the order of destruction: the scene goes first, the
  // guard later, in the middle of another scene's batch.
  auto guard = std::make_unique<BtSceneBatchGuard>(scene.get());
  scene.reset();
  // The next scene is likely to take the freed memory: an old guard that
  // still wrote there would end the new scene's batch (the sanitizer build
  // reports the write itself).
  auto next = std::make_unique<BtGraphicsScene>();
  {
    BtSceneBatchGuard batch(next.get());
    guard.reset();
    EXPECT_EQ(next->itemIndexMethod(), QGraphicsScene::NoIndex);
  }
  EXPECT_EQ(next->itemIndexMethod(), QGraphicsScene::BspTreeIndex);
}

// A queued connection stores copies of the arguments and passes them on later, which requires
// their types to be known to Qt's meta-object system. The list is empty until the loop runs, then
// fills in the order of emission.
TEST(BtGraphicsScene, CanvasSignalsCrossQueuedConnections)
{
  BtGraphicsScene scene;
  QObject receiver;
  std::vector<QString> seen;
  QObject::connect(
      &scene, &BtGraphicsScene::connectionContextMenu, &receiver,
      [&](ConnectionId id, QPointF pos) {
        seen.push_back(QString("menu %1 %2 %3").arg(id.outNodeId).arg(id.inNodeId).arg(pos.x()));
      },
      Qt::QueuedConnection);
  QObject::connect(
      &scene, &BtGraphicsScene::disconnectRequested, &receiver,
      [&](NodeId node, PortType port) {
        seen.push_back(QString("disconnect %1 %2").arg(node).arg(static_cast<int>(port)));
      },
      Qt::QueuedConnection);

  emit scene.connectionContextMenu({4, 5}, {7, 8});
  emit scene.disconnectRequested(6, PortType::In);
  EXPECT_TRUE(seen.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, (std::vector<QString>{"menu 4 5 7", "disconnect 6 0"}));
}
