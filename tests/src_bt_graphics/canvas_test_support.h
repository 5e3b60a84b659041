#pragma once

// Helpers shared by the canvas tests: events sent to a scene as a view would
// send them, and rendering a scene region into an image pixel for pixel.

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "bt_graphics/BtConnectionItem.h"
#include "bt_graphics/BtNodeItem.h"

namespace CanvasTest {

// A node item with both ports and an embedded widget of that size, placed
// and added to the scene.
inline BtGraphics::BtNodeItem* addNode(QGraphicsScene& scene, BtGraphics::NodeId id, QPointF pos,
                                       QSize widgetSize = QSize(92, 42))
{
  auto* node = new BtGraphics::BtNodeItem(id);
  node->setHasInputPort(true);
  node->setHasOutputPort(true);
  auto* widget = new QWidget;
  widget->setFixedSize(widgetSize);
  node->setEmbeddedWidget(widget);
  node->setPos(pos);
  scene.addItem(node);
  return node;
}

// A permanent connection added to the scene and registered with both nodes,
// as the graph model makes them.
inline BtGraphics::BtConnectionItem* addLink(QGraphicsScene& scene, BtGraphics::BtNodeItem* parent,
                                             BtGraphics::BtNodeItem* child)
{
  auto* link = new BtGraphics::BtConnectionItem({parent->nodeId(), child->nodeId()}, parent, child);
  scene.addItem(link);
  parent->addConnection(link);
  child->addConnection(link);
  return link;
}

inline void sendMouse(QGraphicsScene& scene, QEvent::Type type, QPointF scenePos,
                      Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
  QGraphicsSceneMouseEvent event(type);
  event.setScenePos(scenePos);
  event.setScreenPos(scenePos.toPoint());
  event.setLastScenePos(scenePos);
  event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : button);
  event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
  event.setModifiers(modifiers);
  QApplication::sendEvent(&scene, &event);
}

inline void press(QGraphicsScene& scene, QPointF pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
  sendMouse(scene, QEvent::GraphicsSceneMousePress, pos, Qt::LeftButton, modifiers);
}

// A move with the left button held.
inline void drag(QGraphicsScene& scene, QPointF pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
  sendMouse(scene, QEvent::GraphicsSceneMouseMove, pos, Qt::LeftButton, modifiers);
}

// A move with no button held (hover).
inline void hover(QGraphicsScene& scene, QPointF pos)
{
  sendMouse(scene, QEvent::GraphicsSceneMouseMove, pos, Qt::NoButton);
}

inline void release(QGraphicsScene& scene, QPointF pos)
{
  sendMouse(scene, QEvent::GraphicsSceneMouseRelease, pos);
}

// Renders the scene rectangle 1:1, so pixel (x, y) shows the scene point
// region.topLeft() + (x, y).
inline QImage render(QGraphicsScene& scene, const QRect& region, QColor background = Qt::black)
{
  QImage image(region.size(), QImage::Format_ARGB32);
  image.fill(background);
  QPainter painter(&image);
  scene.render(&painter, QRectF(0, 0, region.width(), region.height()), QRectF(region));
  return image;
}

inline QColor pixelAt(const QImage& image, const QRect& region, QPointF scenePos)
{
  const QPoint p = (scenePos - QPointF(region.topLeft())).toPoint();
  return image.pixelColor(p);
}

}  // namespace CanvasTest
