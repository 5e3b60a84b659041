/*
 * Draws a tree node and turns mouse, hover and key input on it into signals and calls. It shows
 * painted content or a widget in a proxy; while both exist the proxy lies in the content's place,
 * and the content is neither painted nor given presses and keys. New content or a new widget leads
 * to recomputeGeometry, which measures the node, places the proxy and moves the attached
 * connections. A press is offered to the content first, then stopped by a lock, then tested
 * against the ports, and only after that does it select or drag.
 */
#include "bt_graphics/BtNodeItem.h"

#include <algorithm>

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWidget>

#include "bt_graphics/BtConnectionItem.h"
#include "bt_graphics/BtGraphicsScene.h"

namespace BtGraphics {

namespace {

// Hovered nodes rise above their neighbours, but never above overlay widgets.
constexpr double HoveredZ = 1.0;
// Items at this height or above keep it when a hovered node pushes its neighbours down.
constexpr double OverlayZ = 20.0;

bool hasExpandingHeight(const QWidget* widget)
{
  return widget->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
}

}  // namespace

BtNodeItem::BtNodeItem(NodeId nodeId, QGraphicsItem* parent)
  : QGraphicsObject(parent)
  , _nodeId(nodeId)
  , _geometry(PortLayout::Vertical)
{
  // Without ItemSendsScenePositionChanges, itemChange would not hear of moves and the connections
  // would stay behind.
  setFlags(ItemDoesntPropagateOpacityToChildren | ItemSendsScenePositionChanges | ItemIsMovable | ItemIsSelectable |
           ItemIsFocusable);
  setCacheMode(DeviceCoordinateCache);
  setAcceptHoverEvents(true);
  setZValue(0);
}

void BtNodeItem::setEmbeddedWidget(QWidget* widget)
{
  // Null does not mean removal, which is removeEmbeddedWidget's task; the present widget stays.
  if(!widget)
  {
    return;
  }
  // A proxy and its widget are destroyed together, so pointers to the former widget end here too.
  delete _proxyWidget;
  _proxyWidget = new QGraphicsProxyWidget(this);
  _proxyWidget->setWidget(widget);
  _proxyWidget->setPreferredWidth(5);
  widget->adjustSize();
  recomputeGeometry();
  if(!_content && hasExpandingHeight(widget))
  {
    // Possible only after recomputeGeometry, which fixes the node height: a widget that expands
    // gets all of it below the caption.
    _proxyWidget->setMinimumHeight(_geometry.size().height() - _geometry.captionRect().height());
  }
  _proxyWidget->setOpacity(1.0);
  _proxyWidget->setFlag(ItemIgnoresParentOpacity);
  update();
}

void BtNodeItem::removeEmbeddedWidget()
{
  if(!_proxyWidget)
  {
    return;
  }
  _proxyWidget->hide();
  if(scene())
  {
    scene()->removeItem(_proxyWidget);
  }
  // Deletion waits for the event loop, so a call from inside the widget's own event handler does
  // not destroy it under that handler.
  _proxyWidget->deleteLater();
  _proxyWidget = nullptr;
  recomputeGeometry();
  update();
}

QWidget* BtNodeItem::embeddedWidget() const
{
  return _proxyWidget ? _proxyWidget->widget() : nullptr;
}

void BtNodeItem::setContent(BtNodeContent* content)
{
  _content = content;
  recomputeGeometry();
  update();
}

QRectF BtNodeItem::contentRect() const
{
  // Without content the rectangle is empty and contains no point, so hit tests against it fail
  // without a further check.
  return _content ? QRectF(_geometry.widgetPosition(), QSizeF(_content->contentSize())) : QRectF();
}

void BtNodeItem::placeProxy()
{
  if(!_proxyWidget)
  {
    return;
  }
  if(_content)
  {
    // the widget edits the content in its place
    _proxyWidget->setGeometry(contentRect());
    return;
  }
  _proxyWidget->setPos(_geometry.widgetPosition());
}

void BtNodeItem::setStyle(const BtNodeStyle& style)
{
  _style = style;
  update();
}

void BtNodeItem::setLocked(bool locked)
{
  _locked = locked;
  // The root keeps the flags that setRoot gave it, whether locked or not. The connections below
  // take the lock in either case.
  if(!_root)
  {
    setFlag(ItemIsMovable, !locked);
    setFlag(ItemIsSelectable, !locked);
    setFlag(ItemIsFocusable, !locked);
  }
  for(BtConnectionItem* connection : _connections)
  {
    connection->setLocked(locked);
  }
  update();
}

void BtNodeItem::setRoot(bool root)
{
  _root = root;
  if(root)
  {
    setFlag(ItemIsMovable, false);
    setFlag(ItemIsSelectable, false);
    setFlag(ItemIsFocusable, true);
  }
}

void BtNodeItem::setSearchMatched(bool matched)
{
  _searchMatched = matched;
  update();
}

void BtNodeItem::setStatusBorderColor(const QColor& color, double widthMultiplier)
{
  // The border width enters boundingRect, so the scene must be told before it changes, or it would
  // leave traces of the old outline.
  prepareGeometryChange();
  _hasStatusBorder = true;
  _statusBorderColor = color;
  // Taken from the style in force now, so a new style has to be set before this call.
  _statusPenWidth = _style.PenWidth * widthMultiplier;
  update();
}

void BtNodeItem::clearStatusBorder()
{
  prepareGeometryChange();
  _hasStatusBorder = false;
  update();
}

void BtNodeItem::recomputeGeometry()
{
  // The order matters: the scene is warned first, then the node is measured, and the proxy and
  // connections follow because both read the new geometry.
  prepareGeometryChange();
  if(_content)
  {
    _geometry.recompute(_hasInputPort, _hasOutputPort, _caption, _content->contentSize());
  }
  else
  {
    _geometry.recompute(_hasInputPort, _hasOutputPort, _caption, _proxyWidget ? _proxyWidget->widget() : nullptr);
  }
  placeProxy();
  moveConnections();
}

QPointF BtNodeItem::portScenePosition(PortType port) const
{
  return sceneTransform().map(_geometry.portPosition(port));
}

bool BtNodeItem::checkPortHit(PortType port, QPointF scenePos) const
{
  return _geometry.checkPortHit(port, sceneTransform().inverted().map(scenePos));
}

void BtNodeItem::addConnection(BtConnectionItem* connection)
{
  _connections.push_back(connection);
}

void BtNodeItem::removeConnection(BtConnectionItem* connection)
{
  std::erase(_connections, connection);
}

BtConnectionItem* BtNodeItem::findConnection(PortType port) const
{
  if(port == PortType::None)
  {
    return nullptr;
  }
  const auto found = std::find_if(_connections.begin(), _connections.end(), [&](const BtConnectionItem* connection) {
    const ConnectionId id = connection->connectionId();
    // For a link from node 3 to node 5, node 5 finds it at its In port and node 3 at its Out port.
    // With several children the connection added earliest is returned.
    return (port == PortType::In ? id.inNodeId : id.outNodeId) == _nodeId;
  });
  return found == _connections.end() ? nullptr : *found;
}

void BtNodeItem::moveConnections()
{
  for(BtConnectionItem* connection : _connections)
  {
    connection->updateEndpoints();
  }
}

double BtNodeItem::hoverWidthRatio() const
{
  // a theme may set the width to 0; the ratio must stay finite
  const double base = _style.PenWidth > 0 ? _style.PenWidth : 1.0;
  return _style.HoveredPenWidth / base;
}

QRectF BtNodeItem::boundingRect() const
{
  // The hovered width is used even while the pointer is elsewhere, so hovering needs a repaint but
  // no geometry change. Pen 1, hovered pen 1.5 and a status pen of 3 give 4.5.
  const double pen_width = _hasStatusBorder ? hoverWidthRatio() * _statusPenWidth : _style.HoveredPenWidth;
  return BtNodeGeometry::boundingRectFor(_geometry.size(), _geometry.layout(), _style.ConnectionPointDiameter,
                                         pen_width);
}

QPen BtNodeItem::borderPen() const
{
  QColor color = _style.NormalBoundaryColor;
  double width = _hovered ? _style.HoveredPenWidth : _style.PenWidth;
  if(_hasStatusBorder)
  {
    color = _statusBorderColor;
    width = _hovered ? _statusPenWidth * hoverWidthRatio() : _statusPenWidth;
  }
  if(isSelected())
  {
    // Selection replaces the status colour but leaves the status width, so a selected running node
    // still has its thick border.
    color = _style.SelectedBoundaryColor;
  }
  return QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
}

void BtNodeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
  painter->setClipRect(option->exposedRect);

