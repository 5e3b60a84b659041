/*
 * Drives node items through a real scene without a view: synthetic mouse, hover and context menu
 * events go in, and signals, flags, positions and z values are checked afterwards. SetUp() places
 * node 1, which the scene owns, and tests add further nodes and links as they need them. A gesture
 * is a press, an optional drag and a release, in that order, because the scene sends moves and
 * releases to the item that took the press. Spies are created before the step whose signals they
 * count.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QGraphicsProxyWidget>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QWidget>

#include "bt_graphics/BtConnectionItem.h"
#include "bt_graphics/BtGraphicsScene.h"
#include "bt_graphics/BtNodeItem.h"
#include "canvas_test_support.h"

using namespace BtGraphics;
using namespace CanvasTest;

namespace {

// A scene with one node of 100 x 50 body at (100, 100), ports on both sides.
class NodeItemTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    node = makeNode(1, QPointF(100, 100));
  }

  // The body is the widget plus 8 units each way, so 92 x 38 gives 100 x 46.
  BtNodeItem* makeNode(NodeId id, QPointF pos) { return addNode(scene, id, pos, QSize(92, 38)); }

  // A point on the body away from the ports and the embedded widget.
  QPointF bodyPoint(const BtNodeItem* item) const
  {
    // Computed from the current position, so it follows the node when it moves. At (100, 100) with
    // height 46 it is (102, 123).
    return item->scenePos() + QPointF(2, item->geometry().size().height() / 2.0);
  }

  BtGraphicsScene scene;
  BtNodeItem* node = nullptr;
};

void sendContextMenu(QGraphicsScene& scene, QPointF scenePos)
{
  QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
  event.setScenePos(scenePos);
  event.setScreenPos(scenePos.toPoint());
  QApplication::sendEvent(&scene, &event);
}

}  // namespace

TEST_F(NodeItemTest, IsANodeItemThatStartsWithTheBuiltInStyle)
{
  // QGraphicsItem::UserType + 1, that is 65536 + 1; qgraphicsitem_cast relies on this number to
  // recognise the item.
  EXPECT_EQ(node->type(), 65537);
  EXPECT_EQ(node->nodeId(), 1u);
  EXPECT_TRUE(node->flags() & QGraphicsItem::ItemIsMovable);
  EXPECT_TRUE(node->flags() & QGraphicsItem::ItemIsSelectable);
  EXPECT_EQ(node->style(), BtNodeStyle{});

  // The default style is shared by the whole process, so it is put back below. A new item starts
  // from a fresh BtNodeStyle with pen width 1, not from the changed default.
  const BtNodeStyle saved = defaultNodeStyle();
  defaultNodeStyle().PenWidth = 5;
  EXPECT_EQ(BtNodeItem(2).style().PenWidth, 1.0);
  defaultNodeStyle() = saved;
}

TEST_F(NodeItemTest, EmbeddedWidgetSetsTheSizeAndIsReplacedWhole)
{
  const QSize size = node->geometry().size();
  EXPECT_EQ(size, QSize(8 + 92, 8 + 38));
  ASSERT_EQ(node->childItems().size(), 1);
  auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(node->childItems().front());
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->pos(), node->geometry().widgetPosition());
  // With this flag a faded node does not fade its widget as well.
  EXPECT_TRUE(proxy->flags() & QGraphicsItem::ItemIgnoresParentOpacity);

  // A QPointer turns null when its object is deleted, which shows below that the node destroys the
  // replaced widget at once.
  QPointer<QWidget> old_widget = proxy->widget();
  auto* larger = new QWidget;
  larger->setFixedSize(200, 80);
  node->setEmbeddedWidget(larger);
  EXPECT_TRUE(old_widget.isNull());
  // 200 + 8 by 80 + 8.
  EXPECT_EQ(node->geometry().size(), QSize(208, 88));
  EXPECT_EQ(node->childItems().size(), 1);

  node->setEmbeddedWidget(nullptr);  // nothing happens
  EXPECT_EQ(node->geometry().size(), QSize(208, 88));
}

TEST_F(NodeItemTest, PressAndReleaseInPlaceClicksWithoutMoving)
{
  QSignalSpy moved(node, &BtNodeItem::moved);
  QSignalSpy clicked(node, &BtNodeItem::clicked);
  QSignalSpy selected(node, &BtNodeItem::selected);

  // Selection comes with the press, the click only after the release at the same point.
  press(scene, bodyPoint(node));
  EXPECT_TRUE(node->isSelected());
  EXPECT_EQ(selected.count(), 1);
  release(scene, bodyPoint(node));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(moved.count(), 0);
  EXPECT_EQ(node->scenePos(), QPointF(100, 100));
}

TEST_F(NodeItemTest, DragMovesNodeAndItsConnections)
{
  BtNodeItem* child = makeNode(2, QPointF(100, 300));
  BtConnectionItem* connection = addLink(scene, node, child);
  // A scene rectangle set explicitly does not grow by itself, so the drag to y = 600 leaves it
  // unless the node extends it.
  scene.setSceneRect(0, 0, 400, 400);
  QSignalSpy moved(node, &BtNodeItem::moved);

  const QPointF start = bodyPoint(node);
  press(scene, start);
  drag(scene, start + QPointF(30, 500));
  release(scene, start + QPointF(30, 500));

  EXPECT_EQ(node->scenePos(), QPointF(130, 600));
  // One report for the whole gesture, carrying the node id and the final position.
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.at(0).at(0).value<NodeId>(), 1u);
  EXPECT_EQ(moved.at(0).at(1).toPointF(), QPointF(130, 600));
  // Both ends are compared in scene coordinates: the out end has followed the moved node, the in
  // end still sits on the resting child.
  EXPECT_EQ(connection->mapToScene(connection->outPoint()), node->portScenePosition(PortType::Out));
  EXPECT_EQ(connection->mapToScene(connection->inPoint()), child->portScenePosition(PortType::In));
  // dragged outwards, the node enlarges the scene
  EXPECT_TRUE(scene.sceneRect().contains(node->mapRectToScene(node->boundingRect())));
}

TEST_F(NodeItemTest, MoveSelectsTheNodeAndClearsOthersUnlessCtrlIsHeld)
{
  BtNodeItem* other = makeNode(2, QPointF(400, 100));
  for(const bool ctrl : {false, true})
  {
    SCOPED_TRACE(ctrl ? "with Ctrl" : "without Ctrl");
    other->setSelected(true);
    node->setSelected(false);
    // keep the press from selecting the node, so that the move finds it unselected
    node->setFlag(QGraphicsItem::ItemIsSelectable, false);
    press(scene, bodyPoint(node));
    // Must be back before the move, since setSelected() has no effect on an item that is not
    // selectable.
    node->setFlag(QGraphicsItem::ItemIsSelectable, true);
    // Created after the press, so that it counts only selections made by the move.
    QSignalSpy selected(node, &BtNodeItem::selected);
    const auto modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    drag(scene, bodyPoint(node) + QPointF(5, 5), modifiers);
    EXPECT_TRUE(node->isSelected());
    // Without Ctrl the other node is cleared, with Ctrl it stays selected, so the expected state
    // equals the modifier.
    EXPECT_EQ(other->isSelected(), ctrl);
    EXPECT_GE(selected.count(), 1);
    // bodyPoint() is read again after the move, so the release happens where the drag ended.
    release(scene, bodyPoint(node));
  }
}

TEST_F(NodeItemTest, PortPressWithoutConnectionNeitherSelectsNorMoves)
{
  QSignalSpy selected(node, &BtNodeItem::selected);
  QSignalSpy clicked(node, &BtNodeItem::clicked);
  QSignalSpy moved(node, &BtNodeItem::moved);

  // within twice the default diameter of the In port, but on the body
  const QPointF near_in = node->portScenePosition(PortType::In) + QPointF(10, 5);
  press(scene, near_in);
  drag(scene, near_in + QPointF(40, 40));
  release(scene, near_in + QPointF(40, 40));

  EXPECT_FALSE(node->isSelected());
  EXPECT_EQ(node->scenePos(), QPointF(100, 100));
  EXPECT_EQ(selected.count(), 0);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_EQ(moved.count(), 0);
  // A grab left behind would send later mouse events to this node.
  EXPECT_EQ(scene.mouseGrabberItem(), nullptr);
}

TEST_F(NodeItemTest, LockedNodeIgnoresMouseButStillReportsDoubleClicks)
{
  node->setLocked(true);
  EXPECT_FALSE(node->flags() & QGraphicsItem::ItemIsMovable);
  EXPECT_FALSE(node->flags() & QGraphicsItem::ItemIsSelectable);
  QSignalSpy selected(node, &BtNodeItem::selected);
  QSignalSpy clicked(node, &BtNodeItem::clicked);
  QSignalSpy moved(node, &BtNodeItem::moved);
  QSignalSpy double_clicked(node, &BtNodeItem::doubleClicked);
  QSignalSpy menu(node, &BtNodeItem::contextMenuRequested);

  press(scene, bodyPoint(node));
  drag(scene, bodyPoint(node) + QPointF(50, 0));
  release(scene, bodyPoint(node) + QPointF(50, 0));
  // Sent as an event of its own; the release after it must not count as a click either.
  sendMouse(scene, QEvent::GraphicsSceneMouseDoubleClick, bodyPoint(node));
  release(scene, bodyPoint(node));
  sendContextMenu(scene, bodyPoint(node));

  EXPECT_EQ(node->scenePos(), QPointF(100, 100));
  EXPECT_FALSE(node->isSelected());
  // Counts cannot be negative, so a sum of 0 means that each of the four signals stayed silent.
  EXPECT_EQ(selected.count() + clicked.count() + moved.count() + menu.count(), 0);
  EXPECT_EQ(double_clicked.count(), 1);

  node->setLocked(false);
  EXPECT_TRUE(node->flags() & QGraphicsItem::ItemIsMovable);
  // The same event that was swallowed under the lock now gets through, with the scene position as
  // second argument.
  sendContextMenu(scene, bodyPoint(node));
  ASSERT_EQ(menu.count(), 1);
  EXPECT_EQ(menu.at(0).at(1).toPointF(), bodyPoint(node));
}

TEST_F(NodeItemTest, RootStaysFixedWhateverTheLock)
{
  QSignalSpy menu(node, &BtNodeItem::contextMenuRequested);
  node->setRoot(true);
  // The loop ends unlocked, so the refused context menu below is due to the root state and not to
  // a lock.
  for(const bool locked : {true, false})
  {
    node->setLocked(locked);
    EXPECT_FALSE(node->flags() & QGraphicsItem::ItemIsMovable);
    EXPECT_FALSE(node->flags() & QGraphicsItem::ItemIsSelectable);
    EXPECT_TRUE(node->flags() & QGraphicsItem::ItemIsFocusable);
    // The lock is still recorded, although it changes none of the flags checked here.
    EXPECT_EQ(node->isLocked(), locked);
  }
  sendContextMenu(scene, bodyPoint(node));
  EXPECT_EQ(menu.count(), 0);
}

TEST_F(NodeItemTest, LockPassesToConnections)
{
  BtNodeItem* child = makeNode(2, QPointF(100, 300));
  BtConnectionItem* connection = addLink(scene, node, child);
  // Locking one end is enough; the child stays unlocked.
  node->setLocked(true);
  EXPECT_FALSE(connection->flags() & QGraphicsItem::ItemIsSelectable);
  node->setLocked(false);
  EXPECT_TRUE(connection->flags() & QGraphicsItem::ItemIsSelectable);
}

TEST_F(NodeItemTest, ConnectionListKeepsDuplicatesUntilRemovedAndFindsBySide)
{
  BtNodeItem* parent = makeNode(0, QPointF(100, -200));
  BtNodeItem* child = makeNode(2, QPointF(100, 300));
  // The constructor registers nothing with the nodes, as the empty lookup below shows. The items
  // live on the stack, so their pointers must leave the node's list before the test ends.
  BtConnectionItem to_parent({0, 1}, parent, node);
  BtConnectionItem to_child({1, 2}, node, child);

  EXPECT_EQ(node->findConnection(PortType::In), nullptr);
  node->addConnection(&to_child);
  node->addConnection(&to_parent);
  node->addConnection(&to_child);
  // The side is seen from this node: it is the in node of {0, 1} and the out node of {1, 2}.
  EXPECT_EQ(node->findConnection(PortType::In), &to_parent);
  EXPECT_EQ(node->findConnection(PortType::Out), &to_child);
  EXPECT_EQ(node->findConnection(PortType::None), nullptr);

  // One call takes out both entries of the duplicate, otherwise the lookup below would still find
  // it.
  node->removeConnection(&to_child);
  EXPECT_EQ(node->findConnection(PortType::Out), nullptr);
  node->removeConnection(&to_child);  // absent: nothing
  EXPECT_EQ(node->findConnection(PortType::In), &to_parent);
  node->removeConnection(&to_parent);
}

TEST_F(NodeItemTest, HoverRaisesTheNodeAboveTheOnesItOverlaps)
{
  // The bodies share x from 150 to 200 and y from 120 to 146.
  BtNodeItem* other = makeNode(2, QPointF(150, 120));  // overlaps node
  QSignalSpy hovered(node, &BtNodeItem::hovered);
  QSignalSpy left(node, &BtNodeItem::hoverLeft);
  other->setZValue(1);  // from an earlier hover
  auto* overlay = new QGraphicsRectItem(100, 100, 50, 50);
  overlay->setZValue(20);
  scene.addItem(overlay);

  QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
  // Goes straight to the item, bypassing the scene's own search for what lies under the cursor.
  scene.sendEvent(node, &enter);
  EXPECT_EQ(node->zValue(), 1);
  EXPECT_EQ(other->zValue(), 0);
  // The rectangle overlaps as well but is no node, and hovering must not lower it.
  EXPECT_EQ(overlay->zValue(), 20);
  EXPECT_TRUE(node->isHovered());
  EXPECT_EQ(hovered.count(), 1);

  QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
  scene.sendEvent(node, &leave);
  EXPECT_EQ(node->zValue(), 0);
  EXPECT_FALSE(node->isHovered());
  EXPECT_EQ(left.count(), 1);
}

TEST_F(NodeItemTest, BoundingRectGrowsWithStatusBorderAndStaysFiniteForZeroPenWidth)
{
  const QSize size = node->geometry().size();
  // Ports at top and bottom need a margin there only: trunc(9.6 + 1.5) = 11 above and below, none
  // at the sides.
  EXPECT_EQ(node->boundingRect(), QRectF(0, -11, size.width(), size.height() + 22));

  node->setStatusBorderColor(Qt::green, 3);  // width 3: e = trunc(9.6 + 1.5 * 3)
  EXPECT_EQ(node->boundingRect().top(), -14);
  node->clearStatusBorder();
  EXPECT_EQ(node->boundingRect().top(), -11);

  BtNodeStyle thin;
  thin.PenWidth = 0;
  node->setStyle(thin);
  node->setStatusBorderColor(Qt::green, 3);
  const QRectF rect = node->boundingRect();
  EXPECT_TRUE(std::isfinite(rect.top()) && std::isfinite(rect.height()));
  // With pen width 0 the status border adds nothing: trunc(9.6) = 9.
  EXPECT_EQ(rect.top(), -9);

  node->geometry().setLayout(PortLayout::Horizontal);
  node->clearStatusBorder();
  // The horizontal layout turns the margin to left and right. It is 11 again without a status
  // border, although the pen width is still 0.
  EXPECT_EQ(node->boundingRect(), QRectF(-11, 0, size.width() + 22, size.height()));
}

TEST_F(NodeItemTest, CheckPortHitWorksInSceneCoordinates)
{
  const QPointF out = node->portScenePosition(PortType::Out);
  EXPECT_EQ(out, QPointF(150, 100 + node->geometry().size().height()));
  // The limit of the hit area lies between 15 and 16 units from the port centre.
  EXPECT_TRUE(node->checkPortHit(PortType::Out, out + QPointF(15, 0)));
  EXPECT_FALSE(node->checkPortHit(PortType::Out, out + QPointF(16, 0)));
  node->setHasOutputPort(false);
  node->recomputeGeometry();
  // Without the port even its former centre is no hit.
  EXPECT_FALSE(node->checkPortHit(PortType::Out, out));
}
