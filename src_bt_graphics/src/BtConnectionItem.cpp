/*
 * Draws a link between two nodes as a polyline cached in the item's own coordinates. When a node
 * moves, updateEndpoints() maps the ports into local points and updatePath() samples the curve
 * that painting, bounds and hit testing all read. A draft link has a loose end that follows the
 * pointer, and on release the scene decides what becomes of it. The geometry change has to be
 * announced before an end point or the cached line changes.
 */
#include "bt_graphics/BtConnectionItem.h"

#include <algorithm>
#include <cmath>

#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QStyleOptionGraphicsItem>

#include "bt_graphics/BtGraphicsScene.h"
#include "bt_graphics/BtNodeItem.h"

namespace BtGraphics {

namespace {

constexpr int CurveSegments = 30;
constexpr double HitWidth = 10.0;

// Fractions of a width are dropped: 2.5 draws as 2, and anything below 1 becomes 0, which Qt
// paints one pixel wide at every zoom.
QPen linePen(const QColor& color, double width, Qt::PenStyle style = Qt::SolidLine)
{
  return QPen(color, std::trunc(width), style, Qt::SquareCap, Qt::BevelJoin);
}

}  // namespace

BtConnectionItem::BtConnectionItem(ConnectionId connId, BtNodeItem* sourceNode, BtNodeItem* targetNode,
                                   QGraphicsItem* parent)
  : QGraphicsObject(parent)
  , _connId(connId)
  , _sourceNode(sourceNode)
  , _targetNode(targetNode)
{
  setFlags(ItemIsMovable | ItemIsFocusable | ItemIsSelectable);
  setAcceptHoverEvents(true);
  setZValue(-1);
  // Without a scene the path is laid out as vertical. A later call in a horizontal scene sees the
  // other layout and rebuilds the path even if no port moved.
  updateEndpoints();
}

// The side without a node keeps InvalidNodeId: a draft from the Out port of node 7 has the id {7,
// InvalidNodeId} and requires an In port.
BtConnectionItem::BtConnectionItem(NodeId nodeId, PortType portType, BtNodeItem* sourceNode, QGraphicsItem* parent)
  : QGraphicsObject(parent)
  , _connId(portType == PortType::Out ? ConnectionId{nodeId, InvalidNodeId} : ConnectionId{InvalidNodeId, nodeId})
  , _sourceNode(sourceNode)
  , _isDraft(true)
{
  switch(portType)
  {
    case PortType::Out:
      _requiredPort = PortType::In;
      break;
    case PortType::In:
      _requiredPort = PortType::Out;
      break;
    case PortType::None:
      break;
  }
  setFlags(ItemIsMovable | ItemIsFocusable);
  setAcceptHoverEvents(true);
  setZValue(-1);
  if(sourceNode)
  {
    setPos(sourceNode->portScenePosition(portType));
  }
  updatePath();
}

void BtConnectionItem::setStyle(const BtConnectionStyle& style)
{
  _style = style;
  update();
}

// Clearing the selectable flag also silences contextMenuEvent(), which tests it.
void BtConnectionItem::setLocked(bool locked)
{
  _locked = locked;
  setFlag(ItemIsMovable, !locked);
  setFlag(ItemIsFocusable, !locked);
  setFlag(ItemIsSelectable, !locked);
}

void BtConnectionItem::setOverrideColor(const QColor& color)
{
  _hasOverrideColor = true;
  _overrideColor = color;
  update();
}

void BtConnectionItem::clearOverrideColor()
{
  _hasOverrideColor = false;
  update();
}

void BtConnectionItem::updateEndpoints()
{
  // mapped through the item's own transform, so the path stays on the ports
  // when the item is moved along with a selection
  const QPointF out = _sourceNode ? mapFromScene(_sourceNode->portScenePosition(PortType::Out)) : _outPoint;
  // An end without a node keeps its stored point, so a draft's loose end survives this call.
  const QPointF in = _targetNode ? mapFromScene(_targetNode->portScenePosition(PortType::In)) : _inPoint;
  const auto* bt_scene = qobject_cast<const BtGraphicsScene*>(scene());
  const PortLayout layout = bt_scene ? bt_scene->portLayout() : PortLayout::Vertical;
  // A node redrawn with its ports in place (an edited field, an undo) would
  // otherwise repaint the whole span of each of its connections.
  if(out == _outPoint && in == _inPoint && layout == _pathLayout)
  {
    return;
  }
  // The scene may still index the old bounds, so this must come before the points and the cached
  // line change.
  prepareGeometryChange();
  _outPoint = out;
  _inPoint = in;
  updatePath();
  update();
}

void BtConnectionItem::setLooseEndPosition(QPointF scenePos)
{
  prepareGeometryChange();
  (_requiredPort == PortType::In ? _inPoint : _outPoint) = mapFromScene(scenePos);
  updatePath();
  update();
}

std::pair<QPointF, QPointF> BtConnectionItem::controlPoints(PortLayout layout) const
{
  const bool vertical = layout == PortLayout::Vertical;
  // The distance along the layout's axis sets how far the curve bulges. In a vertical layout a
  // child 200 below gives an offset of 80, one 60 below gives 24 and so the minimum 40, and one
  // 150 above gives the full 150.
  const double d = vertical ? _inPoint.y() - _outPoint.y() : _inPoint.x() - _outPoint.x();
  // a child behind its parent gets a wider loop
  const double offset = std::clamp(std::abs(d) * (d <= 0 ? 1.0 : 0.4), 40.0, 200.0);
  if(vertical)
  {
    return {QPointF(_outPoint.x(), _outPoint.y() + offset), QPointF(_inPoint.x(), _inPoint.y() - offset)};
  }
  return {QPointF(_outPoint.x() + offset, _outPoint.y()), QPointF(_inPoint.x() - offset, _inPoint.y())};
}

void BtConnectionItem::updatePath()
{
  const auto* bt_scene = qobject_cast<const BtGraphicsScene*>(scene());
  const PortLayout layout = bt_scene ? bt_scene->portLayout() : PortLayout::Vertical;
  _pathLayout = layout;
  const double dx = std::abs(_inPoint.x() - _outPoint.x());
  const double dy = std::abs(_inPoint.y() - _outPoint.y());

  QPolygonF line{_outPoint};
  // Nearly straight links get two points in place of a curve: 3 across and 200 down passes, as 3
  // is less than 4. Coinciding ends fail both strict tests and take the curve.
  if(dx * 0.02 > dy || dx < dy * 0.02)
  {
    line.append(_inPoint);
  }
  else
  {
    const auto [c1, c2] = controlPoints(layout);
    line.reserve(CurveSegments + 1);
    // The start point is already in the line, so counting begins at 1; at the last step u is 0 and
    // the point is exactly the In end.
    for(int i = 1; i <= CurveSegments; ++i)
    {
      const double t = static_cast<double>(i) / CurveSegments;
      const double u = 1.0 - t;
      line.append(u * u * u * _outPoint + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * _inPoint);
    }
  }
  _cachedLine = line;
}

QPainterPath BtConnectionItem::path() const
{
  QPainterPath path;
  path.addPolygon(_cachedLine);
  return path;
}

QRectF BtConnectionItem::boundingRect() const
{
  // The margin has to cover the end dots and the halo. By default it is at least 10, against a dot
  // radius of 5 and half a halo of 3.
  const double d = _style.PointDiameter;
  return _cachedLine.boundingRect().adjusted(-d, -d, 2 * d, 2 * d);
}

QPainterPath BtConnectionItem::shape() const
{
  QPainterPathStroker stroker;
  stroker.setWidth(HitWidth);
  return stroker.createStroke(path());
}

void BtConnectionItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
  if(!scene())
  {
    return;
  }
  painter->setClipRect(option->exposedRect);
  painter->setBrush(Qt::NoBrush);

