/*
 * Checks how BtConnectionItem places its ends, builds its path, answers context menus, paints and
 * repaints, both as a draft with one loose end and as a link between two nodes. Node positions
 * give the end points, and the end points with the port layout give the path, so the tests set up
 * layout and nodes first and then read the later stages. Items added to a scene belong to it, so
 * those made with new are left to it, but for one node that a test deletes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsSceneContextMenuEvent>
#include <QSignalSpy>

#include "bt_graphics/BtConnectionItem.h"
#include "bt_graphics/BtGraphicsScene.h"
#include "bt_graphics/BtNodeItem.h"
#include "canvas_test_support.h"

using namespace BtGraphics;
using namespace CanvasTest;

namespace {

// A node of 40 x 20 with both ports, in the scene's layout.
BtNodeItem* nodeWithPorts(BtGraphicsScene& scene, NodeId id, QPointF topLeft)
{
  auto* node = new BtNodeItem(id);
  node->setHasInputPort(true);
  node->setHasOutputPort(true);
  node->geometry().setLayout(scene.portLayout());
  node->recomputeGeometry();
  // Comes after recomputeGeometry so that the fixed size is the last one set. In the vertical
  // layout a node at (0, 0) then has its Out port at (20, 20), the middle of the bottom edge, and
  // its In port at (20, 0).
  node->geometry().setSize(QSize(40, 20));
  node->setPos(topLeft);
  scene.addItem(node);
  return node;
}

// A draft placed with its fixed end at `out` and its loose end at `in`.
struct PathCase
{
  const char* name;
  PortLayout layout;
  QPointF out;
  QPointF in;
  int elements;  // 2: one straight segment; 31: the 30-segment curve
  double offset;  // control point offset, for curves
};

}  // namespace

TEST(BtConnectionItem, PathIsStraightOrA30SegmentCurve)
{
  // The short and far rows pin the lower and upper bound of the offset. The rows with a span of
  // 250 along the layout's direction, downwards in one and to the right in the other, both expect
  // 100, so swapping the axes must not change the offset.
  const PathCase cases[] = {
      {"nearly horizontal", PortLayout::Vertical, {0, 0}, {100, 1}, 2, 0},
      {"nearly vertical", PortLayout::Vertical, {0, 0}, {1, 100}, 2, 0},
      {"short diagonal: offset clamped up to 40", PortLayout::Vertical, {0, 0}, {50, 50}, 31, 40},
      {"child above parent: wide loop", PortLayout::Vertical, {0, 100}, {50, 0}, 31, 100},
      {"far below: offset clamped to 200", PortLayout::Vertical, {0, 0}, {300, 600}, 31, 200},
      {"normal direction", PortLayout::Vertical, {0, 0}, {200, 250}, 31, 100},
      {"horizontal child right", PortLayout::Horizontal, {0, 0}, {250, 200}, 31, 100},
      {"horizontal child left", PortLayout::Horizontal, {100, 0}, {0, 50}, 31, 100},
  };
  for(const PathCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    BtGraphicsScene scene;
    scene.setPortLayout(c.layout);
    auto* draft = new BtConnectionItem(1, PortType::Out, nullptr);
    scene.addItem(draft);
    // a draft from an Out port has its fixed end at the item origin
    draft->setPos(c.out);
    draft->setLooseEndPosition(c.in);
    EXPECT_EQ(draft->outPoint(), QPointF(0, 0));
    EXPECT_EQ(draft->mapToScene(draft->inPoint()), c.in);
    const QPainterPath& path = draft->path();
    ASSERT_EQ(path.elementCount(), c.elements);
    // A path holds one starting point and then one element per segment, so 30 segments give 31
    // elements and the last index is 30. Elements are in item coordinates and need mapping to the
    // scene.
    EXPECT_EQ(draft->mapToScene(QPointF(path.elementAt(c.elements - 1))), c.in);
    if(c.elements == 31)
    {
      const auto [c1, c2] = draft->controlPoints(c.layout);
      const QPointF shift = c.layout == PortLayout::Vertical ? QPointF(0, c.offset) : QPointF(c.offset, 0);
      EXPECT_EQ(c1, draft->outPoint() + shift);
      EXPECT_EQ(c2, draft->inPoint() - shift);
      // the curve's midpoint is the Bezier point at t = 1/2
      const QPointF mid = (draft->outPoint() + 3 * c1 + 3 * c2 + draft->inPoint()) / 8;
      // Element 15 of 30 segments lies at t = 15/30. For the short diagonal, with control points
      // (0, 40) and (50, 10), the formula gives ((150 + 50) / 8, (120 + 30 + 50) / 8) = (25, 25).
      EXPECT_NEAR(path.elementAt(15).x, mid.x(), 1e-9);
      EXPECT_NEAR(path.elementAt(15).y, mid.y(), 1e-9);
    }
  }
}

TEST(BtConnectionItem, FreshDraftStartsAsASmallLoopAtThePort)
{
  BtGraphicsScene scene;
  BtNodeItem* node = nodeWithPorts(scene, 3, {100, 100});
  BtConnectionItem draft(3, PortType::Out, node);
  EXPECT_TRUE(draft.isDraft());
  EXPECT_EQ(draft.connectionId(), (ConnectionId{3, InvalidNodeId}));
  EXPECT_EQ(draft.pos(), node->portScenePosition(PortType::Out));
  EXPECT_EQ(draft.outPoint(), QPointF(0, 0));
  EXPECT_EQ(draft.inPoint(), QPointF(0, 0));
  // Both ends coincide, yet the path is the curve and not a straight segment, with the smallest
  // offset of 40.
  EXPECT_EQ(draft.path().elementCount(), 31);
  EXPECT_EQ(draft.controlPoints(PortLayout::Vertical).first, QPointF(0, 40));
  EXPECT_FALSE(draft.flags() & QGraphicsItem::ItemIsSelectable);

  BtConnectionItem from_in(3, PortType::In, node);
  EXPECT_EQ(from_in.connectionId(), (ConnectionId{InvalidNodeId, 3}));
  from_in.setLooseEndPosition({0, 0});  // the loose end of a draft from an In port is its out point
  EXPECT_EQ(from_in.mapToScene(from_in.outPoint()), QPointF(0, 0));
  EXPECT_EQ(from_in.inPoint(), QPointF(0, 0));
}

TEST(BtConnectionItem, PermanentConnectionFollowsItsNodes)
{
  BtGraphicsScene scene;
  BtNodeItem* parent = nodeWithPorts(scene, 1, {0, 0});
  BtNodeItem* child = nodeWithPorts(scene, 2, {0, 200});
  BtConnectionItem* connection = addLink(scene, parent, child);
  // QGraphicsItem::UserType, which is 65536, plus 2.
  EXPECT_EQ(connection->type(), 65538);
  EXPECT_EQ(connection->zValue(), -1);
  EXPECT_EQ(connection->outPoint(), parent->portScenePosition(PortType::Out));
  EXPECT_EQ(connection->inPoint(), child->portScenePosition(PortType::In));

  child->setPos(300, 200);
  EXPECT_EQ(connection->inPoint(), child->portScenePosition(PortType::In));

  // moved along with a selection, the path stays on the ports
  connection->setPos(50, 50);
  // The ports have not moved, so the end points change in item coordinates: the Out port at (20,
  // 20) becomes (-30, -30) in an item placed at (50, 50).
  connection->updateEndpoints();
  EXPECT_EQ(connection->mapToScene(connection->outPoint()), parent->portScenePosition(PortType::Out));

  const QPointF last_out = connection->outPoint();
  delete parent;
  EXPECT_EQ(connection->sourceNode(), nullptr);
  connection->updateEndpoints();  // the missing end keeps its last point
  EXPECT_EQ(connection->outPoint(), last_out);
}

TEST(BtConnectionItem, ContextMenuOnlyForCompleteUnlockedConnections)
{
  BtGraphicsScene scene;
  BtNodeItem* parent = nodeWithPorts(scene, 1, {0, 0});
  BtNodeItem* child = nodeWithPorts(scene, 2, {0, 200});
  auto* connection = new BtConnectionItem({1, 2}, parent, child);
  auto* draft = new BtConnectionItem(1, PortType::Out, parent);
  scene.addItem(connection);
  scene.addItem(draft);
  draft->setLooseEndPosition({300, 300});
  QSignalSpy connection_menu(connection, &BtConnectionItem::contextMenuRequested);
  QSignalSpy draft_menu(draft, &BtConnectionItem::contextMenuRequested);

  const auto request = [&](BtConnectionItem* item) {
    QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
    event.setScenePos({20, 110});
    // Hands the event straight to the item without a search by position, so the point given need
    // not lie on the path.
    scene.sendEvent(item, &event);
  };
  request(connection);
  ASSERT_EQ(connection_menu.count(), 1);
  EXPECT_EQ(connection_menu.at(0).at(0).value<ConnectionId>(), (ConnectionId{1, 2}));
  EXPECT_EQ(connection_menu.at(0).at(1).toPointF(), QPointF(20, 110));

  connection->setLocked(true);
  EXPECT_FALSE(connection->flags() & QGraphicsItem::ItemIsMovable);
  request(connection);
  request(draft);
  // Still 1 from the first request: the locked connection and the draft add nothing.
  EXPECT_EQ(connection_menu.count(), 1);
  EXPECT_EQ(draft_menu.count(), 0);
}

TEST(BtConnectionItem, PaintsLineHaloAndEndDotsInTheirColours)
{
  BtGraphicsScene scene;
  BtNodeItem* parent = nodeWithPorts(scene, 1, {0, 0});
  BtNodeItem* child = nodeWithPorts(scene, 2, {0, 200});
  parent->hide();  // only the connection is painted
  child->hide();
  auto* connection = new BtConnectionItem({1, 2}, parent, child);
  scene.addItem(connection);
  BtConnectionStyle style;
  style.NormalColor = QColor(0, 200, 0);
  style.SelectedColor = QColor(200, 0, 200);
  style.SelectedHaloColor = QColor(250, 150, 0);
  style.ConstructionColor = QColor(120, 120, 120);
  connection->setStyle(style);

  const QRect region(-30, -10, 100, 240);
  // a vertical straight line from (20, 20) to (20, 200)
  QImage image = render(scene, region);
  EXPECT_EQ(pixelAt(image, region, {20, 100}), QColor(0, 200, 0));
  EXPECT_EQ(pixelAt(image, region, {20, 20}), QColor(120, 120, 120));
  EXPECT_EQ(pixelAt(image, region, {20, 200}), QColor(120, 120, 120));
  // The line is centred on x = 20, so this pixel lies outside it and shows the background. The
  // halo of the selected line reaches 3 to each side, from 17 to 23, which covers pixel 22 below.
  EXPECT_EQ(pixelAt(image, region, {23, 100}), QColor(Qt::black));

  connection->setSelected(true);
  image = render(scene, region);
  EXPECT_EQ(pixelAt(image, region, {20, 100}), QColor(200, 0, 200));
  EXPECT_EQ(pixelAt(image, region, {22, 100}), QColor(250, 150, 0));  // halo, 6 wide

  connection->setSelected(false);
  connection->setOverrideColor(QColor(0, 0, 250));
  EXPECT_EQ(pixelAt(render(scene, region), region, {20, 100}), QColor(0, 0, 250));
  connection->clearOverrideColor();
  EXPECT_EQ(pixelAt(render(scene, region), region, {20, 100}), QColor(0, 200, 0));
}

// A node redrawn with its ports in place must not repaint the span of its
// connections, yet a path built in another layout is rebuilt even when its
// ends stay.
TEST(BtConnectionItem, RebuildsItsPathOnlyWhenItsEndsOrTheLayoutChange)
{
  BtGraphicsScene scene;
  // Set before the nodes are made, because nodeWithPorts copies the layout into each node's
  // geometry.
  scene.setPortLayout(PortLayout::Horizontal);
  BtNodeItem* parent = nodeWithPorts(scene, 1, {0, 0});
  BtNodeItem* child = nodeWithPorts(scene, 2, {300, 200});
  // built without a scene: in the vertical layout
  auto* connection = new BtConnectionItem({1, 2}, parent, child);
  parent->addConnection(connection);
  child->addConnection(connection);
  scene.addItem(connection);
  // Nothing has moved since construction, so the layout alone can call for a new path.
  connection->updateEndpoints();
  const auto [c1, c2] = connection->controlPoints(PortLayout::Horizontal);
  const QPointF mid = (connection->outPoint() + 3 * c1 + 3 * c2 + connection->inPoint()) / 8;
  ASSERT_EQ(connection->path().elementCount(), 31);
  EXPECT_NEAR(connection->path().elementAt(15).x, mid.x(), 1e-9);
  EXPECT_NEAR(connection->path().elementAt(15).y, mid.y(), 1e-9);

  QSignalSpy changed(&scene, &QGraphicsScene::changed);
  // QGraphicsScene reports changes through the event loop. The repaints from the set-up are
  // delivered and cleared first, so that the spy counts just what moveConnections causes.
  QCoreApplication::processEvents();
  changed.clear();
  parent->moveConnections();
  QCoreApplication::processEvents();
  EXPECT_TRUE(changed.isEmpty()) << "nothing moved, nothing to repaint";

  // Shows that the spy does see a repaint when an end moves, without which the empty result above
  // would prove nothing.
  child->setPos(320, 200);
  QCoreApplication::processEvents();
  EXPECT_FALSE(changed.isEmpty());
  EXPECT_EQ(connection->inPoint(), child->portScenePosition(PortType::In));
}