  const QSize size = _geometry.size();
  const QRectF body(0, 0, size.width(), size.height());
  constexpr double radius = 3.0;

  QBrush fill(_style.GradientColor0);
  // The gradient is built only if the four colours differ; equal ones are painted with the plain
  // brush.
  if(_style.GradientColor0 != _style.GradientColor1 || _style.GradientColor0 != _style.GradientColor2 ||
     _style.GradientColor0 != _style.GradientColor3)
  {
    QLinearGradient gradient(QPointF(0, 0), QPointF(2, size.height()));
    gradient.setColorAt(0.0, _style.GradientColor0);
    gradient.setColorAt(0.1, _style.GradientColor1);
    gradient.setColorAt(0.9, _style.GradientColor2);
    gradient.setColorAt(1.0, _style.GradientColor3);
    fill = QBrush(gradient);
  }

  QPen pen = borderPen();
  painter->setPen(pen);
  painter->setBrush(fill);
  painter->drawRoundedRect(body, radius, radius);

  // An invalid colour would paint black: it draws no dashed boundary.
  if(_style.DashedBoundaryColor.isValid() && _style.DashedBoundaryColor.alpha() != 0)
  {
    painter->save();
    // With a pen width of 1, d is 2 and the dashed frame lies 3 units inside the body on each
    // side.
    const double d = 2.0 * _style.PenWidth;
    pen.setWidthF(d);
    pen.setColor(_style.DashedBoundaryColor);
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern({4, 3});
    painter->setPen(pen);
    painter->drawRoundedRect(body.adjusted(1.5 * d, 1.5 * d, -1.5 * d, -1.5 * d), radius, radius);
    painter->restore();
  }