  if(_hovered || isSelected())
  {
    // Drawn first and twice as wide, so the line painted over it leaves a rim: 6 under 3 shows 1.5
    // on either side. Selection wins over hover.
    painter->setPen(linePen(isSelected() ? _style.SelectedHaloColor : _style.HoveredColor, 2 * _style.LineWidth));
    painter->drawPolyline(_cachedLine);
  }

  if(_isDraft)
  {
    painter->setPen(linePen(_style.ConstructionColor, _style.ConstructionLineWidth, Qt::DashLine));
  }
  else
  {
    const QColor normal = _hasOverrideColor ? _overrideColor : _style.NormalColor;
    // The override replaces the normal colour only; selection still shows.
    painter->setPen(linePen(isSelected() ? _style.SelectedColor : normal, _style.LineWidth));
  }
  painter->drawPolyline(_cachedLine);

  const double radius = _style.PointDiameter / 2.0;
  painter->setPen(_style.ConstructionColor);
  painter->setBrush(_style.ConstructionColor);
  painter->drawEllipse(_outPoint, radius, radius);
  painter->drawEllipse(_inPoint, radius, radius);
}

void BtConnectionItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
  // a permanent connection is never dragged by itself
  if(!_isDraft)
  {
    return;
  }
  // the loose end follows the pointer while the draft holds the mouse grab
  if(_requiredPort != PortType::None)
  {
    setLooseEndPosition(event->scenePos());
  }
  event->accept();
}

void BtConnectionItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
  QGraphicsObject::mouseReleaseEvent(event);
  // The grab is given up before the scene finishes the draft, as that takes this item out of the
  // scene and schedules its deletion.
  ungrabMouse();
  event->accept();
  if(auto* bt_scene = qobject_cast<BtGraphicsScene*>(scene()); _isDraft && bt_scene)
  {
    bt_scene->finishDraftConnection(event->scenePos());
  }
}

void BtConnectionItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
  _hovered = true;
  update();
  event->accept();
}

void BtConnectionItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
  _hovered = false;
  update();
  event->accept();
}

void BtConnectionItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
  if((flags() & ItemIsSelectable) && _connId.outNodeId != InvalidNodeId && _connId.inNodeId != InvalidNodeId)
  {
    emit contextMenuRequested(_connId, event->scenePos());
  }
}

}  // namespace BtGraphics