  if(_searchMatched)
  {
    painter->save();
    painter->setPen(QPen(_style.WarningColor, pen.widthF(), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(_style.WarningColor);
    const QPointF corner[] = {{0, 0}, {0, 18}, {18, 0}};
    painter->drawPolygon(corner, 3);
    painter->restore();
  }

  painter->setPen(Qt::NoPen);
  painter->setBrush(_style.ConnectionPointColor);
  // A radius of 0.6 diameters stays inside the margin of 1.2 diameters that boundingRectFor adds
  // beyond the ports.
  const double port_radius = 0.6 * _style.ConnectionPointDiameter;
  if(_hasOutputPort)
  {
    painter->drawEllipse(_geometry.portPosition(PortType::Out), port_radius, port_radius);
  }
  if(_hasInputPort)
  {
    painter->drawEllipse(_geometry.portPosition(PortType::In), port_radius, port_radius);
  }

  if(_content && !_proxyWidget)
  {
    painter->save();
    painter->translate(_geometry.widgetPosition());
    _content->paintContent(painter, QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform()));
    painter->restore();
  }

  if(!_caption.isEmpty())
  {
    QFont font = painter->font();
    font.setWeight(QFont::Bold);
    painter->setFont(font);
    painter->setPen(_style.FontColor);
    painter->drawText(_geometry.captionPosition(), _caption);
    font.setWeight(QFont::Normal);
    painter->setFont(font);
  }
}

QVariant BtNodeItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
  if(change == ItemScenePositionHasChanged && scene())
  {
    moveConnections();
  }
  return QGraphicsObject::itemChange(change, value);
}

bool BtNodeItem::sceneEvent(QEvent* event)
{
  // Tab and Backtab never reach keyPressEvent: the item base moves the focus with them.
  if(event->type() == QEvent::KeyPress && _content && !_proxyWidget &&
     _content->keyPressContent(static_cast<QKeyEvent*>(event)))
  {
    event->accept();
    return true;
  }
  return QGraphicsObject::sceneEvent(event);
}

void BtNodeItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
  // the content's controls first, as a widget over the node took them; they
  // know which of them a locked node still answers
  if(event->button() == Qt::LeftButton && _content && !_proxyWidget && contentRect().contains(event->pos()) &&
     _content->pressContent(event->pos() - contentRect().topLeft(), event->modifiers()))
  {
    // Tells mouseReleaseEvent to swallow the matching release, which would otherwise emit clicked,
    // and perhaps moved, for a press the node never handled.
    _pressTakenByContent = true;
    event->accept();
    return;
  }
  if(_locked)
  {
    // An ignored press travels on to what lies below and to the view, so a drag that starts on a
    // locked node can pan.
    event->ignore();
    return;
  }
  for(const PortType port : {PortType::In, PortType::Out})
  {
    if(_geometry.checkPortHit(port, event->pos()))
    {
      if(auto* bt_scene = qobject_cast<BtGraphicsScene*>(scene()))
      {
        bt_scene->handlePortPress(this, port);
      }
      // Keep the press only when a draft took the mouse over; otherwise let it
      // pass, so that the node is neither selected nor dragged.
      event->setAccepted(scene() && scene()->mouseGrabberItem() != this);
      return;
    }
  }
  // True only for the first button that goes down. A second one pressed during a drag leaves the
  // starting point alone.
  if(event->buttons() == event->button())
  {
    _pressPos = event->scenePos();
  }
  QGraphicsObject::mousePressEvent(event);
  if(isSelected())
  {
    emit selected(_nodeId);
  }
}

void BtNodeItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
  if(_locked)
  {
    return;
  }
  // A drag can begin on a node that is not selected, for example after a Ctrl press took it out of
  // the selection. It is selected before the base class moves it, and without Ctrl it is the only
  // one.
  if(!isSelected())
  {
    if(scene() && !(event->modifiers() & Qt::ControlModifier))
    {
      scene()->clearSelection();
    }
    setSelected(true);
    emit selected(_nodeId);
  }
  QGraphicsObject::mouseMoveEvent(event);
  event->accept();
  if(scene())
  {
    // a node dragged outwards enlarges the scene
    scene()->setSceneRect(scene()->sceneRect().united(mapRectToScene(boundingRect())));
  }
}

void BtNodeItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
  if(_pressTakenByContent)
  {
    _pressTakenByContent = false;
    return;
  }
  if(_locked)
  {
    return;
  }
  // QPointF compares fuzzily
  if(_pressPos != event->scenePos())
  {
    // A plain click ends where it began and reports no move.
    emit moved(_nodeId, scenePos());
  }
  if(event->buttons() == Qt::NoButton)
  {
    _pressPos = event->scenePos();
  }
  QGraphicsObject::mouseReleaseEvent(event);
  moveConnections();
  if(isSelected())
  {
    emit selected(_nodeId);
  }
  emit clicked(_nodeId);
}

void BtNodeItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
  for(QGraphicsItem* other : collidingItems())
  {
    // Of two overlapping nodes only the hovered one may stay raised. Items at 0 or below and
    // overlays from 20 upwards are not touched.
    if(other->zValue() > 0 && other->zValue() < OverlayZ)
    {
      other->setZValue(0);
    }
  }
  setZValue(HoveredZ);
  _hovered = true;
  update();
  emit hovered(_nodeId, event->screenPos());
  event->accept();
}

void BtNodeItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
  _hovered = false;
  setZValue(0);
  update();
  emit hoverLeft(_nodeId);
  event->accept();
}

void BtNodeItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
  if(_content)
  {
    const QRectF rect = contentRect();
    setToolTip(rect.contains(event->pos()) ? _content->toolTipAt(event->pos() - rect.topLeft()) : QString());
  }
  event->accept();
}

void BtNodeItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
  // The base class handles a double click as another press and calls mousePressEvent, so the
  // content's controls see it before doubleClicked is emitted.
  QGraphicsObject::mouseDoubleClickEvent(event);
  emit doubleClicked(_nodeId);
  if(event->button() == Qt::LeftButton && _content && contentRect().contains(event->pos()))
  {
    _content->doubleClickContent(event->pos() - contentRect().topLeft());
  }
}

void BtNodeItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
  if(_locked || _root)
  {
    return;
  }
  emit contextMenuRequested(_nodeId, event->scenePos());
}

}  // namespace BtGraphics
